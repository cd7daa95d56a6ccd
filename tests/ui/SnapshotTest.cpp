// The screenshot harness: a component laid out at a size and written as a PNG, and the views the
// screenshot command pictures, checked by their bounds and state.

#include "tests/support/ArrangerPreview.h"
#include "tests/support/BspEditorPictures.h"
#include "tests/support/ComponentSnapshot.h"
#include "tests/support/LookSampler.h"
#include "tests/support/TemporaryFolder.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::snapshot_test
{
namespace
{
// Owns one temporary directory for the length of a test. The destructor removes it with all its
// contents, so a failed ASSERT, which returns from the test early, still leaves nothing behind.
struct Folder
{
    Folder() { folder.createDirectory(); }
    ~Folder() { folder.deleteRecursively(); }
    juce::File folder = kestrova::tamberlin::test::uniqueTemporaryFolder("quillmarch-snapshots");
};
} // namespace

TEST(ComponentSnapshot, LaysOutPaintsAndWritesAPng)
{
    Folder temporary;
    juce::Label label({}, "Lane 1");
    label.setColour(juce::Label::backgroundColourId, ui::accentColour);
    // The folder "nested" does not exist yet, since Folder creates only the outer directory. The
    // snapshot call has to make it before it can write.
    const auto file = temporary.folder.getChildFile("nested/label.png");
    const auto image = createComponentSnapshot(label, 120, 30, file);
    // The label was given no bounds above, so these can only come from the snapshot call.
    EXPECT_EQ(label.getBounds(), juce::Rectangle<int>(0, 0, 120, 30));
    EXPECT_EQ(image.getWidth(), 120);
    EXPECT_EQ(image.getHeight(), 30);

    const auto read = juce::ImageFileFormat::loadFrom(file);
    ASSERT_TRUE(read.isValid());
    EXPECT_EQ(read.getWidth(), 120);
    EXPECT_EQ(read.getHeight(), 30);
    // A point near the corner misses the vertically centred text and shows plain background. PNG
    // is lossless, so the colour can be compared exactly.
    EXPECT_EQ(read.getPixelAt(2, 2), ui::accentColour);

    // A juce::FileOutputStream starts at the end of an existing file. A writer that did not clear
    // the file first would leave the old picture in front, and the width would still read 120.
    createComponentSnapshot(label, 60, 20, file);
    EXPECT_EQ(juce::ImageFileFormat::loadFrom(file).getWidth(), 60) << "an existing picture is replaced";

    // A regular file stands where the picture's parent directory would have to be, so the write
    // cannot succeed and must throw rather than fail silently.
    const auto blocked = temporary.folder.getChildFile("plain-file");
    blocked.replaceWithText("x");
    EXPECT_THROW(createComponentSnapshot(label, 10, 10, blocked.getChildFile("label.png")), std::runtime_error);
}

TEST(ComponentSnapshot, TheSamplerShowsEveryPartApart)
{
    LookSampler sampler;
    sampler.setSize(LookSampler::defaultWidth, LookSampler::defaultHeight);
    const juce::Rectangle<int> parts[] = {sampler.assetsArea(),       sampler.paletteArea(),      sampler.fontsArea(),
                                          sampler.button.getBounds(), sampler.slider.getBounds(), sampler.eventsArea(),
                                          sampler.hintArea()};
    for (size_t i = 0; i < std::size(parts); ++i)
    {
        // This has to hold for the overlap check to mean anything: an empty rectangle intersects
        // nothing and would pass it.
        EXPECT_FALSE(parts[i].isEmpty()) << i;
        EXPECT_TRUE(sampler.getLocalBounds().contains(parts[i])) << i;
        // Starting at i + 1 compares each pair once, 21 pairs for the seven parts.
        for (size_t j = i + 1; j < std::size(parts); ++j)
            EXPECT_FALSE(parts[i].intersects(parts[j])) << i << " and " << j;
    }
    EXPECT_EQ(sampler.valueFont().getTypefaceName(), "JetBrains Mono");
    EXPECT_EQ(sampler.button.getLookAndFeel().getTextButtonFont(sampler.button, 34).getTypefaceName(), "Space Grotesk");
}

TEST(ComponentSnapshot, TheArrangerScenesDrawTheArrangersOwnTimeline)
{
    ArrangerPreview selected(ArrangerPreview::Scene::selected);
    const auto& model = selected.arranger;
    ASSERT_EQ(model.cues().count, 6u);
    // The selection is a zero-based index, so 2 is the third of the six cues.
    EXPECT_EQ(model.selection(), std::optional<std::size_t>(2));
    EXPECT_EQ(model.nameEditor.getText(), "Chorus");
    EXPECT_EQ(model.getBounds(), juce::Rectangle<int>(0, 0, ArrangerView::defaultWidth, ArrangerView::defaultHeight));

    // The box is worked out from the view's own scale and lane, so the sampled pixel follows a
    // change of layout.
    const auto scale = model.scaleOver(model.laneArea());
    const auto lane = model.timelineLane();
    const auto box = ui::cueBox(scale, lane, 2);
    const auto image = selected.createComponentSnapshot(selected.getLocalBounds());
    // The left edge at half height lies on the outline. The box is in the arranger's coordinates,
    // which match the picture's because the arranger sits at 0, 0, as checked above.
    EXPECT_EQ(image.getPixelAt(box.getX(), box.getCentreY()), ui::accentColour) << "the selected cue's outline";

    ArrangerPreview dragging(ArrangerPreview::Scene::dragging);
    // The lines below dereference this optional, so the test must stop here when no drag is under
    // way.
    ASSERT_TRUE(dragging.arranger.currentCueDrag().has_value());
    EXPECT_TRUE(dragging.arranger.currentCueDrag()->moved);
    EXPECT_EQ(dragging.arranger.statusLabel.getText(), "Move B01 to bar 7 - release to place");
}

TEST(ComponentSnapshot, TheBspEditorPicturesShowTheirScenes)
{
    using Scene = BspEditorPicture::Scene;
    BspEditorPicture drum(Scene::drumBeat);
    EXPECT_TRUE(drum.owner.editor.drumGrid.isVisible());
    EXPECT_EQ(drum.owner.editor.selectionLabel.getText(), "DRUM / Drum 4 | Step 7");
    EXPECT_EQ(drum.owner.editor.statusLabel.getText(), "Local edits");

    BspEditorPicture box(Scene::boxSelection);
    EXPECT_TRUE(box.owner.editor.pianoRoll.isBoxSelecting());
    EXPECT_EQ(box.owner.editor.pianoRoll.selection(), (std::set<int>{4, 5, 6, 7}));
    EXPECT_EQ(box.owner.editor.pianoRoll.laneHeight(), 110);

    BspEditorPicture transpose(Scene::transpose);
    // Stays false when the roll has no call-out, so the test fails for a missing one as well as
    // for one that reaches past the roll.
    bool open = false;
    for (auto* child : transpose.owner.editor.pianoRoll.getChildren())
        if (auto* callOut = dynamic_cast<juce::CallOutBox*>(child))
            open = transpose.owner.editor.pianoRoll.getLocalBounds().contains(callOut->getBounds());
    EXPECT_TRUE(open) << "the call-out lies inside the roll";

    BspEditorPicture refusal(Scene::refusal);
    EXPECT_EQ(refusal.owner.editor.statusLabel.getText(), "Not enough steps to paste here. Select an earlier step.");
}

} // namespace kestrova::tamberlin::test::snapshot_test
