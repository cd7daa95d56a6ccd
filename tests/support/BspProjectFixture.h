#pragma once

// Generated BeatStep Pro project texts for tests and benchmarks: a whole project with every key
// of the stored Project 1 (settings groups, extra settings, all 5,104 blocks), written as MCC
// writes its files (one member per line, a comma after the last member of every object and
// array), plus a few members the plug-in does not interpret. The keys are spelled out here
// rather than taken from the address map, so that the map is checked against them.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::tamberlin::test
{

using BspMembers = std::vector<std::pair<std::string, std::string>>; // key and raw value text

// A small deterministic generator of values within a range.
class BspValueSource
{
public:
    explicit BspValueSource(std::uint32_t seed) : state(seed * 2654435761u + 1u) {}

    int next(int low, int high)
    {
        state = state * 1664525u + 1013904223u;
        return low + static_cast<int>((state >> 8) % static_cast<std::uint32_t>(high - low + 1));
    }

private:
    std::uint32_t state;
};

inline std::string bspFixtureKey(std::initializer_list<int> numbers)
{
    std::string key;

    for (const auto n : numbers)
    {
        if (!key.empty())
            key += '_';

        key += std::to_string(n);
    }

    return key;
}

// The value of a project parameter drawn within the range a project must satisfy.
inline int bspFixtureValue(BspValueSource& values, int block, int param)
{
    switch (param)
    {
    case 97:
        return values.next(0, 2);
    case 98:
        return values.next(0, 3);
    case 99:
        return values.next(1, 64);
    case 100:
        return values.next(0, 100);
    case 101:
    case 80:
        return values.next(0, 1);
    case 104:
        return block == 26 ? values.next(0, 100) : values.next(0, 127);
    case 105:
    {
        const int states[] = {0, 1, 127, 0};
        return states[values.next(0, 3)];
    }
    case 106:
        return values.next(1, 127);
    case 107:
        return values.next(0, 100);
    default:
        return values.next(0, 127);
    }
}

// The pattern-level and step members of one pattern of block 16, 21 or 26, numbered 1..16.
inline void appendBspPattern(BspMembers& members, BspValueSource& values, int block, int n, bool swing = true)
{
    const auto add = [&](std::string key, int param)
    { members.emplace_back(std::move(key), std::to_string(bspFixtureValue(values, block, param))); };

    if (block != 26)
        add(bspFixtureKey({block, 96, n}), 96);

    for (const auto p : {97, 98, 99, 100, 102, 103, 101})
        if (p != 100 || swing)
            add(bspFixtureKey({block, p, n}), p);

    if (block != 26)
    {
        add(bspFixtureKey({block, 81, n}), 81);

        for (const auto s : {1, 17, 33, 49})
            for (const auto p : {104, 105, 106, 107})
                for (int i = 0; i < 16; ++i)
                    add(bspFixtureKey({block, p, n, s + i}), p);

        return;
    }

    add(bspFixtureKey({26, 80, n}), 80);

    for (int t = 1; t <= 16; ++t)
        add(bspFixtureKey({26, 99, n, t}), 99);

    for (const auto s : {1, 17, 33, 49})
        for (const auto p : {104, 105, 106, 107})
            for (int t = 1; t <= 16; ++t)
                for (int i = 0; i < 16; ++i)
                    add(bspFixtureKey({26, p, n, t, s + i}), p);
}

// The group-3 drum note map: the MIDI note of DRUM track 1..16 under 112_3 .. 127_3, and the
// group's other 32 settings.
inline void appendBspDrumMap(BspMembers& members, BspValueSource& values)
{
    for (int p = 80; p < 128; ++p)
        members.emplace_back(bspFixtureKey({p, 3}), std::to_string(p >= 112 ? 36 + (p - 112) : values.next(0, 127)));
}

// Every member of a whole project as a hardware read and MCC hold it.
inline BspMembers fullBspMembers(std::uint32_t seed = 1)
{
    BspValueSource values(seed);
    BspMembers members;
    members.emplace_back("device", "\"BeatStepPro\"");
    members.emplace_back("projectName", "\"Live set \\u00e9t\\u00e9 \\\"main\\\", }\"");
    members.emplace_back("mccLayout", "{\n\t\t\"zoom\": [1, 2, 3,\n\t\t],\n\t\t\"label\": \"a, } ] b\",\n\t}");

    for (int g = 1; g <= 8; ++g)
    {
        if (g == 3)
        {
            appendBspDrumMap(members, values);
            continue;
        }

        for (int p = 80; p < 128; ++p)
            members.emplace_back(bspFixtureKey({p, g}), std::to_string(values.next(0, 127)));
    }

    for (const auto p : {100, 102, 103, 109, 110, 111})
        members.emplace_back(bspFixtureKey({p, 90}), std::to_string(values.next(0, 127)));

    for (const auto block : {16, 21, 26})
        for (int n = 1; n <= 16; ++n)
            appendBspPattern(members, values, block, n);

    for (int n = 1; n <= 16; ++n)
        for (int t = 1; t <= 3; ++t)
            for (int i = 1; i <= 16; ++i)
                members.emplace_back(bspFixtureKey({68, 82, n, t, i}), std::to_string(values.next(0, 127)));

    return members;
}

// The members of a scoped snapshot of one pattern of one part (0 SEQ 1, 1 SEQ 2, 2 DRUM), as the
// transfer worker builds it after a pattern read; a DRUM snapshot carries the drum map.
inline BspMembers bspPatternSnapshot(int part, int pattern, std::uint32_t seed = 7)
{
    static constexpr const char* lists[] = {"kestrovaBspSeq1Slots", "kestrovaBspSeq2Slots", "kestrovaBspDrumSlots"};
    const int blocks[] = {16, 21, 26};
    BspValueSource values(seed);
    BspMembers members;
    members.emplace_back("device", "\"BeatStepPro\"");
    members.emplace_back("kestrovaBspProject", "1");
    std::string list = "[";
    list += std::to_string(pattern + 1);
    list += ']';
    members.emplace_back(lists[part], std::move(list));

    if (part == 2)
        appendBspDrumMap(members, values);

    appendBspPattern(members, values, blocks[part], pattern + 1);
    return members;
}

// MCC's layout: one member per line, indented by a tab, a comma after every member.
inline std::string mccText(const BspMembers& members)
{
    std::string text = "{\n";

    for (const auto& [key, value] : members)
    {
        text += "\t\"";
        text += key;
        text += "\": ";
        text += value;
        text += ",\n";
    }

    text += "}\n";
    return text;
}

// The one-line layout of the plug-in's own project texts.
inline std::string oneLineText(const BspMembers& members)
{
    std::string text = "{";

    for (const auto& [key, value] : members)
    {
        if (text.size() > 1)
            text += ", ";

        text += '"';
        text += key;
        text += "\": ";
        text += value;
    }

    text += "}";
    return text;
}

// The value text of a member, or "" when absent.
inline std::string bspMember(const BspMembers& members, const std::string& key)
{
    for (const auto& [k, v] : members)
        if (k == key)
            return v;

    return {};
}

inline void setBspMember(BspMembers& members, const std::string& key, std::string value)
{
    for (auto& [k, v] : members)
        if (k == key)
        {
            v = std::move(value);
            return;
        }

    members.emplace_back(key, std::move(value));
}

inline void removeBspMember(BspMembers& members, const std::string& key)
{
    for (auto it = members.begin(); it != members.end(); ++it)
        if (it->first == key)
        {
            members.erase(it);
            return;
        }
}

} // namespace kestrova::tamberlin::test
