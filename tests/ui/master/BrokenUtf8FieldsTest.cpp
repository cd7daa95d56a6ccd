// Bytes that are not UTF-8 reaching the windows' text fields, set by the windows or pasted by the
// user from the system clipboard: every field holds well-formed text afterwards, each byte at
// which the bytes stopped being UTF-8 shown as one U+FFFD. The framework's text editor, given the
// bytes as they are, reads past the end of the string when it lays them out.

#include "tests/support/BrokenUtf8.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TestSeams.h"
#include "tools/DesktopInput.h"
#include "ui/copy/PatternCopyView.h"
#include "ui/help/HelpView.h"
#include "ui/help/SupportReportDialog.h"
#include "ui/lane/EditorControls.h"
#include "ui/look/BrandLookAndFeel.h"
#include "ui/views/ArrangerView.h"
#include "ui/views/CuePropertiesStrip.h"

#include "platform/Utf8Text.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test::broken_utf8_fields_test
{
namespace
{
// The help search box with "clip" typed and then the lone lead byte F3 of a four-byte sequence.
const std::string reproducer = "clip\xF3";

juce::String repaired(const std::string& bytes)
{
    const auto text = withReplacementCharacters(bytes);
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

// One text field of a view: how the window sets its text, and whether the user may paste.
struct Field
{
    const char* name;
    juce::Component& view;
    juce::TextEditor& editor;
    std::function<void(const juce::String& text)> set;
    bool editable;
};

// Every view that holds text fields, at its size in the windows, in the windows' look. Each field
// is set through its own type, as the views set them.
class FieldViews
{
public:
    explicit FieldViews(const ui::Services& seams)
        : services(seams), help(seams.clipboard), arranger(seams), configurations(look), playback(look),
          report("{}", seams.clipboard, seams.urls, juce::URL("https://example.invalid/support")),
          copyMessage("Nothing to copy.")
    {
        help.setSize(960, 620);
        strip.setBounds(0, 0, 1040, 36);
        strip.update(ArrangementCue{4.0, 2}, 0, 4.0, "Verse", 0); // the fields show with a cue
        arranger.setBounds(0, 0, 800, ArrangerView::defaultHeight);
        Arrangement song;
        song.cues[0] = {16.0, 2};
        song.count = 1;
        arranger.setArrangement(song);
        arranger.select(0); // the name field shows with a selected cue
        configurations.presetNameEditor.setSize(380, 32);
        configurations.setupNotesEditor.setSize(600, 130);
        playback.leadSlider.setSize(300, 32);
        report.setSize(SupportReportDialog::Panel::width, SupportReportDialog::Panel::height);
        copyMessage.setSize(720, 480);
    }

    template <typename Editor> static std::function<void(const juce::String&)> setter(Editor& editor)
    {
        return [&editor](const juce::String& text) { editor.setText(text, false); };
    }

    std::vector<Field> fields()
    {
        return {
            {"help search", help, help.searchBox, setter(help.searchBox), true},
            {"cue strip bar", strip, strip.barEditor, setter(strip.barEditor), true},
            {"cue strip name", strip, strip.nameEditor, setter(strip.nameEditor), true},
            {"arranger bar", arranger, arranger.barEditor, setter(arranger.barEditor), true},
            {"arranger name", arranger, arranger.nameEditor, setter(arranger.nameEditor), true},
            {"preset name", configurations.presetNameEditor, configurations.presetNameEditor,
             setter(configurations.presetNameEditor), true},
            {"setup notes", configurations.setupNotesEditor, configurations.setupNotesEditor,
             setter(configurations.setupNotesEditor), true},
            {"support report", report, report.reportText, setter(report.reportText), false},
            {"copy window preview", copyMessage, copyMessage.preview, setter(copyMessage.preview), false},
        };
    }

    const ui::Services& services;
    BrandLookAndFeel look;
    HelpView help;
    CuePropertiesStrip strip;
    ArrangerView arranger;
    ConfigurationControls configurations;
    PlaybackControls playback;
    SupportReportDialog::Panel report;
    PatternCopyView copyMessage;
};

// A window on the desktop that shows one view at a time, in the windows' look.
class Stage : public juce::Component
{
public:
    Stage()
    {
        setLookAndFeel(&look);
        setBounds(20, 20, 1100, 700);
        addToDesktop(0);
        setVisible(true);
    }

    ~Stage() override
    {
        removeAllChildren();
        setLookAndFeel(nullptr);
    }

    void show(juce::Component& view)
    {
        removeAllChildren();
        addAndMakeVisible(view);
        view.setTopLeftPosition(0, 0);
        // As a window does when it sets its look: the views' sliders make their text boxes anew.
        view.sendLookAndFeelChange();
    }

    // Other test processes never share this display, but the window still has to hold the X
    // focus for the keys to reach it.
    bool holdsFocus(juce::Component& target)
    {
        if (auto* peer = getPeer(); peer != nullptr && !peer->isFocused())
            peer->grabFocus();
        return target.hasKeyboardFocus(true);
    }

    BrandLookAndFeel look;
};

// Points at a component, gives it the keyboard focus and waits until it has it.
bool clickIntoFocus(quillmarch::host::DesktopInput& input, Stage& stage, juce::Component& target,
                    std::function<juce::Component*()> focused = nullptr)
{
    const auto mapped = [&]
    {
        auto* peer = stage.getPeer();
        return target.isShowing() && peer != nullptr &&
               !input.windowArea(reinterpret_cast<unsigned long>(peer->getNativeHandle())).isEmpty();
    };
    if (!pumpUntil(mapped))
        return false;
    // The keys go to the window through the X server; the field takes the focus as a click would
    // give it (a slider's text box opens its editor as a click does).
    input.moveTo(target.getScreenBounds().getCentre());
    if (auto* box = dynamic_cast<juce::Label*>(&target))
        box->showEditor();
    else
        target.grabKeyboardFocus();
    return pumpUntil(
        [&]
        {
            auto* owner = focused ? focused() : &target;
            if (owner != nullptr && !owner->hasKeyboardFocus(true))
                owner->grabKeyboardFocus();
            return owner != nullptr && stage.holdsFocus(*owner);
        });
}

juce::Label* textBoxOf(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}
} // namespace

TEST(BrokenUtf8Fields, SetTextOfEveryFieldIsMadeWellFormed)
{
    TestServices seams;
    FieldViews views(seams.services);
    std::vector<std::pair<std::string, std::string>> texts{{"the help search reproducer", reproducer}};
    for (const auto& shape : brokenUtf8Shapes())
        for (const auto& placed : placeBroken(shape, "Verse 2", 3))
            texts.emplace_back(placed.where, placed.text);

    for (const auto& field : views.fields())
        for (const auto& [where, bytes] : texts)
        {
            field.set(heldAsString(bytes));
            const auto shown = field.editor.getText();
            EXPECT_TRUE(isWellFormedUtf8(shown.toStdString())) << field.name << ": " << where;
            EXPECT_EQ(shown, repaired(bytes)) << field.name << ": " << where;
        }
}

TEST(BrokenUtf8Fields, WellFormedTextIsSetAsItIs)
{
    TestServices seams;
    FieldViews views(seams.services);
    const juce::String texts[] = {"", "17.25", juce::String::fromUTF8("Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9"),
                                  juce::String::fromUTF8("kept \xEF\xBF\xBD")};
    for (const auto& field : views.fields())
        for (const auto& text : texts)
        {
            field.set(text);
            EXPECT_EQ(field.editor.getText(), text) << field.name;
        }
}

// The user pastes what another program left on the system clipboard, with the keys and through
// the framework's own clipboard, into every field that takes text, and into a slider's text box.
TEST(BrokenUtf8FieldsDesktop, PastingFromTheSystemClipboardIsMadeWellFormed)
{
    quillmarch::host::DesktopInput input;
    input.focusFollowsPointer();
    ui::FrameworkServices framework;
    FieldViews views(framework.services());
    Stage stage;

    struct Paste
    {
        const char* what;
        bool shift;
        bool control;
        const char* key;
    };
    const Paste pastes[] = {{"Ctrl+V", false, true, "v"}, {"Shift+Insert", true, false, "Insert"}};
    const auto bytes = reproducer + " and " + "\xE2\x82" + " " + "\xED\xA0\x80";

    for (const auto& field : views.fields())
    {
        if (!field.editable)
            continue;
        stage.show(field.view);
        for (const auto& paste : pastes)
        {
            field.set("old text");
            ASSERT_TRUE(clickIntoFocus(input, stage, field.editor))
                << field.name << " at " << field.editor.getScreenBounds().toString() << " showing "
                << field.editor.isShowing() << " focused peer " << stage.getPeer()->isFocused();
            input.key("a", false, true); // select all, so the paste replaces it
            juce::SystemClipboard::copyTextToClipboard(heldAsString(bytes));
            input.key(paste.key, paste.shift, paste.control);
            EXPECT_TRUE(pumpUntil([&] { return field.editor.getText() != "old text"; }))
                << field.name << " " << paste.what;
            EXPECT_EQ(field.editor.getText(), repaired(bytes)) << field.name << " " << paste.what;
        }
        field.editor.giveAwayKeyboardFocus();
    }

    // The cue lead: the slider's text box opens the framework's editor on a click.
    stage.show(views.playback.leadSlider);
    auto* box = textBoxOf(views.playback.leadSlider);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(clickIntoFocus(input, stage, *box, [box] { return box->getCurrentTextEditor(); }));
    input.key("a", false, true);
    juce::SystemClipboard::copyTextToClipboard(heldAsString(reproducer));
    input.key("v", false, true);
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return editor->getText() != box->getText(); }));
    EXPECT_EQ(editor->getText(), repaired(reproducer));
    input.key("Escape");
}

// Every reader of the system clipboard seam gets well-formed text, whatever the other program put
// there.
TEST(BrokenUtf8FieldsDesktop, TheSystemClipboardSeamHandsOverWellFormedText)
{
    ui::JuceClipboard clipboard;
    std::vector<std::string> texts{reproducer, "plain text", "Caf\xC3\xA9"};
    for (const auto& shape : brokenUtf8Shapes())
        texts.push_back("[" + shape.bytes + "]");
    for (const auto& bytes : texts)
    {
        juce::SystemClipboard::copyTextToClipboard(heldAsString(bytes));
        std::optional<juce::String> read;
        clipboard.readText([&read](const juce::String& text) { read = text; });
        ASSERT_TRUE(pumpUntil([&] { return read.has_value(); })) << bytes;
        EXPECT_EQ(*read, repaired(bytes)) << bytes;
    }
}

// Pasting reads the window's clipboard seam, which may answer later; a field that is read-only
// asks it for nothing.
TEST(BrokenUtf8FieldsDesktop, PastingReadsTheWindowsClipboard)
{
    quillmarch::host::DesktopInput input;
    input.focusFollowsPointer();
    TestServices seams;
    FieldViews views(seams.services);
    Stage stage;

    const juce::Component* seamed[] = {&views.help.searchBox, &views.arranger.barEditor, &views.arranger.nameEditor};
    for (const auto& field : views.fields())
    {
        const bool usesTheSeam = std::find(std::begin(seamed), std::end(seamed), &field.editor) != std::end(seamed);
        if (!usesTheSeam && field.editable)
            continue;
        stage.show(field.view);
        field.set({});
        ASSERT_TRUE(clickIntoFocus(input, stage, field.editor)) << field.name;
        input.key("v", false, true);
        if (!field.editable)
        {
            pumpPostedMessages();
            EXPECT_EQ(seams.clipboard.pendingReads(), 0u) << field.name;
            continue;
        }
        ASSERT_TRUE(pumpUntil([&] { return seams.clipboard.pendingReads() == 1; })) << field.name;
        EXPECT_EQ(field.editor.getText(), "") << field.name << ": nothing until the clipboard answers";
        seams.clipboard.text = heldAsString(reproducer);
        seams.clipboard.deliverReads();
        EXPECT_EQ(field.editor.getText(), repaired(reproducer)) << field.name;
    }
}

} // namespace kestrova::tamberlin::test::broken_utf8_fields_test
