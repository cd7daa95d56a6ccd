#pragma once

#include "instruments/Configuration.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace kestrova::tamberlin
{

// The folder of configuration presets. A preset is the file "<file name>.json", where the file
// name is the preset's name made legal for a file name; it holds the preset's JSON on several
// lines ended by CR LF, as UTF-8 without a byte-order mark. Before a preset is overwritten its
// former contents are copied to "<file name>.previous". Nothing here deletes a preset. Every
// refusal throws std::runtime_error with a user sentence. Message thread (the files are small and
// read and written synchronously).
class PresetFolder
{
public:
    explicit PresetFolder(juce::File presetsFolder);

    // KESTROVA_CONFIG_PRESETS_DIR when it holds an absolute path, otherwise "Configurations" in
    // the user data folder. The folder is not created here. Any thread.
    static juce::File configurationDirectory();

    const juce::File& folder() const noexcept { return directory; }

    // The "*.json" files directly in the folder (symbolic links followed), sorted by path with
    // the platform's file-name comparison; none while the folder is missing.
    juce::Array<juce::File> list() const;

    // The file a preset of that name is kept in; nothing when the name leaves no legal file name.
    std::optional<juce::File> fileFor(const juce::String& name) const;

    // Reads a preset file as outside text. A file larger than Configuration::maximumFileBytes is
    // refused with "Configuration file is too large." before it is read, and no more than one
    // byte beyond that limit is ever read (a file that grows meanwhile is refused the same way);
    // a missing or unreadable file, or one that is not strict JSON, with "Not a supported
    // Quillmarch configuration."; then Configuration::parse refuses with its own sentences.
    static Configuration read(const juce::File& file);

    // Writes the preset and returns its file. The preset must parse back (Configuration::parse
    // of its JSON, whose sentence a fault gives); the folder is created with its parents when
    // missing ("Cannot create the configurations folder."); a name without a legal file name is
    // refused with "Enter a configuration name."; an existing preset of that name with "That name
    // already exists. Use Update preset or choose a new name." unless overwriting is allowed,
    // when it is first copied to "<file name>.previous" ("Cannot back up the previous
    // configuration."). The text goes to a temporary file beside the target that then replaces
    // it ("Could not save the configuration."): the target is either untouched or replaced whole.
    juce::File save(const Configuration& preset, bool allowOverwrite) const;

    // The bytes a preset file of that configuration holds.
    static std::string fileText(const Configuration& preset);

private:
    juce::File directory;
};

} // namespace kestrova::tamberlin
