/*
 * Builds the support report as a tree of juce::var objects and writes it out as text.
 * supportReportText calls supportReport, which ticks the master, lets one helper fill each section
 * from the status it reads, and passes the finished tree through withoutHomeFolder. For a lane the
 * route is settled first, because it decides which port status is read. A lane in a clock group
 * takes its port state and start setting from the lane that bspOwner points to. The section
 * helpers return their texts unmasked, and nothing is kept between calls.
 */
#include "ui/help/SupportReport.h"

#include "engine/lane/LaneCount.h"
#include "engine/timing/TimingTypes.h"
#include "instruments/InstrumentProfile.h"
#include "platform/Json.h"
#include "platform/MidiPorts.h"
#include "ui/help/UpdateCheck.h"

namespace kestrova::tamberlin
{
namespace
{

// The members keep the order in which they are listed, so the list also sets the order of the keys
// in the report.
juce::var object(std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* made = new juce::DynamicObject();
    for (const auto& [key, value] : members)
        made->setProperty(key, value);
    // The var takes a counted reference to the new object and frees it with the last copy.
    return juce::var(made);
}

juce::String portStatusText(int status)
{
    const auto name = DirectMidiOutput::statusName(status);
    return name.isEmpty() ? juce::String("unknown") : name;
}

// Callers dereference bspOwner() unchecked once this is true, so a lane with a group size above 0
// must have an owner.
bool inClockGroup(const Lane& lane)
{
    return lane.status().clockGroupSize > 0;
}

juce::String routeOf(const Lane& lane, int laneNumber)
{
    // Group membership is tested first, so it wins over the profile and the lane number: even lane
    // 1 reports "direct-midi" while it is in a group.
    if (inClockGroup(lane))
        return "direct-midi";
    // Both conditions are needed: a hardware profile without direct routing falls through to the
    // host or virtual route.
    if (profileAt(lane.status().profileIndex).hardware() && lane.status().directRouting)
        return "direct-midi";
    return laneNumber == 1 ? "host-midi" : "virtual-midi";
}

// The state of the port the lane's cues leave by; none for host routing.
std::optional<juce::String> midiStatusOf(const Lane& lane, const juce::String& route)
{
    if (route == "host-midi")
        return std::nullopt;
    if (inClockGroup(lane))
    {
        // The owner's status is read in place of this lane's own. A port held elsewhere is
        // reported as "unavailable", whatever its port status says.
        const auto& owner = *lane.bspOwner();
        return owner.status().outputOwnedElsewhere ? juce::String("unavailable")
                                                   : portStatusText(owner.status().hardwarePortStatus);
    }
    const auto status = lane.status();
    return portStatusText(route == "virtual-midi" ? status.lanePortStatus : status.hardwarePortStatus);
}

// Tells whether a match that ends just before `index` is a whole folder name. The end of the text
// counts, as does any character other than a letter, digit, "_", "-" or ".".
bool isBoundary(const juce::String& text, int index)
{
    if (index >= text.length())
        return true;
    const auto c = text[index];
    return !(juce::CharacterFunctions::isLetterOrDigit(c) || c == '_' || c == '-' || c == '.');
}

// With home "/Users/me", "/Users/me/a.mid" becomes "~/a.mid", while "/Users/media" stays whole
// because "d" continues the name.
juce::String maskHome(const juce::String& text, const juce::String& home)
{
    // A home of one character, such as "/", would match every separator, so the text is then left
    // as it is.
    if (home.length() < 2 || !text.contains(home))
        return text;
    juce::String masked;
    int from = 0;
    for (int found = text.indexOf(home); found >= 0; found = text.indexOf(from, home))
    {
        const int end = found + home.length();
        masked += text.substring(from, found);
        masked += isBoundary(text, end) ? juce::String("~") : home;
        // The search resumes behind the match even when it was kept, so each round moves forward
        // and the loop ends.
        from = end;
    }
    return masked + text.substring(from);
}

// Rebuilds arrays and objects recursively instead of editing them, since a var shares its object
// with its copies and the caller's tree must stay unchanged.
juce::var masked(const juce::var& value, const juce::String& home)
{
    if (value.isString())
        return maskHome(value.toString(), home);
    if (const auto* array = value.getArray())
    {
        juce::Array<juce::var> copy;
        for (const auto& item : *array)
            copy.add(masked(item, home));
        return copy;
    }
    if (auto* source = value.getDynamicObject())
    {
        auto* copy = new juce::DynamicObject();
        for (const auto& property : source->getProperties())
            copy->setProperty(maskHome(property.name.toString(), home), masked(property.value, home));
        return juce::var(copy);
    }
    // Numbers, booleans and empty values hold no text and pass through.
    return value;
}

} // namespace

SupportReportSource SupportReportSource::of(const juce::AudioProcessor& plugin, bool bridgeOnline)
{
    return {juce::AudioProcessor::getWrapperTypeDescription(plugin.wrapperType),
            juce::PluginHostType().getHostDescription(), hostBundleShortVersion(), bridgeOnline,
            juce::Time::getCurrentTime()};
}

juce::var supportSystemInfo()
{
    return object({
        {"os", juce::SystemStats::getOperatingSystemName()},
        {"architecture", machineArchitecture()},
        {"cpu", juce::SystemStats::getCpuModel()},
        {"logicalCores", juce::SystemStats::getNumCpus()},
        {"memoryMB", juce::SystemStats::getMemorySizeInMegabytes()},
        {"midiInputCount", static_cast<int>(MidiPorts::inputs().size())},
        {"midiOutputCount", static_cast<int>(MidiPorts::outputs().size())},
    });
}

juce::var supportHostInfo(const juce::String& hostName, double sampleRate, int blockSize, bool bridgeOnline,
                          std::optional<juce::String> version)
{
    auto* host = new juce::DynamicObject();
    host->setProperty("name", hostName);
    // A version that is present but empty is left out too.
    if (version && version->isNotEmpty())
        host->setProperty("version", *version);
    if (sampleRate > 0.0)
        host->setProperty("sampleRate", sampleRate);
    if (blockSize > 0)
        host->setProperty("blockSize", blockSize);
    host->setProperty("liveBridge", bridgeOnline ? "connected" : "unavailable");
    return juce::var(host);
}

juce::var supportLaneInfo(const Master& master, int laneIndex)
{
    const auto& lane = master.lane(laneIndex);
    const int number = laneIndex + 1;
    const auto route = routeOf(lane, number);
    // Bound by reference to the group's owner or to the lane itself; only "waitForStartCue" reads
    // it, the other settings below are the lane's own.
    const auto& startOwner = inClockGroup(lane) ? *lane.bspOwner() : lane;

    auto* info = new juce::DynamicObject();
    info->setProperty("lane", number);
    // The key is passed with its length, so it need not end in a null character.
    info->setProperty("profile",
                      juce::String::fromUTF8(profileAt(lane.status().profileIndex).key.data(),
                                             static_cast<int>(profileAt(lane.status().profileIndex).key.size())));
    info->setProperty("route", route);
    if (const auto status = midiStatusOf(lane, route))
        info->setProperty("midiStatus", *status);
    info->setProperty("channel", static_cast<int>(lane.status().channel));
    info->setProperty("cueLeadQuarterNotes", lane.status().lead);
    info->setProperty("enabled", lane.status().enabled);
    info->setProperty("sharedClock", inClockGroup(lane));
    info->setProperty("waitForStartCue", startOwner.status().delayedStart);
    info->setProperty("status", statusText(static_cast<CueStatus>(lane.status().cueStatus)));
    return juce::var(info);
}

juce::var supportReport(Master& master, const SupportReportSource& source)
{
    master.timerCallback();

    juce::Array<juce::var> lanes;
    // Unused lanes leave no gap: with lanes 1 and 4 in use the array has two entries, and their
    // "lane" members say 1 and 4.
    for (int k = 0; k < laneCount; ++k)
        if (master.laneInUse(k))
            lanes.add(supportLaneInfo(master, k));

    const auto report = object({
        {"format", "QuillmarchSupportReport"},
        {"schemaVersion", 1},
        {"capturedAt", source.capturedAt.toISO8601(true)},
        {"pluginVersion", installedVersion},
        {"pluginFormat", source.pluginFormat},
        {"system", supportSystemInfo()},
        {"host", supportHostInfo(source.hostName, master.preparedSampleRate(), master.preparedBlockSize(),
                                 source.bridgeOnline, source.hostVersion)},
        {"lanes", lanes},
        {"recentActivity", master.supportActivity().recent()},
    });
    // Masking runs last, over the whole tree, so a new section is covered without doing anything
    // itself. It also comes before the JSON is written, where escaping could change a path and
    // hide it from the search.
    return withoutHomeFolder(report);
}

juce::String supportReportText(Master& master, const SupportReportSource& source)
{
    return JsonText::write(supportReport(master, source), false);
}

juce::var withoutHomeFolder(const juce::var& value)
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
    return masked(value, home);
}

} // namespace kestrova::tamberlin
