/*
 * Checks the limits a pattern must meet before it can be copied, and the text of the report shown
 * after a copy. Each limit case starts from a small valid pattern, changes it through a function
 * stored in the table, and compares the resulting error with one of four refusals or with
 * acceptance. Some rows break two rules at once, which fixes the order of the checks: length, then
 * counts, tracks and notes. The report cases build their values directly and need no pattern.
 */
#include "transfer/copy/TransferPattern.h"

#include "tests/support/ErrorText.h"
#include "tests/transfer/copy/TransferFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace kestrova::tamberlin::test::transfer_pattern_test
{
namespace
{

constexpr const char* lengthRefusal = "Use a pattern of up to 128 quarter notes.";
constexpr const char* countRefusal = "Pattern has too many tracks or notes.";
constexpr const char* trackRefusal = "Invalid source track.";
constexpr const char* noteRefusal = "Invalid source note.";
// The error helper returns this text when nothing was thrown, so accepted and refused rows can
// share one comparison.
constexpr const char* accepted = "(no error)";

// Two tracks with one hit each, in a loop of 4 quarter notes. Several rows rely on this shape:
// repeating an id needs a second track, track index 2 has to be the first one out of range, and a
// start of 4.0 has to fall just on the end.
TransferPattern validBase()
{
    auto pattern = patternOn({trackOf("rytm-0", 36, "kick"), trackOf("rytm-1", 38, "snare")});
    addHit(pattern, 0, 0.0);
    addHit(pattern, 1, 1.0);
    return pattern;
}

// Ids are all different, so only the number of tracks can be at fault. The hits of the base
// pattern sit on tracks 0 and 1 and stay valid when a longer list replaces its tracks.
std::vector<TransferTrack> numberedTracks(int count)
{
    std::vector<TransferTrack> tracks;
    for (int i = 0; i < count; ++i)
        tracks.push_back(trackOf("t" + juce::String(i), -1));
    return tracks;
}

struct ValidateCase
{
    const char* what;
    // A std::function is needed because some rows capture the special double values and others
    // capture nothing, which gives each lambda its own type.
    std::function<void(TransferPattern&)> change;
    const char* expected;
};

TEST(TransferPatternValidate, EveryLimitOnBothSides)
{
    const auto inf = std::numeric_limits<double>::infinity();
    // Every ordered comparison with NaN is false, so a check written only as "too small or too
    // large" would let it through. Length and start each have a row for it.
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    // Limits come in pairs, with the last accepted value and the first refused one. The id row
    // with 128 accented letters holds 256 bytes in UTF-8 and passes, so the limit counts
    // characters and not bytes.
    const std::vector<ValidateCase> cases{
        {"unchanged", [](TransferPattern&) {}, accepted},
        {"length 128", [](TransferPattern& p) { p.length = 128.0; }, accepted},
        {"length 128.0001", [](TransferPattern& p) { p.length = 128.0001; }, lengthRefusal},
        {"length 0", [](TransferPattern& p) { p.length = 0.0; }, lengthRefusal},
        {"length negative", [](TransferPattern& p) { p.length = -4.0; }, lengthRefusal},
        {"length infinite", [&](TransferPattern& p) { p.length = inf; }, lengthRefusal},
        {"length NaN", [&](TransferPattern& p) { p.length = nan; }, lengthRefusal},
        {"length checked before tracks",
         [](TransferPattern& p)
         {
             // An empty track list would give the count refusal, so getting the length refusal
             // proves the order.
             p.length = 0.0;
             p.tracks.clear();
         },
         lengthRefusal},
        {"128 tracks", [](TransferPattern& p) { p.tracks = numberedTracks(128); }, accepted},
        {"129 tracks", [](TransferPattern& p) { p.tracks = numberedTracks(129); }, countRefusal},
        {"no tracks and no notes",
         [](TransferPattern& p)
         {
             // The notes are cleared too, so that the missing tracks are the only thing wrong. A
             // pattern without notes is fine as long as it has a track.
             p.tracks.clear();
             p.notes.clear();
         },
         countRefusal},
        {"768 notes",
         [](TransferPattern& p) {
             // The fields are track, start, length, velocity and pitch, with -1 for no pitch. All
             // 768 notes are identical, which is allowed: hits at the same place on one track are
             // not refused.
             p.notes.assign(768, {0, 0.0, 0.25, 100, -1});
         },
         accepted},
        {"769 notes",
         [](TransferPattern& p) {
             p.notes.assign(769, {0, 0.0, 0.25, 100, -1});
         },
         countRefusal},
        {"id of 128 characters", [](TransferPattern& p) { p.tracks[0].id = juce::String::repeatedString("x", 128); },
         accepted},
        {"id of 128 non-ASCII characters",
         [](TransferPattern& p)
         { p.tracks[0].id = juce::String::repeatedString(juce::String::fromUTF8("\xc3\xa9"), 128); },
         accepted},
        {"id of 129 characters", [](TransferPattern& p) { p.tracks[0].id = juce::String::repeatedString("x", 129); },
         trackRefusal},
        {"empty id", [](TransferPattern& p) { p.tracks[1].id = {}; }, trackRefusal},
        {"repeated id", [](TransferPattern& p) { p.tracks[1].id = p.tracks[0].id; }, trackRefusal},
        {"track note -1", [](TransferPattern& p) { p.tracks[0].note = -1; }, accepted},
        {"track note 127", [](TransferPattern& p) { p.tracks[0].note = 127; }, accepted},
        {"track note -2", [](TransferPattern& p) { p.tracks[0].note = -2; }, trackRefusal},
        {"track note 128", [](TransferPattern& p) { p.tracks[0].note = 128; }, trackRefusal},
        {"tracks checked before notes",
         [](TransferPattern& p)
         {
             // Both a track and a note are broken here, and the track is reported.
             p.tracks[0].note = 128;
             p.notes[0].velocity = 0;
         },
         trackRefusal},
        {"note on the last track", [](TransferPattern& p) { p.notes[0].track = 1; }, accepted},
        {"note track -1", [](TransferPattern& p) { p.notes[0].track = -1; }, noteRefusal},
        {"note track past the list", [](TransferPattern& p) { p.notes[0].track = 2; }, noteRefusal},
        {"start 0", [](TransferPattern& p) { p.notes[1].start = 0.0; }, accepted},
        {"start just below the length", [](TransferPattern& p) { p.notes[1].start = 3.999999; }, accepted},
        {"start at the length", [](TransferPattern& p) { p.notes[1].start = 4.0; }, noteRefusal},
        {"start negative", [](TransferPattern& p) { p.notes[1].start = -0.001; }, noteRefusal},
        {"start NaN", [&](TransferPattern& p) { p.notes[1].start = nan; }, noteRefusal},
        {"length 128 note", [](TransferPattern& p) { p.notes[0].length = 128.0; }, accepted},
        {"note length above 128", [](TransferPattern& p) { p.notes[0].length = 128.001; }, noteRefusal},
        {"note length 0", [](TransferPattern& p) { p.notes[0].length = 0.0; }, noteRefusal},
        {"note length infinite", [&](TransferPattern& p) { p.notes[0].length = inf; }, noteRefusal},
        {"velocity 1", [](TransferPattern& p) { p.notes[0].velocity = 1; }, accepted},
        {"velocity 127", [](TransferPattern& p) { p.notes[0].velocity = 127; }, accepted},
        {"velocity 0", [](TransferPattern& p) { p.notes[0].velocity = 0; }, noteRefusal},
        {"velocity 128", [](TransferPattern& p) { p.notes[0].velocity = 128; }, noteRefusal},
        {"pitch -1", [](TransferPattern& p) { p.notes[0].pitch = -1; }, accepted},
        {"pitch 127", [](TransferPattern& p) { p.notes[0].pitch = 127; }, accepted},
        {"pitch -2", [](TransferPattern& p) { p.notes[0].pitch = -2; }, noteRefusal},
        {"pitch 128", [](TransferPattern& p) { p.notes[0].pitch = 128; }, noteRefusal},
    };

    for (const auto& c : cases)
    {
        // Each row gets a new pattern, so a change cannot leak into the next one.
        auto pattern = validBase();
        c.change(pattern);
        EXPECT_EQ(errorOf([&] { pattern.validate(); }), c.expected) << c.what;
    }
}

TEST(TransferReportText, CountsAndWarningsInOrder)
{
    struct Case
    {
        // The values in braces follow the order copied, skipped, quantized, lengths adjusted,
        // warnings.
        TransferReport report;
        const char* expected;
    };

    // The copied count always appears, even as 0, while the other counts are left out when they
    // are 0. Thus {5, 2, 0, 1} gives three parts and no word about quantizing. The nouns do not
    // change with the number, as "1 note lengths adjusted" shows. Each warning follows on its own
    // line, with no line break after the last.
    const std::vector<Case> cases{
        {{}, "0 notes copied"},
        {{12, 0, 3, 0, {"Replaces the destination drum pattern."}},
         "12 notes copied, 3 positions quantized\nReplaces the destination drum pattern."},
        {{5, 2, 0, 1, {}}, "5 notes copied, 2 skipped, 1 note lengths adjusted"},
        {{1000, 768, 12, 40, {"First.", "Second."}},
         "1000 notes copied, 768 skipped, 12 positions quantized, 40 note lengths adjusted\nFirst.\nSecond."},
    };

    for (const auto& c : cases)
        EXPECT_EQ(c.report.text(), c.expected);
}

} // namespace
} // namespace kestrova::tamberlin::test::transfer_pattern_test
