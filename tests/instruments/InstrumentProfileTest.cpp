/*
 * Checks the profile table by index and by key: fixed built-in rows, the shared unresolved profile
 * given for an index without one, and custom entries published at run time. Custom slots belong to
 * the process and are not released between tests, so helpers look for the first free slot instead
 * of assuming an empty table. Entries are generated from one number, which lets a reader rebuild
 * the expected contents from a key alone. The test that fills the table affects whatever runs
 * after it in the same process, so the publishing tests before it depend on that order, and the
 * threaded one skips itself.
 */
#include "instruments/InstrumentProfile.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace instrument_profile_test
{
using namespace kestrova::tamberlin;

namespace
{
std::string numbered(std::string_view prefix, int n)
{
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

// An entry whose every field is derived from `n`, so a reader can tell a complete one from a
// partly filled one.
std::unique_ptr<CustomProfileEntry> makeEntry(const std::string& key, int n)
{
    auto entry = std::make_unique<CustomProfileEntry>();
    entry->key = key;
    entry->name = numbered("Rig ", n);
    entry->source = juce::String("{\"id\":\"rig\",\"n\":") + juce::String(n) + "}";
    // The modulus is one above the limit, so counts run from 0 to maxPatternSlots inclusive and
    // both an empty and a full entry occur. For n = 8 this gives 8 slots holding the values 8 to
    // 15.
    const int count = n % (maxPatternSlots + 1);
    for (int j = 0; j < count; ++j)
    {
        entry->slotValues[static_cast<size_t>(j)] = (n + j) % 128;
        entry->slotLabels[static_cast<size_t>(j)] = numbered("S", j);
    }
    entry->colour = 0xFF000000u | static_cast<uint32_t>(n);
    entry->hasColour = true;
    // Adding 1 after the modulus keeps zero out: n = 126 gives velocity 127 and n = 127 wraps to
    // 1. The gate below ranges from 1 to 1000 in the same way.
    entry->noteVelocity = 1 + n % 127;
    entry->noteGateMs = 1 + n % 1000;
    entry->definitionKey = numbered("rig@", n);
    entry->definitionName = numbered("Definition ", n);
    entry->partCount = 3;
    entry->partIndex = n % 3;
    entry->ownerPart = 1;
    entry->linkModes = 7;
    entry->transportOnly = n % 2 == 0;
    entry->directRoute = true;
    entry->dawRoute = true;
    entry->startCueEntry = true;
    entry->hostEntry = true;
    entry->profile.patternCount = count;
    // Even n leaves both notes at -1, odd n sets them, so neighbouring entries differ in kind. A
    // reader that mixed the fields of two neighbours would show up in incompleteness().
    entry->profile.runNote = n % 2 == 0 ? -1 : 36;
    entry->profile.stopNote = n % 2 == 0 ? -1 : 38;
    return entry;
}

std::string threadKey(int n)
{
    return numbered("threads.rig", n) + "@1";
}

// Empty when the profile shows every field that makeEntry(threadKey(n), n) wrote.
std::string incompleteness(const InstrumentProfile& profile)
{
    // The expected entry is rebuilt from the number in the key and compared field by field. The
    // first mismatch is returned as text, because the reader threads report through a string and
    // not through assertions.
    const auto* entry = profile.custom;
    if (entry == nullptr)
        return "no entry";
    const std::string key(profile.key);
    // The prefix has 11 characters and the shortest valid key, "threads.rig0@1", has 14. The check
    // comes before the parse because std::stoi throws when it finds no digits.
    if (key.rfind("threads.rig", 0) != 0 || key.size() < 14)
        return "key '" + key + "'";
    // std::stoi stops at the first non-digit, so "17@1" gives 17. The comparison with threadKey(n)
    // below then catches any other deviation in the key.
    const int n = std::stoi(key.substr(11));
    const auto expected = makeEntry(threadKey(n), n);
    // Comparing data pointers as well as text proves that the view refers to the entry's own
    // string and not to an equal copy with a different lifetime.
    if (key != threadKey(n) || entry->key != key || profile.key.data() != entry->key.data())
        return "key of " + key;
    if (profile.name != expected->name || profile.name.data() != entry->name.data())
        return "name of " + key;
    if (entry->source != expected->source || entry->definitionKey != expected->definitionKey ||
        entry->definitionName != expected->definitionName)
        return "texts of " + key;
    if (profile.patternCount != expected->profile.patternCount || profile.runNote != expected->profile.runNote ||
        profile.stopNote != expected->profile.stopNote || profile.noteTable)
        return "profile numbers of " + key;
    if (entry->slotValues != expected->slotValues || entry->slotLabels != expected->slotLabels)
        return "slots of " + key;
    if (entry->colour != expected->colour || !entry->hasColour || entry->noteVelocity != expected->noteVelocity ||
        entry->noteGateMs != expected->noteGateMs || entry->partCount != 3 || entry->partIndex != n % 3 ||
        entry->ownerPart != 1 || entry->linkModes != 7 || entry->transportOnly != expected->transportOnly ||
        !entry->directRoute || !entry->dawRoute || !entry->startCueEntry || !entry->hostEntry)
        return "runtime fields of " + key;
    // The profile is a member of its entry, so the address reached through `custom` must lead back
    // to the very object the caller was given.
    if (&entry->profile != &profile)
        return "entry of " + key + " shows another profile";
    return {};
}

// Scans from slot 0 to the first empty one. With a full table it returns one past
// lastProfileIndex, which callers use both as an index without a profile and as the sign that
// nothing is free.
int firstUnsetCustomIndex()
{
    int slot = 0;
    while (slot < maxCustomProfiles && customProfileEntry(slot) != nullptr)
        ++slot;
    return firstCustomProfileIndex + slot;
}
} // namespace

TEST(InstrumentProfiles, IndicesWithoutAProfileGiveTheUnresolvedProfile)
{
    // 12 follows "bsp-drum" at 11. The two extremes matter because an offset subtracted from
    // INT_MIN before a range check would overflow.
    for (const int index : {12, -1, 525, INT_MIN, INT_MAX, firstUnsetCustomIndex()})
    {
        const auto& profile = profileAt(index);
        // The address is compared, not just the contents: callers may recognise the missing case
        // by identity, as the threaded test below does.
        EXPECT_EQ(&profile, &unresolvedProfile) << index;
        EXPECT_EQ(profile.key, "unavailable-json") << index;
        EXPECT_EQ(profile.name, "Unavailable instrument") << index;
        EXPECT_EQ(profile.patternCount, 128) << index;
    }
}

TEST(InstrumentProfiles, KeysLookUpExactly)
{
    // A round trip from index to key and back. Two rows sharing a key would fail here, since one
    // key can lead to only one index.
    for (int i = 0; i < builtInProfileCount; ++i)
        EXPECT_EQ(profileIndex(profileAt(i).key), i) << profileAt(i).key;

    // The misses cover letter case, padding, the empty key and the prefixes "bsp" and "tr80".
    // "unavailable-json" is a real key of the unresolved profile, yet looking it up must still
    // give -1.
    const std::vector<std::pair<std::string_view, int>> cases{
        {"rytm", 0},   {"cr78", 7}, {"bsp-drum", 11},         {"RYTM", -1}, {"Rytm", -1}, {"rytm ", -1},
        {" rytm", -1}, {"", -1},    {"unavailable-json", -1}, {"bsp", -1},  {"tr80", -1}};
    for (const auto& [key, index] : cases)
        EXPECT_EQ(profileIndex(key), index) << key;
}

TEST(InstrumentProfiles, BuiltInClassification)
{
    struct Case
    {
        int index;
        bool hardware, transportOnly, bsp;
    };
    // Row 12 goes through the fallback of profileAt(), so it fixes that the unresolved profile
    // counts as hardware but is neither transport-only nor bsp.
    const std::vector<Case> cases{
        {0, true, false, false},  {1, false, false, false}, {2, false, false, false}, {3, false, false, false},
        {4, false, false, false}, {5, false, false, false}, {6, false, false, false}, {7, false, false, false},
        {8, true, true, false},   {9, true, false, true},   {10, true, false, true},  {11, true, false, true},
        {12, true, false, false},
    };
    for (const auto& c : cases)
    {
        const auto& profile = profileAt(c.index);
        EXPECT_EQ(profile.hardware(), c.hardware) << profile.key;
        EXPECT_EQ(profile.transportOnly(), c.transportOnly) << profile.key;
        EXPECT_EQ(profile.bsp(), c.bsp) << profile.key;
    }
}

TEST(InstrumentProfiles, BuiltInSlotValues)
{
    struct Case
    {
        std::string_view key;
        int slot, value;
    };
    // "tb303" shows that note slots need not be consecutive: slot 3 is 65, not 63. A slot below 0
    // or at the pattern count gives -1, for example slot 2 of "cr78", whose last slot is 1.
    const std::vector<Case> cases{
        {"tb303", 0, 60}, {"tb303", 3, 65}, {"tb303", 7, 72},   {"tr606", 0, 24},   {"tr808", 7, 31},
        {"cr78", 1, 25},  {"rytm", 0, 0},   {"rytm", 127, 127}, {"bsp-seq1", 0, 0}, {"bsp-drum", 15, 15},
        {"cr78", 2, -1},  {"tb303", 8, -1}, {"rytm", 128, -1},  {"rytm", -1, -1},   {"sq1", 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slotValue(profileAt(profileIndex(c.key)), c.slot), c.value) << c.key << " slot " << c.slot;
    // The unresolved profile maps a slot to its own number, so slot 100 gives 100.
    EXPECT_EQ(slotValue(unresolvedProfile, 100), 100);
}

TEST(InstrumentProfiles, PublishedProfilesResolveByIndexAndKey)
{
    auto first = makeEntry("my.rig.drums@2/kick", 8);
    // The raw pointer is taken before the move, since `first` is null afterwards. It stays usable
    // because publication keeps the same object, which the address checks below confirm.
    const auto* firstEntry = first.get();
    const int firstIndex = publishCustomProfile(std::move(first));
    ASSERT_GE(firstIndex, firstCustomProfileIndex);
    const int secondIndex = publishCustomProfile(makeEntry("my.rig.drums@2/snare", 9));
    EXPECT_EQ(secondIndex, firstIndex + 1);

    EXPECT_EQ(profileIndex("my.rig.drums@2/snare"), secondIndex);
    EXPECT_EQ(profileIndex("my.rig.drums@2/kick"), firstIndex);
    // The key without its part suffix is not a key of its own: lookup does not match on prefixes,
    // even when two parts share one.
    EXPECT_EQ(profileIndex("my.rig.drums@2"), -1);
    EXPECT_EQ(profileIndex("my.rig.drums@2/hat"), -1);

    const auto& profile = profileAt(firstIndex);
    EXPECT_EQ(profile.custom, firstEntry);
    EXPECT_EQ(&firstEntry->profile, &profile);
    // profileAt() counts from the built-ins, customProfileEntry() from the first custom slot,
    // hence the subtraction.
    EXPECT_EQ(customProfileEntry(firstIndex - firstCustomProfileIndex), firstEntry);
    // The views show the entry's own strings, which live as long as the process.
    EXPECT_EQ(profile.key.data(), firstEntry->key.data());
    EXPECT_EQ(profile.name, "Rig 8");
    EXPECT_EQ(profile.name.data(), firstEntry->name.data());
    EXPECT_EQ(profileAt(secondIndex).key, "my.rig.drums@2/snare");
}

TEST(InstrumentProfiles, CustomProfileClassificationAndSlots)
{
    auto makePart = [](std::string key, int runNote, bool transportOnly, int slots)
    {
        auto entry = std::make_unique<CustomProfileEntry>();
        entry->key = std::move(key);
        // Copied from the entry because the parameter `key` has just been moved from.
        entry->name = entry->key;
        entry->transportOnly = transportOnly;
        entry->profile.runNote = runNote;
        entry->profile.stopNote = runNote < 0 ? -1 : runNote + 1;
        entry->profile.patternCount = slots;
        for (int j = 0; j < slots; ++j)
            entry->slotValues[static_cast<size_t>(j)] = 127 - j;
        return entry;
    };

    // Run note 0 is a valid MIDI note. It checks that the hardware test looks for a negative note
    // and does not treat zero as absent.
    const int notePulse = publishCustomProfile(makePart("pulse@1", 0, false, 4));
    const int clockGroup = publishCustomProfile(makePart("clock@1/a", -1, false, 128));
    const int clockOnly = publishCustomProfile(makePart("clock@2", -1, true, 0));
    // A custom key that reads like a built-in one still classifies by its entry.
    const int lookalike = publishCustomProfile(makePart("sq1", 64, false, 1));
    // Publication returns -1 when the table is full. Slots are never released, so if this last one
    // got a place the three before it did too.
    ASSERT_GE(lookalike, firstCustomProfileIndex);

    EXPECT_FALSE(profileAt(notePulse).hardware());
    EXPECT_TRUE(profileAt(clockGroup).hardware());
    EXPECT_TRUE(profileAt(clockOnly).hardware());
    EXPECT_FALSE(profileAt(lookalike).hardware());

    EXPECT_FALSE(profileAt(notePulse).transportOnly());
    EXPECT_FALSE(profileAt(clockGroup).transportOnly());
    EXPECT_TRUE(profileAt(clockOnly).transportOnly());
    EXPECT_FALSE(profileAt(lookalike).transportOnly());
    for (const int index : {notePulse, clockGroup, clockOnly, lookalike})
        EXPECT_FALSE(profileAt(index).bsp());

    // Custom slots come from the entry, whatever kind of instrument it is.
    EXPECT_EQ(slotValue(profileAt(notePulse), 0), 127);
    EXPECT_EQ(slotValue(profileAt(notePulse), 3), 124);
    // Four slots hold 127 down to 124, and slot 4 is the first one past the count. The full
    // 128-slot entry below ends at 127 - 127 = 0, a real value that must not be taken for "no
    // slot".
    EXPECT_EQ(slotValue(profileAt(notePulse), 4), -1);
    EXPECT_EQ(slotValue(profileAt(clockGroup), 127), 0);
    EXPECT_EQ(slotValue(profileAt(clockGroup), 5), 122);
    EXPECT_EQ(profileAt(clockOnly).patternCount, 0);
    EXPECT_EQ(slotValue(profileAt(clockOnly), 0), -1);
}

TEST(InstrumentProfiles, PublicationRefusesAMalformedEntryWithoutTakingASlot)
{
    const int before = firstUnsetCustomIndex();
    auto tooMany = makeEntry("many@1", 1);
    // The previous test publishes counts of 0 and 128 successfully, so 129 and -1 are the nearest
    // values outside the accepted range.
    tooMany->profile.patternCount = 129;
    EXPECT_THROW(publishCustomProfile(std::move(tooMany)), std::invalid_argument);
    auto negative = makeEntry("negative@1", 1);
    negative->profile.patternCount = -1;
    EXPECT_THROW(publishCustomProfile(std::move(negative)), std::invalid_argument);
    EXPECT_THROW(publishCustomProfile(nullptr), std::invalid_argument);
    EXPECT_EQ(firstUnsetCustomIndex(), before);
    // Receiving exactly the remembered index proves that the three refusals consumed nothing. This
    // needs at least one free slot when the test starts.
    EXPECT_EQ(publishCustomProfile(makeEntry("fine@1", 1)), before);
}

// Leaves the table full for the rest of the process, so any later publication gets -1.
TEST(InstrumentProfiles, FullTableRefusesAndKeepsEveryProfile)
{
    std::vector<std::pair<int, std::string>> published;
    for (int n = 0;; ++n)
    {
        const auto key = numbered("fill", n) + "@1";
        const int index = publishCustomProfile(makeEntry(key, n));
        if (index < 0)
            break;
        // Reached only after a successful publication, so a table that never refuses ends the test
        // instead of looping forever.
        ASSERT_LE(n, maxCustomProfiles) << "the table never filled";
        published.emplace_back(index, key);
    }
    ASSERT_FALSE(published.empty());
    // The last accepted entry must sit at the very end of the table, which shows that refusal did
    // not begin early.
    EXPECT_EQ(published.back().first, lastProfileIndex);
    EXPECT_EQ(publishCustomProfile(makeEntry("late@1", 1)), -1);
    EXPECT_EQ(profileIndex("late@1"), -1);
    // Runs after the refusals, so a failed publication that overwrote or hid an earlier entry
    // would be noticed in either lookup direction.
    for (const auto& [index, key] : published)
    {
        EXPECT_EQ(profileAt(index).key, key);
        EXPECT_EQ(profileIndex(key), index);
    }
    EXPECT_EQ(&profileAt(lastProfileIndex + 1), &unresolvedProfile);
}

TEST(InstrumentProfiles, AudioThreadQueriesNeitherAllocateNorLock)
{
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "The sanitizer owns the allocator in this build.";
    // The result is ignored because a full table refuses the entry. The scan needs just one custom
    // profile, and the next line checks for it.
    publishCustomProfile(makeEntry("counted@1", 5));
    ASSERT_NE(customProfileEntry(0), nullptr);

    long sum = 0;
    test::AllocationCounter counter;
    // Two indices beyond each end are included, so the path to the unresolved profile is measured
    // along with the valid ones.
    for (int index = -2; index <= lastProfileIndex + 2; ++index)
    {
        const auto& profile = profileAt(index);
        sum += profile.hardware() + profile.transportOnly() + profile.bsp();
        for (int slot = 0; slot < profile.patternCount; ++slot)
            sum += slotValue(profile, slot);
    }
    sum += profileIndex("counted@1") + profileIndex("missing@1") + profileIndex("bsp-drum");
    // Read before the assertions, which may allocate themselves and would otherwise be counted.
    const auto counts = counter.counts();
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.locks, 0u);
    EXPECT_NE(sum, 0);
}

TEST(InstrumentProfilesThreads, ReadersSeeOnlyCompleteProfilesWhileWritersPublish)
{
    constexpr int writers = 2;
    constexpr int readers = 3;
    // Together the writers attempt more than the table holds: with 512 slots, 2 * 264 = 528
    // attempts. Some refusals are therefore certain even when starting from an empty table.
    constexpr int attemptsPerWriter = maxCustomProfiles / writers + 8;
    const int start = firstUnsetCustomIndex();
    if (start > lastProfileIndex)
        GTEST_SKIP() << "An earlier test of this process filled the table.";

    std::atomic<bool> writing{true};
    std::atomic<int> failures{0};
    std::mutex firstFailureLock;
    std::string firstFailure;
    auto fail = [&](const std::string& what)
    {
        // fetch_add returns the earlier value, so only the thread that moved the count from 0
        // stores its text. Later failures are counted but do not replace it.
        if (failures.fetch_add(1) == 0)
        {
            const std::scoped_lock lock(firstFailureLock);
            firstFailure = what;
        }
    };

    // Each writer appends to its own list, so the results need no lock.
    std::vector<std::vector<int>> indices(writers);
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back(
            [&, w]
            {
                for (int a = 0; a < attemptsPerWriter; ++a)
                {
                    // The ranges do not overlap: with 264 attempts, writer 0 uses 0 to 263 and
                    // writer 1 uses 264 to 527. No key is published twice.
                    const int n = w * attemptsPerWriter + a;
                    indices[static_cast<size_t>(w)].push_back(publishCustomProfile(makeEntry(threadKey(n), n)));
                }
            });
    for (int r = 0; r < readers; ++r)
        threads.emplace_back(
            [&, r]
            {
                int passes = 0;
                int round = r;
                // Each reader makes two full passes that begin after writing has ended, so the
                // final state is checked even if the writers finish first.
                while (writing.load() || passes < 2)
                {
                    if (!writing.load())
                        ++passes;
                    // Slots fill from the first free one and are never cleared, so once a slot
                    // is seen set, every lower one is set too. The scan runs downwards: an upward
                    // scan may see a slot empty and a higher one set that was published since.
                    bool seenSet = false;
                    // Stops at `start` because lower slots may hold entries of other tests, whose
                    // keys incompleteness() would reject.
                    for (int index = lastProfileIndex; index >= start; --index)
                    {
                        const auto& profile = profileAt(index);
                        if (profile.custom == nullptr)
                        {
                            if (&profile != &unresolvedProfile)
                                fail("an unset slot gave another profile than the unresolved one");
                            if (seenSet)
                                fail("slot " + std::to_string(index) + " is empty below a set one");
                            continue;
                        }
                        seenSet = true;
                        if (const auto problem = incompleteness(profile); !problem.empty())
                            fail("profileAt(" + std::to_string(index) + "): " + problem);
                        const int found = profileIndex(profile.key);
                        if (found != index)
                            fail("profileIndex(" + std::string(profile.key) + ") gave " + std::to_string(found));
                    }
                    // Looks up keys that may not be published yet, or were refused, so -1 is no
                    // failure here. 37 shares no factor with 528, so the steps reach each key
                    // before any repeats, and the offset `r` sets the readers apart.
                    const int probe = profileIndex(threadKey(round++ * 37 % (writers * attemptsPerWriter)));
                    if (probe >= 0)
                        if (const auto problem = incompleteness(profileAt(probe)); !problem.empty())
                            fail("profileIndex probe: " + problem);
                }
            });
    // The writers occupy the first places in `threads`. They are joined before the flag is
    // cleared, because the readers' last passes rely on publication being over.
    for (int w = 0; w < writers; ++w)
        threads[static_cast<size_t>(w)].join();
    writing = false;
    for (size_t t = writers; t < threads.size(); ++t)
        threads[t].join();

    EXPECT_EQ(failures.load(), 0) << firstFailure;

    std::vector<int> accepted;
    int refused = 0;
    for (const auto& list : indices)
        for (const int index : list)
        {
            if (index < 0)
                ++refused;
            else
                accepted.push_back(index);
        }
    std::sort(accepted.begin(), accepted.end());
    const int available = lastProfileIndex - start + 1;
    // The count is asserted before the loop below indexes into `accepted`. From an empty table of
    // 512 slots, 512 attempts succeed and 16 are refused.
    ASSERT_EQ(accepted.size(), static_cast<size_t>(available));
    EXPECT_EQ(refused, writers * attemptsPerWriter - available);
    // After sorting, an unbroken run from `start` rules out both a slot handed out twice and a
    // slot left empty.
    for (int i = 0; i < available; ++i)
        EXPECT_EQ(accepted[static_cast<size_t>(i)], start + i);
}

} // namespace instrument_profile_test
