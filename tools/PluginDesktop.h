#pragma once

// The plug-in's windows as the plug-in sees them. A VST3 bundle carries its own build of the
// framework, with a desktop of its own that the host's build cannot see: the host's desktop
// knows only the host's windows. The bundle's symbol table leads to the functions of the
// plug-in's build, and the host calls those on the plug-in's components. While an editor is
// attached, the plug-in's message thread is the host's (the plug-in runs its events through the
// host's run loop), so every function here is for the message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmarch::host
{

// One control as the host found it: the component and where its centre is on the screen.
struct FoundControl
{
    juce::Component* component = nullptr;
    juce::Rectangle<int> screenBounds; // physical pixels of the X screen
};

// Nothing here makes the plug-in talk to the X server: a round trip on the plug-in's connection
// reads the events waiting on it into the connection's queue, where the plug-in's event loop,
// woken only by data on the socket, would leave them until something else arrives. Where the
// plug-in's windows are on the screen is asked on the host's own connection instead.
class PluginDesktop
{
public:
    // The screen area of an X window, in physical pixels, asked on a connection of the host's.
    using WindowArea = std::function<juce::Rectangle<int>(unsigned long window)>;

    // Finds the loaded library of the bundle and the functions it needs in it; throws
    // std::runtime_error with a sentence when the library is not loaded or was stripped.
    PluginDesktop(const juce::File& bundle, WindowArea windowArea);

    // The plug-in's top-level windows (its embedded editor, menus, dialogs), front-most last.
    std::vector<juce::Component*> windows() const;

    // The first showing component whose accessible title is title (or, failing that, whose
    // component name is), searched window by window from the front-most one; its bounds are the
    // part of it that its parents leave in view (a viewport scrolled past it hides it).
    std::optional<FoundControl> find(const juce::String& title) const;

    // The open pop-up menu's enabled item whose text is text.
    std::optional<FoundControl> menuItem(const juce::String& text) const;

    // Whether a pop-up menu of the plug-in is open.
    bool menuOpen() const;

    // Whether the plug-in still takes a mouse button to be down: until it has handled the release
    // of a click, closing its window would leave it believing so, and it would take no more clicks.
    bool mouseButtonDown() const;

    // How many mouse button presses the plug-in has taken since it loaded.
    int mouseButtonPresses() const;

    // Posts a call into the plug-in's message queue: it runs on the message thread once the plug-in
    // has handled every message posted before it (a box opens its menu from such a message).
    // Returns false when the plug-in's message queue is gone.
    bool post(std::function<void()> call) const;

    // The accessible titles and names of every showing component, one a line, indented by depth.
    std::string describe() const;

    // What a failed wait needs to show: every showing titled control, one a line, with whether it
    // is enabled and, for a combo box, the item id it holds and the text it shows, for a text
    // field, a label or a slider the text it shows; then whether a menu is open and which
    // control has the plug-in's keyboard focus.
    std::string states() const;

    // The part of a component that its parents leave in view, on the screen.
    juce::Rectangle<int> visibleArea(const juce::Component& component) const;
    // Where a component is on the screen, in physical pixels (transforms are not followed).
    juce::Rectangle<int> screenBounds(const juce::Component& component) const;
    // A point of a component, in its own coordinates, on the screen in physical pixels.
    juce::Point<int> screenPoint(const juce::Component& component, juce::Point<int> local) const;
    // The control that has the plug-in's keyboard focus, or nullptr.
    const juce::Component* focusedControl() const { return *focusedComponent; }
    // The X window of the component's top-level window, or 0 while it has none.
    unsigned long nativeWindow(const juce::Component& component) const;
    // The component and all its parents are visible, and its window is on the desktop.
    bool showing(const juce::Component& component) const;

    // The text a control shows for editing: a text editor's text, a label's, or the text box of
    // a slider; nothing for any other control.
    std::optional<std::string> text(juce::Component& control) const;

    // Whether a top-level window of the plug-in is one of its pop-up menus.
    bool isMenu(const juce::Component& window) const;

    // The window painted by the plug-in's own framework, children and all, into an image of
    // scale pixels per unit, as the plug-in would paint it now; the screen plays no part.
    juce::Image paint(juce::Component& window, float scale) const;

private:
    using GetInstance = juce::Desktop& (*)();
    using GetNumComponents = int (*)(const juce::Desktop*);
    using GetClickCounter = int (*)(const juce::Desktop*);
    using GetComponent = juce::Component* (*)(const juce::Desktop*, int);
    using GetPeer = juce::ComponentPeer* (*)(const juce::Component*);
    using GetModalCount = int (*)();
    // A message of the host's (its call and its deletion are the host's code) posted into the
    // plug-in's queue, as the framework's callAsync posts one.
    using PostMessage = bool (*)(juce::MessageManager::MessageBase*);
    // The image is made in the storage the first argument names, and ended by EndImage: an image
    // of the plug-in's is counted by the plug-in's framework, which must see it made and ended.
    // JUCE 8's takes the type of image to make, one of the plug-in's (made in storage of the host's
    // by MakeImageType, ended by EndImageType).
    using PaintInto = void (*)(void* image, juce::Component*, juce::Rectangle<int>, bool, float);
    using PaintIntoType = void (*)(void* image, juce::Component*, juce::Rectangle<int>, bool, float,
                                   const void* imageType);
    using MakeImageType = void (*)(void* imageType);
    using EndImageType = void (*)(void* imageType);
    using EndImage = void (*)(void* image);
    // A text of the plug-in's build is returned into memory that the caller provides, and only
    // the plug-in's own destructor may end it (see nameOf in the source).
    using GetText = void (*)(void* result, const void* textEditor);
    using EndText = void (*)(void* text);

    juce::Desktop& desktop() const;

    GetInstance getInstance = nullptr;
    WindowArea windowArea;
    GetNumComponents getNumComponents = nullptr;
    GetClickCounter getClickCounter = nullptr;
    GetComponent getComponent = nullptr;
    GetPeer getPeer = nullptr;
    const juce::ModifierKeys* currentModifiers = nullptr;
    GetModalCount getModalCount = nullptr; // absent from a bundle that never uses modal components
    PostMessage postMessage = nullptr;
    PaintInto paintInto = nullptr;
    PaintIntoType paintIntoType = nullptr;
    MakeImageType makeImageType = nullptr;
    EndImageType endImageType = nullptr;
    juce::Component* const* focusedComponent = nullptr;
    GetText getText = nullptr;
    EndText endText = nullptr;
    EndImage endImage = nullptr;
};

} // namespace quillmarch::host
