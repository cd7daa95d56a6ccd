/*
 * Turns a Rytm pattern, a BeatStep Pro DRUM pattern or a Live clip reply into the neutral note
 * model. Each function sets the loop length and the track list, adds the hits with indices into
 * that list, and collects warnings about what the notes cannot express. Each ends by calling
 * leaveOutUnplayableNotes and then validate, so a stray hit is counted as skipped while a
 * malformed pattern throws. The Rytm and BeatStep Pro sources list all device tracks, even silent
 * ones; the Live source makes a track per pitch.
 */
#include "transfer/copy/TransferSources.h"

#include "transfer/bsp/BspDraftNumbers.h"
#include "transfer/bsp/BspProtocol.h"
#include "transfer/copy/PatternConversion.h"
#include "transfer/copy/TransferGrid.h"
#include "transfer/copy/TransferMapping.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>

namespace kestrova::tamberlin
{
namespace
{

constexpr int sourceDrumPart = 2;

// The user names of the conversion's warning counters, in the order it reports them.
juce::String rytmWarningLabel(const juce::String& key)
{
    static const std::map<juce::String, juce::String> labels{{"retrigs", "Retriggers"},
                                                             {"conditions", "Conditional trigs"},
                                                             {"accents", "Accents"},
                                                             {"soundLocks", "Sound locks"},
                                                             {"tuning", "Per-step tuning"},
                                                             {"plocks", "Parameter locks"},
                                                             {"fx", "FX trigs"},
                                                             {"swing", "Swing"},
                                                             {"quantize", "Quantize settings"},
                                                             {"advanced", "Advanced track timing"},
                                                             {"probability", "Trigger probability"}};
    const auto found = labels.find(key);
    // A counter without a label here is still reported, under its own key.
    return found != labels.end() ? found->second : key;
}

// A number of a reply, or NaN for anything else, so that validation refuses it.
double numberOf(const juce::var& value)
{
    // Booleans and numeric text also become NaN, because their types are not accepted here.
    if (value.isInt() || value.isInt64() || value.isDouble())
        return static_cast<double>(value);

    return std::numeric_limits<double>::quiet_NaN();
}

// A finite whole number within low..high, or nothing.
std::optional<int> wholeNumberWithin(const juce::var& value, int low, int high)
{
    const auto number = numberOf(value);

    // The range is tested before the cast, so the conversion to int cannot overflow.
    if (!std::isfinite(number) || std::floor(number) != number || number < low || number > high)
        return std::nullopt;

    return static_cast<int>(number);
}

} // namespace

TransferPattern transferFromRytm(const NativePattern& pattern, const juce::String& name)
{
    const auto cycle = pattern.cycleQuarterNotes();

    if (!cycle)
        throw std::runtime_error("Read a Rytm pattern with a finite repeat length first.");

    // Converts exactly one full repeat, so the loop length and the notes cover the same span.
    const auto converted = nativeToLiveNotes(pattern, *cycle);

    TransferPattern result;
    result.name = name;
    result.length = *cycle;
    result.tracks = rytmTransferTracks();

    if (const auto* rows = converted["notes"].getArray())
    {
        result.notes.reserve(static_cast<size_t>(rows->size()));

        for (const auto& row : *rows)
        {
            const auto* values = row.getArray();

            if (values == nullptr || values->size() != 4)
                throw std::runtime_error("Invalid Rytm note conversion.");

            // The first value is used directly as an index into the fixed Rytm track list. Pitch
            // -1 makes the hit sound its track's note.
            result.notes.push_back({static_cast<int>((*values)[0]), static_cast<double>((*values)[1]),
                                    static_cast<double>((*values)[2]), static_cast<int>((*values)[3]), -1});
        }
    }

    // Without a warnings object the pointer is null and no warnings are added.
    if (auto* warnings = converted["warnings"].getDynamicObject())
    {
        for (const auto& property : warnings->getProperties())
        {
            const auto count = static_cast<int>(property.value);

            if (count > 0)
                result.warnings.add(rytmWarningLabel(property.name.toString()) +
                                    " become fixed note data; native behavior is not reproduced (" +
                                    juce::String(count) + " found).");
        }
    }

    result.leaveOutUnplayableNotes();
    result.validate();
    return result;
}

TransferPattern transferFromBsp(const BspProjectDraft& draft, int pattern)
{
    if (pattern < 0 || pattern >= bsp::patternCount)
        throw std::runtime_error("Choose a BSP pattern from 1 to 16.");

    // Leaving track and step at -1 gives the key of a pattern-wide setting; the same parameter
    // with a track gives that track's own value, as with 99 below.
    const auto keyOf = [&](int param, int track = -1, int step = -1)
    { return BspProjectDraft::key(sourceDrumPart, param, pattern, track, step).toStdString(); };

    // Turns an absent value into a request to read the pattern, instead of copying made-up
    // defaults. The pattern number is 0-based inside and 1-based in the sentence.
    const auto required = [&](const std::string& key)
    {
        if (const auto value = bspProjectInteger(draft, key))
            return *value;

        throw std::runtime_error("The BSP project holds no DRUM pattern " + std::to_string(pattern + 1) +
                                 ". Read the pattern first.");
    };

    // These two settings may be absent, which counts as 0; any other value refuses the copy.
    if (bspProjectInteger(draft, keyOf(97)).value_or(0) != 0 || bspProjectInteger(draft, keyOf(80)).value_or(0) != 0)
        throw std::runtime_error("BSP reverse, alternate and polyrhythmic playback need flattening before copying.");

    const auto steps = required(keyOf(99));
    const auto division = required(keyOf(98));
    const auto triplet = required(keyOf(101));
    // Division 2 without triplets gives 0.25 quarter notes per step, so 16 steps make a loop of
    // 4.0; with triplets a step is about 0.167.
    const auto stepLength = bspStepQuarterNotes(division, triplet != 0);

    TransferPattern result;
    result.name = "BSP pattern " + juce::String(pattern + 1);
    result.length = stepLength * steps;
    result.tracks = bspTransferTracks(draft);

    int shifted = 0;

    for (int track = 0; track < bsp::drumTrackCount; ++track)
    {
        // The model has one loop length for all tracks, so a track whose step count differs from
        // the pattern's cannot be represented.
        if (required(keyOf(99, track)) != steps)
            throw std::runtime_error("BSP tracks need a common length before copying.");

        for (int step = 0; step < std::min(steps, bsp::stepCount); ++step)
        {
            if (required(keyOf(105, track, step)) == 0)
                continue;

            const auto gate = required(keyOf(107, track, step));
            const auto velocity = required(keyOf(106, track, step));
            // The gate is a percentage of the step: 50 on a 0.25 step gives 0.125. A gate of 0 is
            // raised to 0.001, because a note of length 0 would be left out further down.
            result.notes.push_back({track, stepLength * step, std::max(stepLength * gate * 0.01, 0.001), velocity, -1});

            // Only steps that hold a hit are counted. The hit itself stays on its step's grid
            // position, so the shift survives only in the warning.
            if (required(keyOf(104, track, step)) != 50)
                ++shifted;
        }
    }

    if (shifted > 0)
        result.warnings.add(juce::String(shifted) + " BSP step shifts are quantized to the step grid.");

    if (const auto swing = bspProjectInteger(draft, keyOf(100)); swing && *swing != 50)
        result.warnings.add("BSP swing is not reproduced in the static note snapshot.");

    result.leaveOutUnplayableNotes();
    result.validate();
    return result;
}

TransferPattern transferFromLive(const juce::var& data)
{
    TransferPattern result;
    result.name = data["name"].toString();
    // A missing or non-numeric duration becomes NaN, which validate refuses.
    result.length = numberOf(data["duration"]);

    const auto* rows = data["notes"].getArray();

    // Counts the rows as sent, so a clip with 769 notes is refused even if some of them would have
    // been left out later.
    if (rows == nullptr || static_cast<size_t>(rows->size()) > TransferPattern::maximumNotes)
        throw std::runtime_error("Read a Live MIDI clip first.");

    std::map<int, int> trackOfPitch;

    for (const auto& row : *rows)
    {
        const auto* values = row.getArray();

        if (values == nullptr || values->size() != 4)
            throw std::runtime_error("Invalid Live MIDI note row.");

        const auto pitch = wholeNumberWithin((*values)[0], 0, 127);
        const auto velocity = wholeNumberWithin((*values)[3], 1, 127);

        // Unlike a start outside the loop, a bad pitch or velocity refuses the whole clip:
        // velocity 0 throws here and is not counted as left out.
        if (!pitch || !velocity)
            throw std::runtime_error("Invalid Live MIDI pitch or velocity.");

        // Tracks are numbered by first appearance. Pitches 42, 36, 42 give track 0 for 42 and
        // track 1 for 36; the third note finds the existing entry and reuses 0.
        auto [entry, added] = trackOfPitch.emplace(*pitch, static_cast<int>(result.tracks.size()));

        if (added)
            result.tracks.push_back(
                {"midi-" + juce::String(*pitch), "MIDI note " + juce::String(*pitch), *pitch, juce::String()});

        result.notes.push_back({entry->second, numberOf((*values)[1]), numberOf((*values)[2]), *velocity, *pitch});
    }

    // validate refuses a pattern without tracks, so an empty clip gets one silent track and can
    // still be copied.
    if (result.tracks.empty())
        result.tracks.push_back({"midi-36", "MIDI note 36", 36, juce::String()});

    result.leaveOutUnplayableNotes();
    result.validate();
    return result;
}

} // namespace kestrova::tamberlin
