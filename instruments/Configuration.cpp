/*
 * Turns a lane preset into a JSON object and back. A file's bytes go through parseText, which
 * limits their size and reads them as JSON, then through parse, which checks the format, the
 * version, the member types and finally the values, and throws at the first group that fails.
 * parse fills a local result and returns it only after the last check, so a caller gets a whole
 * preset or an exception. toJSON checks nothing: a preset with values outside the ranges is
 * written, but parse refuses it later.
 */
#include "instruments/Configuration.h"

#include "instruments/InstrumentProfile.h"
#include "platform/Json.h"
#include "platform/Utf8Text.h"

#include <cmath>
#include <stdexcept>

namespace kestrova::tamberlin
{

namespace
{
constexpr const char* formatName = "QuillmarchConfiguration";
constexpr int currentVersion = 3;
constexpr int maxNameLength = 80;
constexpr int maxNotesLength = 1000;

// Default texts of earlier versions, replaced by the current default when a preset is read.
constexpr const char* oldRytmNotes = "External Overbridge/Live settings must be changed manually.";
// Compared as a whole with the notes of a preset, so a change to a single character here stops old
// presets from getting the current text.
constexpr const char* oldSq1Notes = "SQ-1: set notes, playback order and step resolution on the hardware.\n"
                                    "Live SQ-1 output: Track OFF, Sync OFF, Remote OFF for Direct MIDI.\n"
                                    "Leave SQ-1 SYNC IN unplugged. Apply hardware and Live settings manually.";

[[noreturn]] void refuseConfiguration(const char* sentence)
{
    throw std::runtime_error(sentence);
}

bool isInteger(const juce::var& value)
{
    // A bool or a double does not count, even with a whole value: a channel held as 1.0 is
    // refused.
    return value.isInt() || value.isInt64();
}

juce::String fromView(std::string_view text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

// A text member as it may enter a lane: a lone surrogate that a "\ud83c" escape left in it
// becomes U+FFFD, so that every text of a lane can be saved and read back.
juce::String textOf(const juce::var& member)
{
    // The view below points into this string, so the string must outlive it.
    const auto text = member.toString();
    const std::string_view bytes(text.toRawUTF8(), text.getNumBytesAsUTF8());
    return isWellFormedUtf8(bytes) ? text : fromView(withReplacementCharacters(bytes));
}
} // namespace

juce::var Configuration::toJSON() const
{
    // The var takes shared ownership of the new object at once, so the object is released with the
    // last var that refers to it, also when a later step throws.
    auto* object = new juce::DynamicObject();
    juce::var json(object);
    object->setProperty("format", formatName);
    object->setProperty("version", currentVersion);
    // Stored by key rather than by index, so a preset still finds its instrument when the order of
    // the profiles changes.
    object->setProperty("instrument", fromView(profileAt(profileIndex).key));
    object->setProperty("name", name);
    object->setProperty("routing", direct ? "direct" : "live");
    object->setProperty("output", output);
    object->setProperty("nativeInput", nativeInput);
    object->setProperty("nativeOutput", nativeOutput);
    object->setProperty("channel", channel);
    object->setProperty("lead", lead);
    object->setProperty("device", device);
    object->setProperty("delayedStart", delayedStart);
    object->setProperty("notes", notes);
    return json;
}

Configuration Configuration::parse(const juce::var& json)
{
    // Null for anything but a JSON object, such as an array, a text or a void value. Members that
    // no line below asks for are ignored, not refused.
    const auto* object = json.getDynamicObject();
    if (object == nullptr || object->getProperty("format").toString() != formatName)
        refuseConfiguration("Not a supported Quillmarch configuration.");
    const auto& version = object->getProperty("version");
    // A missing or non-integer version becomes 0, which the range check refuses with the same
    // sentence as an unknown format.
    const juce::int64 versionNumber = isInteger(version) ? static_cast<juce::int64>(version) : 0;
    if (versionNumber < 1 || versionNumber > currentVersion)
        refuseConfiguration("Not a supported Quillmarch configuration.");

    // An absent member reads as a void var, which is no string, so this one test covers both
    // missing and mistyped members. Empty texts pass here; only the name is checked for blankness
    // further down.
    for (const char* member : {"name", "routing", "output", "nativeInput", "nativeOutput", "notes"})
        if (!object->getProperty(member).isString())
            refuseConfiguration("Configuration has a missing or invalid text field.");

    const auto& channelValue = object->getProperty("channel");
    const auto& deviceValue = object->getProperty("device");
    if (!isInteger(channelValue) || !isInteger(deviceValue))
        refuseConfiguration("Configuration has an invalid numeric field.");

    const auto& delayedStartValue = object->getProperty("delayedStart");
    const auto& leadValue = object->getProperty("lead");
    // The lead may be an integer as well as a double, because a JSON text can give a whole number
    // such as 1 without a fraction.
    if (!delayedStartValue.isBool() || !(isInteger(leadValue) || leadValue.isDouble()))
        refuseConfiguration("Configuration has invalid start/lead settings.");

    // Versions 1 and 2 keep profile 0; an "instrument" member in them is not looked at.
    int profile = 0;
    if (versionNumber == 3)
    {
        const auto& instrument = object->getProperty("instrument");
        // The namespace is needed: inside this member function the plain name means the field
        // profileIndex, which hides the free function.
        profile = instrument.isString() ? tamberlin::profileIndex(instrument.toString().toStdString()) : -1;
        if (profile < 0)
            refuseConfiguration("Unknown instrument profile.");
    }

    Configuration result;
    result.profileIndex = profile;
    result.name = textOf(object->getProperty("name"));
    result.output = textOf(object->getProperty("output"));
    result.nativeInput = textOf(object->getProperty("nativeInput"));
    result.nativeOutput = textOf(object->getProperty("nativeOutput"));
    const auto routing = object->getProperty("routing").toString();
    // Any other routing text also gives false here; the range check below refuses it, so a
    // misspelt route does not pass as "live".
    result.direct = routing == "direct";
    result.delayedStart = static_cast<bool>(delayedStartValue);
    result.lead = static_cast<double>(leadValue);

    result.notes = textOf(object->getProperty("notes"));
    // Only an exact match is replaced, so notes that a user has edited stay. The first old text is
    // replaced for every profile, the second only for "sq1". The length check below then applies
    // to the text that was put in.
    if (result.notes == oldRytmNotes || (profile == tamberlin::profileIndex("sq1") && result.notes == oldSq1Notes))
        result.notes = defaultNotes(profile);

    // Read as 64-bit so that a large number is refused rather than wrapped into range.
    const auto channel = static_cast<juce::int64>(channelValue);
    const auto device = static_cast<juce::int64>(deviceValue);
    const auto& instrument = profileAt(profile);
    // Lengths count characters, not bytes. The finite test is needed for a NaN lead, which
    // compares false with both bounds. The last three conditions tie the route to the profile:
    // profile 0 with a delayed Start needs the direct route, direct needs a hardware profile, and
    // transport-only and bsp profiles cannot use "live".
    const bool outOfRange = (routing != "direct" && routing != "live") || result.name.trim().isEmpty() ||
                            result.name.length() > maxNameLength || channel < 1 || channel > 16 || device < 0 ||
                            device > 15 || result.notes.length() > maxNotesLength || !std::isfinite(result.lead) ||
                            result.lead < 0.0 || result.lead > 8.0 ||
                            (profile == 0 && result.delayedStart && !result.direct) ||
                            (result.direct && !instrument.hardware()) ||
                            (!result.direct && (instrument.transportOnly() || instrument.bsp()));
    if (outOfRange)
        refuseConfiguration("Configuration values are out of range or delayed Start lacks Direct MIDI.");
    // Narrowed only after the check: a channel of 4294967297 would become 1 if it were cut to 32
    // bits first.
    result.channel = static_cast<int32_t>(channel);
    result.device = static_cast<int32_t>(device);
    return result;
}

Configuration Configuration::parseText(std::string_view bytes)
{
    if (bytes.size() > maximumFileBytes)
        refuseConfiguration("Configuration file is too large.");

    juce::var json;

    // Only the JSON reading stands inside the try, so the more exact sentences thrown by parse
    // reach the caller unchanged.
    try
    {
        json = OutsideJson::parse(bytes, maximumFileBytes);
    }
    catch (const std::runtime_error&)
    {
        // An unreadable text is no configuration, as an unreadable file is none.
        refuseConfiguration("Not a supported Quillmarch configuration.");
    }

    return parse(json);
}

juce::String Configuration::defaultNotes(int profileIndex)
{
    // The first matching test decides, so the order matters for a profile that meets several: a
    // transport-only one gets the SQ-1 text even if it is also hardware. What falls through all
    // four gets the text for a native pattern, with one more line if it has a note table.
    const auto& profile = profileAt(profileIndex);
    if (profile.transportOnly())
        return "SQ-1: choose SQ-1 CTRL for clock and Start/Stop; set notes and step resolution on the hardware.\n"
               "Live SQ-1 CTRL output: Track OFF, Sync OFF, Remote OFF for Direct MIDI.\n"
               "Leave SQ-1 SYNC IN unplugged. Apply hardware and Live settings manually.";
    if (profile.custom != nullptr)
        return "Follow the loaded instrument definition and match the receiving MIDI route.";
    if (profile.bsp())
        return "BeatStep Pro: use one shared Direct MIDI output and clock for SEQ 1, SEQ 2 and DRUM.\n"
               "Live BSP output: Track OFF, Sync OFF, Remote OFF. Match the three distinct receive channels.\n"
               "Import a matching MCC project for lengths; external settings must be applied manually.";
    if (profile.hardware())
        return "External Rytm, Overbridge and Live settings must be changed manually.";

    auto notes = fromView(profile.name) + ": load the native pattern and set Position Lock to DAW OFF.\n";
    if (profile.noteTable)
        notes += "TB-303 Keyboard: OFF.\n";
    return notes + "Live: use a separate receiving instrument track with Monitor In. Apply external settings manually.";
}

} // namespace kestrova::tamberlin
