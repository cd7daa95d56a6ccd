// Every interactive control of the arranger, the step grid, the cue strip, the lower editor's
// controls and the checklist carries the accessible title a screen reader announces.

#include "tests/support/TestSeams.h"
#include "ui/lane/ExternalSettingsChecklist.h"
#include "ui/views/ArrangerView.h"
#include "ui/views/CuePropertiesStrip.h"
#include "ui/views/DetailViewControls.h"
#include "ui/views/PatternEditorView.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <typeinfo>

namespace kestrova::tamberlin::test::view_accessibility_test
{
namespace
{
bool interactive(juce::Component& c)
{
    return dynamic_cast<juce::Button*>(&c) != nullptr || dynamic_cast<juce::ComboBox*>(&c) != nullptr ||
           dynamic_cast<juce::TextEditor*>(&c) != nullptr || dynamic_cast<juce::Slider*>(&c) != nullptr;
}

// The accessible titles of the interactive controls under a component (itself included); fails
// the test for any control without one.
std::set<juce::String> titlesUnder(juce::Component& root)
{
    std::set<juce::String> titles;
    std::function<void(juce::Component&)> walk = [&](juce::Component& c)
    {
        if (interactive(c))
        {
            auto* handler = c.getAccessibilityHandler();
            EXPECT_NE(handler, nullptr) << c.getName();
            // The component's own title; a button without one is announced by its text. (The
            // framework's combo box announces its selected item, so its title is read here.)
            const auto title = c.getTitle().isNotEmpty() ? c.getTitle()
                               : handler != nullptr      ? handler->getTitle()
                                                         : juce::String();
            EXPECT_TRUE(title.isNotEmpty())
                << "a control of " << root.getName() << " has no title: " << typeid(c).name();
            titles.insert(title);
        }
        for (auto* child : c.getChildren())
            walk(*child);
    };
    walk(root);
    return titles;
}

void expectTitles(juce::Component& root, std::initializer_list<const char*> wanted)
{
    // The framework gives accessibility handlers only to components in a window.
    root.addToDesktop(0);
    const auto titles = titlesUnder(root);
    root.removeFromDesktop();
    for (const auto* title : wanted)
        EXPECT_EQ(titles.count(title), 1u) << root.getName() << ": " << title;
}
} // namespace

TEST(ViewAccessibility, EveryControlHasItsTitle)
{
    TestServices seams;
    ArrangerView arranger(seams.services);
    arranger.setSize(ArrangerView::defaultWidth, ArrangerView::defaultHeight);
    expectTitles(arranger, {"Timeline actions", "Rytm pattern slot", "Bar number", "Pattern name", "Set Stop cue",
                            "Remove Stop cue", "Set Start Rytm cue", "Remove Start Rytm cue", "Add REST cue", "Add cue",
                            "Update cue", "Remove cue", "Edit pattern draft"});

    PatternEditorView grid;
    grid.setSize(PatternEditorView::defaultWidth, PatternEditorView::defaultHeight);
    expectTitles(grid, {"Rytm pattern slot", "Step page", "Accent", "CB step 1, off", "BD step 16, off"});
    EXPECT_EQ(grid.selectionLabel.getTitle(), "Selected step");

    CuePropertiesStrip strip;
    strip.setSize(1040, 36);
    expectTitles(strip, {"Selected cue bar", "Selected cue pattern", "Selected cue name"});

    DetailViewToggle toggle;
    DetailViewClose close;
    LiveTransportButton play(true), stop(false);
    expectTitles(toggle, {"Toggle lane details"});
    expectTitles(close, {"Close lane details"});
    expectTitles(play, {"Play Ableton"});
    expectTitles(stop, {"Stop Ableton"});

    ExternalSettingsChecklist checklist;
    checklist.setSize(640, 420);
    const auto list = externalChecklist({});
    checklist.setItems(list.key, list.items);
    expectTitles(checklist, {});
}

} // namespace kestrova::tamberlin::test::view_accessibility_test
