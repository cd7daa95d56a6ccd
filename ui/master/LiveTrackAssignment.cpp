#include "ui/master/LiveTrackAssignment.h"

#include "live/LiveTrackRecord.h"
#include "platform/Json.h"

#include <atomic>

namespace kestrova::tamberlin
{
namespace
{
std::atomic<std::uint64_t> parses{0};
} // namespace

std::optional<LiveTrackAssignment> LiveTrackAssignment::parse(const juce::String& text)
{
    parses.fetch_add(1, std::memory_order_relaxed);
    if (text.isEmpty())
        return std::nullopt;

    // The stored text comes back from the host's saved state: it is read as outside text.
    auto object = OutsideJson::readObject({text.toRawUTF8(), text.getNumBytesAsUTF8()});
    if (!object)
        return std::nullopt;

    LiveTrackAssignment assignment;
    assignment.epoch = (*object)["epoch"].toString();
    assignment.id = (*object)["id"].toString();
    assignment.name = (*object)["name"].toString();
    assignment.object = *object;
    return assignment;
}

std::uint64_t LiveTrackAssignment::parseCount() noexcept
{
    return parses.load(std::memory_order_relaxed);
}

juce::String LiveTrackAssignment::textFor(const juce::String& epoch, const juce::var& track)
{
    return liveTrackRecordText(assignedTrackRecord(epoch, track));
}

juce::String LiveTrackAssignment::textWithName(const juce::String& newName) const
{
    if (object.getDynamicObject() == nullptr)
    {
        auto track = juce::var(new juce::DynamicObject());
        track.getDynamicObject()->setProperty("id", id);
        track.getDynamicObject()->setProperty("name", newName);
        return textFor(epoch, track);
    }

    // A deep copy, so this assignment keeps its own object; the name keeps its place.
    auto record = object.clone();
    record.getDynamicObject()->setProperty("name", newName);
    return liveTrackRecordText(record);
}

} // namespace kestrova::tamberlin
