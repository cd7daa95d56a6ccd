/*
 * Lists, reads and writes configurations as JSON files in one folder. Reading limits the amount of
 * text before it is parsed. Writing checks first that the configuration parses back, then copies
 * an existing file aside and finally swaps in the new text, so a refusal at any step comes before
 * the target is replaced.
 */
#include "ui/lane/PresetFolder.h"

#include "platform/Json.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace kestrova::tamberlin
{

namespace
{
[[noreturn]] void refuse(const char* sentence)
{
    throw std::runtime_error(sentence);
}
} // namespace

PresetFolder::PresetFolder(juce::File presetsFolder) : directory(std::move(presetsFolder)) {}

juce::File PresetFolder::configurationDirectory()
{
    // An empty or relative value names no folder of its own: the default is used, as for the
    // user data folder's own variables.
    if (const auto* chosen = std::getenv("KESTROVA_CONFIG_PRESETS_DIR");
        chosen != nullptr && juce::File::isAbsolutePath(chosen))
        return juce::File(chosen);
    return userDataFolder().getChildFile("Configurations");
}

juce::Array<juce::File> PresetFolder::list() const
{
    if (!directory.isDirectory())
        return {};
    auto files = directory.findChildFiles(juce::File::findFiles, false, "*.json", juce::File::FollowSymlinks::yes);
    std::sort(files.begin(), files.end());
    return files;
}

// Characters that are illegal in file names are dropped, so different names can share a file:
// "A/B" and "AB" both lead to "AB.json", and save treats them as the same preset.
std::optional<juce::File> PresetFolder::fileFor(const juce::String& name) const
{
    const auto fileName = juce::File::createLegalFileName(name);
    if (fileName.isEmpty())
        return std::nullopt;
    return directory.getChildFile(fileName + ".json");
}

Configuration PresetFolder::read(const juce::File& file)
{
    constexpr auto limit = Configuration::maximumFileBytes;
    if (file.getSize() > static_cast<juce::int64>(limit))
        refuse("Configuration file is too large.");

    // One byte more than the limit is enough to tell a file that grew since its size was taken.
    std::string bytes;
    if (juce::FileInputStream in(file); in.openedOk())
    {
        bytes.resize(limit + 1);
        const auto count = in.read(bytes.data(), static_cast<int>(bytes.size()));
        // Cuts the buffer to what was really read. A missing file has size 0, fails to open and so
        // reaches parseText as empty text.
        bytes.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    }
    return Configuration::parseText(bytes);
}

std::string PresetFolder::fileText(const Configuration& preset)
{
    return JsonText::write(preset.toJSON(), false).toStdString();
}

juce::File PresetFolder::save(const Configuration& preset, bool allowOverwrite) const
{
    // Called only for its exception; running it first means a faulty preset creates no folder and
    // no backup.
    Configuration::parse(preset.toJSON());

    if (!directory.isDirectory() && (directory.createDirectory().failed() || !directory.isDirectory()))
        refuse("Cannot create the configurations folder.");

    // Must form the name as fileFor does, or a saved preset would not be found again by its name.
    const auto fileName = juce::File::createLegalFileName(preset.name);
    if (fileName.isEmpty())
        refuse("Enter a configuration name.");

    const auto target = directory.getChildFile(fileName + ".json");
    if (target.exists())
    {
        if (!allowOverwrite)
            refuse("That name already exists. Use Update preset or choose a new name.");
        // Replaces an earlier backup, so only the latest former version is kept.
        if (!target.copyFileTo(directory.getChildFile(fileName + ".previous")))
            refuse("Cannot back up the previous configuration.");
    }

    const auto text = fileText(preset);
    juce::TemporaryFile temporary(target);
    bool written = false;
    // The stream lives only inside this if, so the file is closed before it is moved over the
    // target.
    if (juce::FileOutputStream out(temporary.getFile()); out.openedOk())
    {
        written = out.write(text.data(), text.size());
        out.flush();
        // Buffered bytes may fail only when flushed, so the status counts after the flush.
        written = written && out.getStatus().wasOk();
    }
    if (!written || !temporary.overwriteTargetFileWithTemporary())
        refuse("Could not save the configuration.");
    return target;
}

} // namespace kestrova::tamberlin
