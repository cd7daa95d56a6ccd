#include "transfer/copy/TransferDestinations.h"

#include "transfer/bsp/BspDraftNumbers.h"
#include "transfer/bsp/BspProtocol.h"
#include "transfer/copy/PatternConversion.h"
#include "transfer/copy/TransferGrid.h"
#include "transfer/copy/TransferMapping.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <utility>

namespace kestrova::tamberlin
{
namespace
{

constexpr int drumPart = 2;
constexpr double tolerance = 1e-6;
constexpr int maximumSteps = 64;

struct BspGrid
{
    int division = 0;
    bool triplet = false;
};

// In the order they are tried: sixteenths, their triplets, thirty-seconds, their triplets,
// eighths, their triplets, quarters, their triplets.
constexpr std::array<BspGrid, 8> bspGrids{
    {{2, false}, {2, true}, {3, false}, {3, true}, {1, false}, {1, true}, {0, false}, {0, true}}};

struct RytmSpeed
{
    int code = 2;
    double rate = 1.0;
};

// In the order they are tried: the plain rate first, then the faster, then the slower ones.
constexpr std::array<RytmSpeed, 7> rytmSpeeds{
    {{2, 1.0}, {1, 1.5}, {0, 2.0}, {3, 0.75}, {4, 0.5}, {5, 0.25}, {6, 0.125}}};

// The step count of a loop on a grid, when it is a whole number of 1..64 steps there.
std::optional<int> stepsOnGrid(double length, double step)
{
    const auto n = std::round(length / step);

    if (n < 1 || n > maximumSteps || std::abs(n * step - length) > tolerance)
        return std::nullopt;

    return static_cast<int>(n);
}

bool isMapped(const std::vector<int>& mapping, const TransferNote& note)
{
    return mapping[static_cast<size_t>(note.track)] >= 0;
}

} // namespace

juce::var transferToLive(const TransferPattern& pattern)
{
    pattern.validate();

    std::vector<int> pitches;
    pitches.reserve(pattern.notes.size());

    for (const auto& note : pattern.notes)
    {
        const auto pitch = note.pitch >= 0 ? note.pitch : pattern.tracks[static_cast<size_t>(note.track)].note;

        if (pitch < 0 || pitch > 127)
            throw std::runtime_error("Choose a MIDI note for each copied track.");

        pitches.push_back(pitch);
    }

    std::set<std::pair<int, double>> sounding;

    for (size_t i = 0; i < pattern.notes.size(); ++i)
        if (!sounding.emplace(pitches[i], pattern.notes[i].start).second)
            throw std::runtime_error("Two source tracks produce duplicate Live MIDI notes. Adjust the mapping first.");

    juce::Array<juce::var> rows;

    for (size_t i = 0; i < pattern.notes.size(); ++i)
    {
        const auto& note = pattern.notes[i];
        rows.add(juce::Array<juce::var>{pitches[i], note.start, note.length, note.velocity});
    }

    auto* clip = new juce::DynamicObject();
    clip->setProperty("name", pattern.name);
    clip->setProperty("duration", pattern.length);
    clip->setProperty("notes", rows);
    return juce::var(clip);
}

BspTransferResult transferToBsp(const TransferPattern& pattern, const BspProjectDraft& base, int slot,
                                const std::vector<int>& mapping)
{
    validateMapping(pattern, mapping, bsp::drumTrackCount);

    if (slot < 0 || slot >= bsp::patternCount)
        throw std::runtime_error("Choose a destination BSP pattern from 1 to 16.");

    std::optional<BspGrid> chosen;
    double step = 0.0;
    int steps = 0;
    double bestError = std::numeric_limits<double>::infinity();

    for (const auto& grid : bspGrids)
    {
        const auto m = bspStepQuarterNotes(grid.division, grid.triplet);
        const auto n = stepsOnGrid(pattern.length, m);

        if (!n)
            continue;

        if (pattern.notes.empty())
        {
            chosen = grid;
            step = m;
            steps = *n;
            break;
        }

        double error = 0.0;
        bool fits = true;

        for (const auto& note : pattern.notes)
        {
            if (!isMapped(mapping, note))
                continue;

            const auto s = std::round(note.start / m);

            if (s >= *n)
            {
                fits = false;
                break;
            }

            error += std::abs(s * m - note.start);
        }

        if (fits && error < bestError - tolerance)
        {
            bestError = error;
            chosen = grid;
            step = m;
            steps = *n;

            // An error is never negative, so no later grid can undercut this one.
            if (bestError <= tolerance)
                break;
        }
    }

    if (!chosen)
        throw std::runtime_error("The source loop cannot fit a BSP pattern of 1\xE2\x80\x93"
                                 "64 steps.");

    BspTransferResult result{base, reportFor(pattern, mapping)};

    if (!pattern.notes.empty() && result.report.copied == 0)
        throw std::runtime_error("Map at least one source track before copying.");

    auto& draft = result.draft;
    const auto keyOf = [&](int param, int track = -1, int s = -1)
    { return BspProjectDraft::key(drumPart, param, slot, track, s); };

    draft.edit(keyOf(99), steps);
    draft.set(keyOf(98), chosen->division);
    draft.set(keyOf(101), chosen->triplet ? 1 : 0);
    draft.set(keyOf(97), 0);
    draft.set(keyOf(80), 0);

    if (bspProjectInteger(base, keyOf(100).toStdString()))
        draft.set(keyOf(100), 50);

    for (int track = 0; track < bsp::drumTrackCount; ++track)
    {
        for (int s = 0; s < bsp::stepCount; ++s)
        {
            draft.set(keyOf(105, track, s), 0);
            draft.set(keyOf(104, track, s), 50);
        }
    }

    std::set<std::pair<int, int>> occupied;

    for (const auto& note : pattern.notes)
    {
        const auto track = mapping[static_cast<size_t>(note.track)];

        if (track < 0)
            continue;

        const auto s = std::round(note.start / step);

        if (!occupied.emplace(track, static_cast<int>(s)).second)
            throw std::runtime_error("Two hits land on the same BSP track/step. Change the mapping or source timing.");

        if (std::abs(s * step - note.start) > tolerance)
            ++result.report.quantized;

        const auto gate = std::clamp(std::round(note.length / step * 100.0), 0.0, 100.0);

        if (std::abs(gate * 0.01 * step - note.length) > tolerance)
            ++result.report.lengthsAdjusted;

        draft.set(keyOf(105, track, static_cast<int>(s)), 127);
        draft.set(keyOf(106, track, static_cast<int>(s)), note.velocity);
        draft.set(keyOf(107, track, static_cast<int>(s)), static_cast<int>(gate));
    }

    result.report.warnings.add("Replaces the destination drum pattern. BSP MIDI note assignments are retained.");
    return result;
}

RytmTransferResult transferToRytm(const TransferPattern& pattern, const NativePattern& templatePattern,
                                  const std::vector<int>& mapping)
{
    validateMapping(pattern, mapping, NativePattern::drumTrackCount);
    auto report = reportFor(pattern, mapping);

    if (!pattern.notes.empty() && report.copied == 0)
        throw std::runtime_error("Map at least one source track before copying.");

    std::optional<RytmSpeed> chosen;
    int steps = 0;
    double bestError = std::numeric_limits<double>::infinity();

    for (const auto& speed : rytmSpeeds)
    {
        const auto r = speed.rate;
        const auto n = std::round(r * pattern.length * 4.0);

        if (n < 1 || n > maximumSteps || std::abs(n * 0.25 / r - pattern.length) > tolerance)
            continue;

        // The steps each destination track already has a hit on (at most 64 steps a track).
        std::array<std::bitset<maximumSteps>, NativePattern::drumTrackCount> occupied{};
        double error = 0.0;
        bool fits = true;

        for (const auto& note : pattern.notes)
        {
            const auto track = mapping[static_cast<size_t>(note.track)];

            if (track < 0)
                continue;

            const auto s = std::round(r * note.start * 4.0);
            const auto u = std::round((r * note.start - s * 0.25) * 96.0);

            if (s < 0 || s > n - 1 || u < -23 || u > 23 ||
                occupied[static_cast<size_t>(track)].test(static_cast<size_t>(s)))
            {
                fits = false;
                break;
            }

            occupied[static_cast<size_t>(track)].set(static_cast<size_t>(s));

            error += std::abs((s * 0.25 + u / 96.0) / r - note.start);
        }

        if (fits && error < bestError - tolerance)
        {
            bestError = error;
            chosen = speed;
            steps = static_cast<int>(n);

            // An error is never negative, so no later speed can undercut this one.
            if (bestError <= tolerance)
                break;
        }
    }

    if (!chosen)
        throw std::runtime_error(
            "This loop or hit density cannot fit a Rytm pattern. Adjust track mapping or source timing.");

    const auto rate = chosen->rate;
    // The rows of the notes: pitch (the track), start, length and velocity of each.
    std::vector<double> rows;
    rows.reserve(pattern.notes.size() * 4);

    for (const auto& note : pattern.notes)
    {
        const auto track = mapping[static_cast<size_t>(note.track)];

        if (track >= 0)
            rows.insert(rows.end(), {static_cast<double>(track), note.start * rate, note.length,
                                     static_cast<double>(note.velocity)});
    }

    NativePattern built;

    if (!rows.empty())
    {
        built = liveNotesToNative(templatePattern, rows, pattern.length * rate);
    }
    else
    {
        built = templatePattern.oneBarRest();

        for (int track = 0; track < NativePattern::trackCount; ++track)
            built.raw[static_cast<size_t>(NativePattern::trackBase(track) + NativePattern::Offset::length)] =
                static_cast<std::uint8_t>(steps);

        built.raw[static_cast<size_t>(NativePattern::Offset::masterLength + 1)] = static_cast<std::uint8_t>(steps);
    }

    built.raw[static_cast<size_t>(NativePattern::Offset::masterSpeed)] = static_cast<std::uint8_t>(chosen->code);
    report.warnings.add("Replaces destination trigs, locks, conditions and FX trigs. The destination kit is retained.");

    // What the pattern plays back, against the hits it was made from. Each played hit is held
    // against the nearest source hit of its track less than 0.126 quarter notes away (about half
    // a step at speed 1; the first in note order of equally near ones), not against the first one
    // in note order within that distance: at the faster speeds a neighbouring hit lies within it
    // too (thirty-seconds are 0.125 apart), and taking that one would report a hit that landed
    // exactly in its place as moved, and its length as changed.
    const auto played = nativeToLiveNotes(built, pattern.length);

    // The source hits of each destination track, in note order: the played pitch is the track.
    std::array<std::vector<const TransferNote*>, NativePattern::drumTrackCount> hitsOf;

    for (const auto& note : pattern.notes)
        if (const auto track = mapping[static_cast<size_t>(note.track)]; track >= 0)
            hitsOf[static_cast<size_t>(track)].push_back(&note);

    if (const auto* playedRows = played["notes"].getArray())
    {
        for (const auto& row : *playedRows)
        {
            const auto track = static_cast<int>(row[0]);
            const auto start = static_cast<double>(row[1]);
            const auto length = static_cast<double>(row[2]);
            const TransferNote* source = nullptr;

            if (track < 0 || track >= NativePattern::drumTrackCount)
                continue;

            for (const auto* note : hitsOf[static_cast<size_t>(track)])
            {
                const auto distance = std::abs(note->start - start);

                if (distance < 0.126 && (source == nullptr || distance < std::abs(source->start - start)))
                    source = note;
            }

            if (source == nullptr)
                continue;

            if (std::abs(source->start - start) > tolerance)
                ++report.quantized;

            if (std::abs(source->length - length) > tolerance)
                ++report.lengthsAdjusted;
        }
    }

    return {std::move(built), std::move(report)};
}

} // namespace kestrova::tamberlin
