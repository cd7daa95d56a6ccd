// Every text editor of the master window, its lane editors and its dialogs takes its text through
// the filter that makes it well-formed: the fields are TextFields, and the editors the framework
// makes for the sliders' text boxes carry the filter.

#include "ui/look/TextField.h"
#include "tests/ui/master/MasterWindowRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrova::tamberlin::test::text_field_test
{
namespace
{
constexpr int rytmProfile = 0, tr808Profile = 5, bspDrumProfile = 11;

template <typename Type> void collect(juce::Component& component, std::vector<Type*>& found)
{
    if (auto* match = dynamic_cast<Type*>(&component))
        found.push_back(match);
    for (auto* child : component.getChildren())
        collect(*child, found);
}

juce::String pathOf(juce::Component& component)
{
    juce::String path;
    for (auto* at = &component; at != nullptr; at = at->getParentComponent())
        path = (at->getTitle().isNotEmpty() ? at->getTitle() : at->getName()) + "/" + path;
    return path;
}
} // namespace

TEST(TextFieldsDesktop, EveryEditorOfTheMasterWindowFiltersItsText)
{
    MasterWindowRig rig;
    for (const int profile : {rytmProfile, tr808Profile, bspDrumProfile})
        rig.master().addSingleLane(profile);
    auto& window = rig.open();
    // A slider's box opens its editor with the keyboard focus, which only a showing window takes.
    window.addToDesktop(0);
    window.setVisible(true);
    for (int lane = 0; lane < 3; ++lane)
        window.selectLane(lane); // builds each lane's editor, with its views
    window.openSupport();
    ASSERT_NE(window.supportWindow(), nullptr);

    std::vector<juce::TextEditor*> editors;
    collect(window, editors);
    EXPECT_GE(editors.size(), 8u);
    for (auto* editor : editors)
        EXPECT_NE(dynamic_cast<ui::TextField*>(editor), nullptr) << pathOf(*editor).toStdString();

    std::vector<juce::Slider*> sliders;
    collect(window, sliders);
    int editable = 0;
    for (auto* slider : sliders)
        for (auto* child : slider->isShowing() ? slider->getChildren() : juce::Array<juce::Component*>())
            if (auto* box = dynamic_cast<juce::Label*>(child); box != nullptr && box->isEditable())
            {
                ++editable;
                box->showEditor();
                auto* editor = box->getCurrentTextEditor();
                ASSERT_NE(editor, nullptr) << pathOf(*slider).toStdString();
                EXPECT_EQ(editor->getInputFilter(), &ui::WellFormedInput::instance()) << pathOf(*slider).toStdString();
                box->hideEditor(true);
            }
    EXPECT_GT(editable, 0) << "the cue lead and the lane parameters have text boxes";
    window.supportWindow()->closeButtonPressed();
    window.removeFromDesktop();
}

} // namespace kestrova::tamberlin::test::text_field_test
