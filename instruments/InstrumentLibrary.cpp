/*
 * Stores instrument definitions as files in one folder and reads them back as a sorted list. An
 * import validates first, then takes a process-wide mutex and the folder's lock file, compares
 * with any file already under the same key, and otherwise writes the canonical text. Listing takes
 * neither lock: it relies on files being replaced in one step and skips those that fail to load.
 */
#include "instruments/InstrumentLibrary.h"

#include "platform/InterProcessFileLock.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

namespace kestrova::tamberlin
{
namespace
{

std::atomic<int> changes{0};

[[noreturn]] void fail(const char* path, const char* message)
{
    throw std::runtime_error(std::string(path) + ": " + message);
}

bool writeWhole(const juce::File& target, const juce::String& text)
{
    // Written beside the target and moved over it in one step: the target is either untouched
    // or replaced whole.
    juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
    {
        // The inner scope closes the stream before the move below, since an open handle can block
        // the replacement on Windows.
        juce::FileOutputStream out(temporary.getFile());

        if (!out.openedOk())
            return false;

        // The canonical text has no line breaks; it is the whole file, as UTF-8 without a mark.
        if (!out.write(text.toRawUTF8(), text.getNumBytesAsUTF8()))
            return false;

        out.flush();

        // Checked after the flush, so a late write error such as a full disk leaves the target
        // untouched.
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

} // namespace

juce::File InstrumentLibrary::defaultDirectory()
{
    return userDataFolder().getChildFile("Instrument Library");
}

juce::File InstrumentLibrary::lockFile(const juce::File& folder)
{
    return folder.getChildFile(".import.lock");
}

int InstrumentLibrary::changeCount() noexcept
{
    return changes.load(std::memory_order_acquire);
}

InstrumentDefinition InstrumentLibrary::importFile(const juce::File& file) const
{
    // Both checks run before any lock or folder is made, so a refused file leaves no trace in the
    // library.
    auto definition = InstrumentDefinition::load(file);
    definition.validateRuntimeSupport();

    // The mutex holds off other threads of this process, the lock file other processes. Declared
    // first, the mutex is released last.
    static std::mutex mutex;
    const std::lock_guard<std::mutex> guard(mutex);

    // The lock file lives in the library folder, so the folder comes first.
    if (!directory.isDirectory() && !directory.createDirectory().wasOk())
        fail("Instrument library", "cannot create the library directory");

    const InterProcessFileLock lock(lockFile(directory), 1000);

    if (!lock.locked())
        fail("Instrument library", "another instance is importing a definition");

    const auto target = directory.getChildFile(definition.libraryKey() + ".json");

    if (target.exists())
    {
        // A stored file that no longer loads throws here, so it is never overwritten by an import.
        const auto stored = InstrumentDefinition::load(target);

        if (!definition.sameDefinition(stored))
            fail("revision", "this instrument ID and revision already identify a different library definition");

        return definition;
    }

    if (!writeWhole(target, definition.source))
        fail("Instrument library", "cannot save the definition");

    // Counted only after the move, so a thread that sees the new count can already find the file.
    changes.fetch_add(1, std::memory_order_release);
    return definition;
}

std::vector<InstrumentDefinition> InstrumentLibrary::list() const
{
    std::vector<InstrumentDefinition> definitions;

    for (const auto& file : directory.findChildFiles(juce::File::findFiles, false, "*.json"))
    {
        try
        {
            auto definition = InstrumentDefinition::load(file);

            // A renamed copy such as "acid@3 copy.json" is skipped, which keeps one definition
            // from being listed twice.
            if (file.getFileNameWithoutExtension() != definition.libraryKey())
                continue;

            definition.validateRuntimeSupport();
            definitions.push_back(std::move(definition));
        }
        catch (const std::runtime_error&)
        {
        }
    }

    std::sort(definitions.begin(), definitions.end(),
              [](const InstrumentDefinition& a, const InstrumentDefinition& b)
              {
                  // The names are UTF-8, so they are decoded explicitly before the comparison.
                  const auto byName =
                      juce::String::fromUTF8(a.name.c_str()).compareIgnoreCase(juce::String::fromUTF8(b.name.c_str()));
                  if (byName != 0)
                      return byName < 0;
                  if (a.id != b.id)
                      return a.id < b.id; // std::string compares bytes, a prefix first
                  return a.revision < b.revision;
              });
    return definitions;
}

} // namespace kestrova::tamberlin
