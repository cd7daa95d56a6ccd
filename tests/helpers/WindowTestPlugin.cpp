// A small VST3 plug-in for the headless host's GUI mode: an editor with a few titled controls
// and a pop-up menu. Each control shows what was done to it in the accessible title of a
// label, which the host can read, and a press also sends a MIDI message, which the host prints.

#include "ui/look/DragAutoRepeat.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace kestrova::tamberlin::test
{
namespace
{
// The editor keeps a reference to the processor, whose class comes later, so the editor's
// functions that use it are defined after both classes are complete.
class WindowTestProcessor;

// A plain area that reports double-clicks and pop-up-menu clicks on it.
class Pad : public juce::Component
{
public:
    // Must be set before a click can arrive, since calling an empty std::function throws; the
    // editor sets it in its constructor.
    std::function<void(juce::String)> onEvent;

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkslategrey); }

    void mouseDown(const juce::MouseEvent& event) override
    {
        // Coordinates are relative to the pad. With the pad at 10, 90, a pop-up click at 60, 120
        // in the editor reads "Pop-up click at 50 30". An ordinary press reports nothing here.
        if (event.mods.isPopupMenu())
            onEvent("Pop-up click at " + juce::String(event.x) + " " + juce::String(event.y));
    }

    void mouseDoubleClick(const juce::MouseEvent& event) override
    {
        onEvent("Double-click at " + juce::String(event.x) + " " + juce::String(event.y));
    }
};

class WindowTestEditor : public juce::AudioProcessorEditor
{
public:
    explicit WindowTestEditor(WindowTestProcessor& owner);
    ~WindowTestEditor() override;

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;

private:
    void showResult(const juce::String& text);
    // The test menu under target; its dismissal is shown as dismissed.
    void showMenu(juce::Component& target, const juce::String& dismissed);

    // The same object the base class holds, kept under its own type so that name and press calls
    // need no cast.
    WindowTestProcessor& plugin;
    juce::TextButton pressButton{"Press"};
    juce::TextEditor nameField;
    juce::TextButton menuButton{"Menu"};
    juce::TextButton postedMenuButton{"Later"};
    Pad pad;
    // Both labels carry their state in the title alone; their visible text stays empty.
    juce::Label result;
    juce::Label typed;
    int keyToggles = 0;
    // Counts for this editor alone, while the processor's total lives on. After three presses, a
    // reopened editor shows "Pressed 1" for the next press, but the controller value sent is 4.
    int presses = 0;
};

// Joins the editor and the audio thread through two separate paths: the name is guarded by a
// mutex, and presses go through an atomic counter so that processBlock never waits for that mutex.
class WindowTestProcessor : public juce::AudioProcessor
{
public:
    WindowTestProcessor()
        : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    using juce::AudioProcessor::processBlock;

    void prepareToPlay(double, int) override {}
    void releaseResources() override {}

    // Audio thread.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        buffer.clear();
        // Incoming events are dropped, so the output holds nothing but the press message.
        midi.clear();
        // The exchange takes the waiting presses and resets the count in one step, so a press
        // arriving meanwhile is kept for the next block. Presses between two blocks share one
        // message: a total of 4 with 3 waiting sends controller 20 on channel 1 with value 7. The
        // value stops at 127 while the total goes on.
        if (const auto count = pendingPresses.exchange(0); count > 0)
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 20, juce::jlimit(0, 127, pressTotal += count)), 0);
    }

    // The caller takes ownership of the editor.
    juce::AudioProcessorEditor* createEditor() override { return new WindowTestEditor(*this); }
    bool hasEditor() const override { return true; }
    const juce::String getName() const override { return "Quillmarch Window Test"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& data) override
    {
        const std::lock_guard<std::mutex> held(lock);
        // The state is the bare UTF-8 bytes of the name, without a terminator or header, so an
        // empty name gives an empty block.
        data.replaceAll(name.toRawUTF8(), name.getNumBytesAsUTF8());
    }

    void setStateInformation(const void* data, int size) override
    {
        const std::lock_guard<std::mutex> held(lock);
        // The size bounds the read because the saved bytes have no terminator. An editor reads the
        // name when it is built, so the restored name shows in editors opened afterwards.
        name = juce::String::fromUTF8(static_cast<const char*>(data), size);
    }

    juce::String currentName()
    {
        const std::lock_guard<std::mutex> held(lock);
        return name;
    }

    void setName(const juce::String& text)
    {
        const std::lock_guard<std::mutex> held(lock);
        name = text;
    }

    void press() { ++pendingPresses; }

private:
    std::mutex lock;
    juce::String name;
    std::atomic<int> pendingPresses{0};
    // Touched by processBlock alone, so it needs no atomic.
    int pressTotal = 0;
};

WindowTestEditor::WindowTestEditor(WindowTestProcessor& owner) : juce::AudioProcessorEditor(owner), plugin(owner)
{
    pressButton.setTitle("Count presses");
    pressButton.onClick = [this]
    {
        plugin.press();
        showResult("Pressed " + juce::String(++presses));
    };
    nameField.setTitle("Name field");
    nameField.setText(plugin.currentName(), juce::dontSendNotification);
    nameField.onTextChange = [this]
    {
        plugin.setName(nameField.getText());
        typed.setTitle("Name: " + nameField.getText());
    };
    // Filling the field above sends no notification, so the first title is set by hand. The name
    // "Bass" gives "Name: Bass".
    typed.setTitle("Name: " + plugin.currentName());
    menuButton.setTitle("Open test menu");
    menuButton.onClick = [this] { showMenu(menuButton, "Menu dismissed"); };
    // Opens the menu from a message it posts, as the framework's combo box opens its own.
    postedMenuButton.setTitle("Open posted menu");
    postedMenuButton.onClick = [this]
    {
        // The menu opens after the click handler has returned. The editor can be closed before the
        // message runs, and the weak pointer is then null and nothing opens.
        juce::MessageManager::callAsync(
            [editor = juce::Component::SafePointer<WindowTestEditor>(this)]
            {
                if (editor != nullptr)
                    editor->showMenu(editor->postedMenuButton, "Posted menu dismissed");
            });
    };
    pad.setTitle("Test pad");
    pad.onEvent = [this](juce::String text) { showResult(text); };
    result.setTitle("Nothing done");
    for (auto* control : std::initializer_list<juce::Component*>{&pressButton, &nameField, &menuButton,
                                                                 &postedMenuButton, &pad, &result, &typed})
        addAndMakeVisible(*control);
    // Lets the editor take the focus itself, so that the shortcut in keyPressed works when no
    // child control has it.
    setWantsKeyboardFocus(true);
    setResizable(true, false);
    setResizeLimits(300, 200, 800, 600);
    // Triggers resized(), which places the controls.
    setSize(420, 300);
}

// As the plug-in's own windows do, the editor ends the drag auto-repeat a click into its text
// field may have left running.
WindowTestEditor::~WindowTestEditor()
{
    // Done in the destructor's body, while the child controls still exist.
    ui::endDragAutoRepeat(*this);
}

void WindowTestEditor::showMenu(juce::Component& target, const juce::String& dismissed)
{
    juce::PopupMenu menu;
    // Item numbers start at 1 because the callback receives 0 for a dismissed menu.
    menu.addItem(1, "First");
    menu.addItem(2, "Second");
    menu.addItem(3, "Not now", false);
    juce::Component::SafePointer<WindowTestEditor> editor(this);
    // Returns at once; the callback may run after the editor is gone, hence the weak pointer and
    // the copied text. Choosing "Second" shows "Chose item 2".
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(target),
                       [editor, dismissed](int chosen)
                       {
                           if (editor != nullptr)
                               editor->showResult(chosen == 0 ? dismissed : "Chose item " + juce::String(chosen));
                       });
}

void WindowTestEditor::showResult(const juce::String& text)
{
    result.setTitle(text);
}

void WindowTestEditor::resized()
{
    // Positions are fixed whatever the size, so clicks can be aimed by coordinates. The furthest
    // edges, 410 and 190, fit the initial 420 by 300.
    pressButton.setBounds(10, 10, 120, 30);
    menuButton.setBounds(140, 10, 120, 30);
    postedMenuButton.setBounds(270, 10, 120, 30);
    nameField.setBounds(10, 50, 250, 26);
    pad.setBounds(10, 90, 200, 100);
    result.setBounds(220, 90, 190, 24);
    typed.setBounds(220, 120, 190, 24);
}

bool WindowTestEditor::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // The key code is accepted in either letter case. Returning true consumes the key; other keys
    // are passed on.
    if (mods.isCommandDown() && mods.isAltDown() && (key.getKeyCode() == 'L' || key.getKeyCode() == 'l'))
    {
        showResult("Toggled " + juce::String(++keyToggles));
        return true;
    }
    return false;
}
} // namespace
} // namespace kestrova::tamberlin::test

// The framework's plug-in wrapper calls this by its global name, so it stands outside the
// namespaces. The caller owns the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new kestrova::tamberlin::test::WindowTestProcessor();
}
