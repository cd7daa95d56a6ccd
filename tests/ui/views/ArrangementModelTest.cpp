// The arrangement model on its own, without any component: its edits through the arrangement
// parser, its undo steps, names and the comparisons the editors make on it.

#include "ui/views/ArrangementModel.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::arrangement_model_test
{
namespace
{
using Outcome = ArrangementModel::Outcome;

// Adds a new cue: an edit without an index changes no existing one.
ArrangementModel::EditResult add(ArrangementModel& model, const char* bar, int slot = 0, double barLength = 4.0)
{
    return model.edit(std::nullopt, ArrangementModel::Placement{bar, slot}, barLength);
}
} // namespace

TEST(ArrangementModel, EditsGoThroughTheArrangementParser)
{
    struct Case
    {
        const char* bar;
        int slot;
        Outcome outcome;
        // Compared only for applied cases; the 0.0 in the other rows is a filler.
        double position;
    };
    // A position is (bar - 1) * barLength, so with 4.0 bar "3" lands at 8.0 and "1.5" at 2.0.
    // Blanks around the number are accepted, a sign is not, even in "+2". A good bar with slot 128
    // or -1 is refused by a different outcome than a bad bar.
    const Case cases[] = {
        {"3", 0, Outcome::applied, 8.0},  {"1.5", 1, Outcome::applied, 2.0}, {" 2 ", 2, Outcome::applied, 4.0},
        {"0", 0, Outcome::badBar, 0.0},   {"-1", 0, Outcome::badBar, 0.0},   {"+2", 0, Outcome::badBar, 0.0},
        {"2 3", 0, Outcome::badBar, 0.0}, {"abc", 0, Outcome::badBar, 0.0},  {"", 0, Outcome::badBar, 0.0},
        {"inf", 0, Outcome::badBar, 0.0}, {"4", 128, Outcome::refused, 0.0}, {"4", -1, Outcome::refused, 0.0},
    };
    for (const auto& c : cases)
    {
        ArrangementModel model;
        const auto result = add(model, c.bar, c.slot);
        EXPECT_EQ(result.outcome, c.outcome) << c.bar << " " << c.slot;
        if (c.outcome == Outcome::applied)
        {
            ASSERT_EQ(model.cues().count, 1u);
            EXPECT_EQ(model.cues().cues[0].position, c.position) << c.bar;
            EXPECT_EQ(result.placed, std::optional<std::size_t>(0));
            EXPECT_EQ(model.undoSteps(), 1u);
        }
        else
        {
            EXPECT_EQ(model.cues().count, 0u) << c.bar;
            EXPECT_EQ(model.undoSteps(), 0u) << "a refusal records nothing";
        }
    }

    ArrangementModel model;
    // The later bar is added first to show that cues are kept by position: bar 5 is at 16 and
    // comes second. Slots are named in banks of sixteen, so slot 3 is A04 and slot 16 is B01.
    ASSERT_EQ(add(model, "5", 16).outcome, Outcome::applied);
    ASSERT_EQ(add(model, "1", 3).outcome, Outcome::applied);
    EXPECT_EQ(model.arrangementText(), "0 A04\n16 B01\n");
    EXPECT_EQ(add(model, "5", 2).outcome, Outcome::refused) << "a position used twice";
    // Index 1 is the cue at 16. Moving it onto its own bar with slot 2 only changes the pattern,
    // to A03.
    const auto moved = model.edit(1, ArrangementModel::Placement{"5", 2}, 4.0);
    EXPECT_EQ(moved.outcome, Outcome::applied) << "the cue left out frees its own bar";
    EXPECT_EQ(model.arrangementText(), "0 A04\n16 A03\n");
    // An index without a placement removes that cue.
    EXPECT_EQ(model.edit(0, std::nullopt, 4.0).outcome, Outcome::applied);
    EXPECT_EQ(model.arrangementText(), "16 A03\n");
}

TEST(ArrangementModel, TwoHundredFiftySixCuesAndSixtyFourUndoSteps)
{
    ArrangementModel model;
    for (int bar = 1; bar <= 256; ++bar)
        ASSERT_EQ(add(model, juce::String(bar).toRawUTF8()).outcome, Outcome::applied) << bar;
    EXPECT_EQ(add(model, "300").outcome, Outcome::refused) << "the 257th cue";
    EXPECT_EQ(model.undoSteps(), ArrangementModel::maxUndoSteps);

    // Of the 256 additions only the last 64 can be undone, which leaves 256 - 64 = 192 cues and
    // nothing more to undo.
    for (std::size_t i = 0; i < ArrangementModel::maxUndoSteps; ++i)
        ASSERT_TRUE(model.undo());
    EXPECT_EQ(model.cues().count, 192u) << "the oldest steps were dropped";
    EXPECT_FALSE(model.undo());
}

TEST(ArrangementModel, UndoRestoresCuesNamesAndMarkersTogether)
{
    ArrangementModel model;
    add(model, "2", 5);
    // The flag picks the marker: false is the start bar, true the stop bar. A bar beyond the limit
    // is clamped, not refused.
    model.placeMarker(false, 3);
    model.placeMarker(true, 40000);
    EXPECT_EQ(model.stopBar(), ArrangementModel::maxMarkerBar);
    EXPECT_TRUE(model.rename(5, "  Verse  "));
    EXPECT_EQ(model.name(5), "Verse");
    EXPECT_FALSE(model.rename(5, "Verse")) << "the same name again makes no step";
    EXPECT_FALSE(model.rename(128, "x"));
    // A name that is too long is cut to 120 characters and still counts as a change.
    EXPECT_TRUE(model.rename(6, juce::String::repeatedString("n", 130)));
    EXPECT_EQ(model.name(6).length(), 120);
    EXPECT_EQ(model.namesText(), R"({"A06": "Verse", "A07": ")" + juce::String::repeatedString("n", 120) + "\"}");

    // One cue, two markers and two names make five; the two renames that returned false added
    // none.
    const auto steps = model.undoSteps();
    EXPECT_EQ(steps, 5u);
    // Steps come back newest first: these two take away both names and leave the markers, and the
    // next two take away the stop and the start marker. The cue's step remains.
    model.undo();
    model.undo();
    EXPECT_EQ(model.namesText(), "{}");
    EXPECT_EQ(model.stopBar(), ArrangementModel::maxMarkerBar);
    model.undo();
    model.undo();
    EXPECT_EQ(model.startBar(), 0);
    EXPECT_EQ(model.stopBar(), 0);
    EXPECT_EQ(model.cues().count, 1u);

    model.setMarkerBar(true, 9);
    EXPECT_EQ(model.undoSteps(), 1u) << "a marker shown during a drag records nothing";
    // The cue's step is dropped too, so an undo can't bring back cues from before the replacement.
    model.replaceCues({});
    EXPECT_EQ(model.undoSteps(), 0u) << "cues changed elsewhere start a fresh history";
}

TEST(ArrangementModel, NamesComeOnlyFromAStrictJsonObject)
{
    ArrangementModel model;
    // A02 is slot 1 and B02 is 16 + 1 = 17. A key that names no slot is skipped without losing the
    // others.
    model.readNames(R"({"A02": "Two", "B02": "Eighteen", "Z99": "ignored"})");
    EXPECT_EQ(model.name(1), "Two");
    EXPECT_EQ(model.name(17), "Eighteen");
    EXPECT_EQ(model.namesText(), R"({"A02": "Two", "B02": "Eighteen"})");
    // The first text follows a good read, so the empty result shows that a failed read clears the
    // old names. A repeated key rejects the whole object, so neither value is taken.
    for (const char* text : {"not json", "[\"A01\"]", R"({"A01": "a", "A01": "b"})", ""})
    {
        model.readNames(text);
        EXPECT_EQ(model.namesText(), "{}") << text;
    }
}

TEST(ArrangementModel, ADraggedCueIsComparedAtItsPendingPosition)
{
    Arrangement cues;
    cues.cues[0] = {0.0, 1};
    cues.cues[1] = {8.0, 2};
    cues.count = 2;
    // withCueAt returns a changed copy; the original keeps its cue at 8.0, which is why the two
    // differ.
    const auto moved = withCueAt(cues, 1, 16.0);
    EXPECT_EQ(moved.cues[1].position, 16.0);
    EXPECT_FALSE(sameCues(cues, moved));
    EXPECT_TRUE(sameCues(cues, withCueAt(cues, 5, 16.0))) << "an index outside the cues changes nothing";
    EXPECT_TRUE(sameCues(cues, withCueAt(cues, std::nullopt, 16.0)));
    // Equal positions are not enough: a different program makes the cues differ.
    auto otherSlot = cues;
    otherSlot.cues[0].program = 3;
    EXPECT_FALSE(sameCues(cues, otherSlot));
    auto stale = cues;
    stale.cues[5] = {99.0, 9}; // beyond the count: not part of the arrangement
    EXPECT_TRUE(sameCues(cues, stale));
}

} // namespace kestrova::tamberlin::test::arrangement_model_test
