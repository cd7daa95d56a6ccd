#include "tools/GuiSession.h"

#include "tools/FrameworkInternals.h"
#include "tools/PluginReport.h"

#include QUILLMARCH_JUCE_LINUX_EVENT_LOOP

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string_view>
#include <vector>

namespace quillmarch::host
{
namespace
{
// The process's processor time, and how often its threads have waited for something and been
// woken: at idle a window's cost is mostly those wake-ups, whose price depends on the machine.
struct ProcessUsage
{
    double cpuSeconds = 0.0;
    long wakeUps = 0;
};

ProcessUsage processUsage()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time)
    { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1.0e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nvcsw};
}

// Whether a descriptor is a connection to the X server (a local socket under .X11-unix).
bool isXConnection(int fd)
{
    sockaddr_un peer{};
    socklen_t size = sizeof(peer);
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sun_family != AF_UNIX)
        return false;
    // An abstract socket's name starts with a zero byte.
    const auto* name = peer.sun_path[0] == '\0' ? peer.sun_path + 1 : peer.sun_path;
    return std::string_view(name, strnlen(name, sizeof(peer.sun_path) - 1)).find(".X11-unix/") !=
           std::string_view::npos;
}

// Runs the callbacks of the message loop's connections to the X server (the host's and the
// plug-in's). Every round trip on such a connection (the framework makes many while it opens,
// shows or moves a window) reads the events that have arrived by then into Xlib's own queue,
// where poll sees no data for them: they would wait there until the server sent something else,
// and an embedded window that such an event was to map would stay unmapped. Each callback
// returns at once when no event waits. Message thread.
void dispatchQueuedWindowEvents()
{
    static std::vector<int> registered;
    static std::vector<int> connections;
    auto now = juce::LinuxEventLoopInternal::getRegisteredFds();
    if (now != registered)
    {
        registered = std::move(now);
        connections.clear();
        for (const auto fd : registered)
            if (isXConnection(fd))
                connections.push_back(fd);
    }
    for (const auto fd : connections)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(fd);
}

// Handles the messages and window events that come within the next milliseconds. The thread
// sleeps on the message loop's file descriptors until one is ready or the time is up, where the
// framework's timed dispatch loop would look every millisecond, and then calls the callbacks of
// the descriptors that the wait found ready, where the framework's dispatch would ask them all
// again.
void dispatchMessagesFor(double milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    std::vector<pollfd> watched;
    for (;;)
    {
        const auto left = end - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0.0)
            return;
        dispatchQueuedWindowEvents();
        watched.clear();
        for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            watched.push_back({fd, POLLIN, 0});
        if (poll(watched.data(), static_cast<nfds_t>(watched.size()), static_cast<int>(std::ceil(left))) <= 0)
            continue;
        for (const auto& descriptor : watched)
            if (descriptor.revents != 0)
                juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(descriptor.fd);
    }
}

std::string fixed(double value, int decimals)
{
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(decimals);
    text << value;
    return text.str();
}
} // namespace

// The window that holds the editor: a plain top-level window at the top-left of the screen, as
// large as the editor. The editor's size decides; a resize asks the editor, which asks the plug-in.
class GuiSession::EditorWindow : public juce::Component
{
public:
    explicit EditorWindow(juce::AudioProcessorEditor* created) : editor(created)
    {
        setOpaque(true);
        addAndMakeVisible(*editor);
        setBounds(0, 0, editor->getWidth(), editor->getHeight());
        addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible(true);
    }

    // The editor goes first, so the plug-in takes its window out of this one while it exists.
    ~EditorWindow() override
    {
        editor.reset();
        removeFromDesktop();
    }

    juce::AudioProcessorEditor& content() { return *editor; }

    // Asks the editor for a size; the editor may keep to its limits.
    void requestSize(int width, int height)
    {
        editor->setSize(width, height);
        followEditor();
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

    void childBoundsChanged(juce::Component* child) override
    {
        if (child == editor.get())
            followEditor();
    }

private:
    void followEditor()
    {
        if (getWidth() != editor->getWidth() || getHeight() != editor->getHeight())
            setSize(editor->getWidth(), editor->getHeight());
        editor->setTopLeftPosition(0, 0);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

GuiSession::GuiSession(HostSession& hostSession, DesktopInput& desktopInput) : session(hostSession), input(desktopInput)
{
    pluginDesktop = std::make_unique<PluginDesktop>(session.bundle(),
                                                    [this](unsigned long window) { return input.windowArea(window); });
    openEditor();
    session.setFreeRunning(true);
}

GuiSession::~GuiSession()
{
    editorWindow.reset();
    session.setFreeRunning(false);
}

GuiSession::EditorWindow& GuiSession::window()
{
    if (editorWindow == nullptr)
        throw std::runtime_error("The editor window is closed.");
    return *editorWindow;
}

void GuiSession::execute(const std::vector<UiCommand>& commands)
{
    for (const auto& command : commands)
    {
        if (const auto* transport = std::get_if<Command>(&command.action))
        {
            session.executeOne(*transport);
            continue;
        }
        std::ostringstream echo;
        echo << "[" << command.line << "] " << command.text;
        session.print(echo.str());
        try
        {
            perform(command);
        }
        catch (const ScriptError&)
        {
            throw;
        }
        catch (const std::exception& failure)
        {
            throw ScriptError(command.line, failure.what());
        }
    }
}

void GuiSession::waitUntil(const std::function<bool()>& condition, double seconds, const std::string& what,
                           bool withStates)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            throw std::runtime_error(what + " within " + formatNumber(seconds) + " s." +
                                     (withStates ? " The controls then:\n" + pluginDesktop->states() : ""));
        dispatchMessagesFor(5.0);
    }
}

void GuiSession::openEditor()
{
    if (editorWindow != nullptr)
        throw std::runtime_error("The editor window is open already.");
    auto& plugin = session.plugin();
    if (!plugin.hasEditor())
        throw std::runtime_error("The plug-in has no editor.");
    auto* editor = plugin.createEditorIfNeeded();
    if (editor == nullptr)
        throw std::runtime_error("The plug-in made no editor.");
    editorWindow = std::make_unique<EditorWindow>(editor);
    // Keys go where the pointer is, as under a window manager whose focus follows the mouse; a
    // closed window's focus would otherwise leave the keyboard with nowhere to go.
    input.focusFollowsPointer();
    // The plug-in's own window shows once it is attached to the host's and the X server maps it.
    waitUntil(
        [this]
        {
            for (auto* window : pluginDesktop->windows())
                if (window->isVisible() && pluginDesktop->showing(*window))
                {
                    const auto bounds = pluginDesktop->screenBounds(*window);
                    const auto native = pluginDesktop->nativeWindow(*window);
                    if (!bounds.isEmpty() && native != 0 && input.windowAt(bounds.getCentre()) == native)
                        return true;
                }
            return false;
        },
        defaultWaitSeconds, "The editor did not show");
    printWindowSize("opened the editor window");
}

void GuiSession::closeEditor()
{
    if (editorWindow == nullptr)
        throw std::runtime_error("The editor window is closed already.");
    editorWindow.reset();
    session.print("closed the editor window");
}

void GuiSession::printWindowSize(const char* what)
{
    auto& shown = window();
    session.print(std::string(what) + ": " + std::to_string(shown.getWidth()) + " x " +
                  std::to_string(shown.getHeight()));
}

FoundControl GuiSession::waitForControl(const std::string& title, double seconds)
{
    std::optional<FoundControl> found;
    waitUntil(
        [&]
        {
            found = pluginDesktop->find(juce::String(title));
            return found.has_value();
        },
        seconds, "No control titled \"" + title + "\" showed", true);
    return *found;
}

// Until the control's window is the one the X server shows at the point, input would miss it.
void GuiSession::waitForInput(const FoundControl& control, juce::Point<int> point)
{
    waitUntil(
        [&]
        {
            const auto native = pluginDesktop->nativeWindow(*control.component);
            return native != 0 && input.windowAt(point) == native;
        },
        defaultWaitSeconds,
        "The window of the control is not on the screen at " + std::to_string(point.x) + " " + std::to_string(point.y));
}

void GuiSession::click(const ui::Click& request)
{
    // A click waits, as a user's would, until the control is enabled (a choice made just before
    // may still be on its way through the plug-in's message queue) and has stayed where it is
    // for a little longer than the plug-in's refresh takes to lay the window out anew.
    constexpr double steadyMs = 150.0;
    auto control = waitForControl(request.title, defaultWaitSeconds);
    auto since = juce::Time::getMillisecondCounterHiRes();
    waitUntil(
        [&]
        {
            const auto found = pluginDesktop->find(juce::String(request.title));
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (!found)
                return false;
            if (found->component != control.component || found->screenBounds != control.screenBounds)
            {
                control = *found;
                since = now;
            }
            return control.component->isEnabled() && now - since >= steadyMs;
        },
        defaultWaitSeconds, "The control titled \"" + request.title + "\" stayed disabled or kept moving", true);
    const auto fromEdge = [](int offset, int size) { return offset < 0 ? size + offset : offset; };
    const auto point = request.at
                           ? pluginDesktop->screenPoint(*control.component,
                                                        {fromEdge(request.at->first, control.component->getWidth()),
                                                         fromEdge(request.at->second, control.component->getHeight())})
                           : control.screenBounds.getCentre();
    waitForInput(control, point);
    input.moveTo(point);
    const auto button = request.right ? DesktopInput::Button::right : DesktopInput::Button::left;
    if (request.control)
        input.hold("Control_L", true);
    // Each click is sent once the plug-in has taken the one before, as a person's second click
    // comes after the first has landed: sent at once, it can reach the X server while a
    // click-to-focus window manager still holds the pointer for the first. A window manager that
    // moves the focus on a click may also keep the click from the window now and then; a click
    // the plug-in has not taken within a second is sent again, as a person would click again.
    const auto pressesBefore = pluginDesktop->mouseButtonPresses();
    for (int index = 0; index < request.count; ++index)
    {
        const auto taken = [&]
        { return pluginDesktop->mouseButtonPresses() > pressesBefore + index && !pluginDesktop->mouseButtonDown(); };
        for (int attempt = 0;; ++attempt)
        {
            input.press(button, true);
            input.press(button, false);
            const auto until = juce::Time::getMillisecondCounterHiRes() + 1000.0;
            while (!taken() && juce::Time::getMillisecondCounterHiRes() < until)
                dispatchMessagesFor(5.0);
            if (taken())
                break;
            if (attempt == 2)
                throw std::runtime_error("The plug-in did not take click " + std::to_string(index + 1) + " on \"" +
                                         request.title + "\" within three tries.");
            session.print("the click on \"" + request.title + "\" did not reach the plug-in; clicked again");
        }
    }
    if (request.control)
        input.hold("Control_L", false);
    waitForRelease();
    waitForPostedMessages();
    std::ostringstream text;
    text << (request.count == 2 ? "double-clicked" : "clicked") << " \"" << request.title << "\" at " << point.x << " "
         << point.y;
    session.print(text.str());
}

// Until the plug-in has handled the button's release it takes the button to be down; a window
// closed before then would leave it so, and it would take no more clicks.
void GuiSession::waitForRelease()
{
    waitUntil([this] { return !pluginDesktop->mouseButtonDown(); }, defaultWaitSeconds,
              "The plug-in did not take the mouse button's release");
}

// What the plug-in did with a click may come from a message it posted meanwhile (a box opens its
// menu so): the next action waits for it, as a user's hand waits to see what the click did.
void GuiSession::waitForPostedMessages()
{
    // The plug-in may run its messages on a thread of its own (a plug-in whose host gives it no
    // message loop starts one), so the mark is read across threads.
    auto handled = std::make_shared<std::atomic<bool>>(false);
    if (!pluginDesktop->post([handled] { *handled = true; }))
        throw std::runtime_error("The plug-in's message queue is gone.");
    waitUntil([&] { return handled->load(); }, defaultWaitSeconds, "The plug-in did not handle its messages");
}

void GuiSession::drag(const ui::Drag& request)
{
    const auto control = waitForControl(request.title, defaultWaitSeconds);
    const auto start = control.screenBounds.getCentre();
    waitForInput(control, start);
    input.moveTo(start);
    input.press(DesktopInput::Button::left, true);
    // The plug-in sees the pointer move in steps, with its events handled between them.
    constexpr int steps = 8;
    for (int step = 1; step <= steps; ++step)
    {
        input.moveTo(start + juce::Point<int>(request.dx * step / steps, request.dy * step / steps));
        dispatchMessagesFor(5.0);
    }
    input.press(DesktopInput::Button::left, false);
    waitForRelease();
    waitForPostedMessages();
    std::ostringstream text;
    text << "dragged \"" << request.title << "\" from " << start.x << " " << start.y << " by " << request.dx << " "
         << request.dy;
    session.print(text.str());
}

void GuiSession::chooseMenuItem(const ui::ChooseMenuItem& request)
{
    // The framework's menus take no mouse-up within their first quarter of a second (it belongs
    // to the click that opened them); a user's hand is never that quick, nor is this one.
    constexpr double menuSettleMs = 300.0;
    std::optional<FoundControl> item;
    const juce::Component* menu = nullptr;
    double menuSeen = 0.0;
    waitUntil(
        [&]
        {
            item = pluginDesktop->menuItem(juce::String(request.text));
            if (!item)
                return false;
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (item->component->getParentComponent() != menu)
            {
                menu = item->component->getParentComponent();
                menuSeen = now;
            }
            const auto native = pluginDesktop->nativeWindow(*item->component);
            return native != 0 && input.windowAt(item->screenBounds.getCentre()) == native &&
                   now - menuSeen >= menuSettleMs;
        },
        request.seconds, "No open menu showed an item \"" + request.text + "\"", true);
    // The menu follows the pointer and the button from its own timer: the pointer rests on the
    // item and the button stays down a moment, as a hand's does, so the menu sees the press.
    constexpr double holdMs = 100.0;
    const auto point = item->screenBounds.getCentre();
    input.moveTo(point);
    dispatchMessagesFor(holdMs);
    input.press(DesktopInput::Button::left, true);
    dispatchMessagesFor(holdMs);
    input.press(DesktopInput::Button::left, false);
    waitUntil([this] { return !pluginDesktop->menuOpen(); }, request.seconds,
              "The menu stayed open after \"" + request.text + "\" was chosen", true);
    waitForPostedMessages();
    session.print("chose \"" + request.text + "\" from the menu");
}

// Before a picture the plug-in handles what is waiting for it: the messages posted so far (a
// click's consequences) and the window events and messages that are ready now, until none is.
// What it then paints on its own time is not waited for.
void GuiSession::settle()
{
    waitForPostedMessages();
    constexpr int mostRounds = 1000;
    std::vector<pollfd> watched;
    for (int round = 0; round < mostRounds; ++round)
    {
        dispatchQueuedWindowEvents();
        watched.clear();
        for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            watched.push_back({fd, POLLIN, 0});
        if (poll(watched.data(), static_cast<nfds_t>(watched.size()), 0) <= 0)
            return;
        for (const auto& descriptor : watched)
            if (descriptor.revents != 0)
                juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(descriptor.fd);
    }
}

// The plug-in's top-level window that the host's editor window holds (not a menu of it).
juce::Component& GuiSession::pluginWindow()
{
    auto* host = window().getPeer();
    const auto hostWindow = host == nullptr ? 0ul : reinterpret_cast<unsigned long>(host->getNativeHandle());
    for (auto* candidate : pluginDesktop->windows())
    {
        const auto native = pluginDesktop->nativeWindow(*candidate);
        if (!pluginDesktop->isMenu(*candidate) && candidate->isVisible() && native != 0 && hostWindow != 0 &&
            input.isWithin(native, hostWindow))
            return *candidate;
    }
    throw std::runtime_error("The plug-in's window is not in the editor window.");
}

void GuiSession::snapshot(const std::string& file)
{
    settle();
    auto& painted = pluginWindow();
    const auto area = input.windowArea(pluginDesktop->nativeWindow(painted));
    // The window's pixels per unit of its component: the display's scale and the content's.
    const auto scale = painted.getWidth() > 0 && !area.isEmpty()
                           ? static_cast<float>(area.getWidth()) / static_cast<float>(painted.getWidth())
                           : 1.0f;
    const auto image = pluginDesktop->paint(painted, scale);
    const auto target = writePicture(image, file);
    session.print("wrote a picture of the plug-in's window as it paints it, " + std::to_string(image.getWidth()) +
                  " x " + std::to_string(image.getHeight()) + ", to " + target.getFullPathName().toStdString());
}

void GuiSession::screenshot(const std::string& file)
{
    settle();
    auto* peer = window().getPeer();
    const auto area = peer == nullptr ? juce::Rectangle<int>()
                                      : input.windowArea(reinterpret_cast<unsigned long>(peer->getNativeHandle()));
    if (area.isEmpty())
        throw std::runtime_error("The editor window is not on the screen.");
    const auto image = input.capture(area);
    const auto target = writePicture(image, file);
    session.print("wrote a picture of the screen over the window, " + std::to_string(image.getWidth()) + " x " +
                  std::to_string(image.getHeight()) + ", to " + target.getFullPathName().toStdString());
}

juce::File GuiSession::writePicture(const juce::Image& image, const std::string& file)
{
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(file));
    target.deleteFile();
    juce::FileOutputStream stream(target);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream(image, stream))
        throw std::runtime_error("The picture could not be written to " + target.getFullPathName().toStdString() + ".");
    return target;
}

void GuiSession::measureCpu(double seconds)
{
    const auto before = processUsage();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    dispatchMessagesFor(seconds * 1000.0);
    const auto wall = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    const auto after = processUsage();
    const auto used = after.cpuSeconds - before.cpuSeconds;
    const auto wakeUps = static_cast<double>(after.wakeUps - before.wakeUps) / wall;
    session.print("cpu: " + fixed(100.0 * used / wall, 2) + "% of one core over " + fixed(wall, 1) + " s (" +
                  fixed(used, 3) + " s of processor time, " + fixed(wakeUps, 0) + " wake-ups a second)");
}

void GuiSession::perform(const UiCommand& command)
{
    std::visit(
        [&](const auto& action)
        {
            using A = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<A, Command>)
                session.executeOne(action);
            else if constexpr (std::is_same_v<A, ui::Click>)
                click(action);
            else if constexpr (std::is_same_v<A, ui::Drag>)
                drag(action);
            else if constexpr (std::is_same_v<A, ui::Type>)
            {
                input.type(juce::String(action.text));
                session.print("typed \"" + action.text + "\"");
            }
            else if constexpr (std::is_same_v<A, ui::Key>)
            {
                input.key(juce::String(action.name), action.shift, action.control, action.alt);
                session.print("pressed " + action.name);
            }
            else if constexpr (std::is_same_v<A, ui::ChooseMenuItem>)
                chooseMenuItem(action);
            else if constexpr (std::is_same_v<A, ui::Wait>)
            {
                if (action.text)
                {
                    waitUntil(
                        [&]
                        {
                            const auto found = pluginDesktop->find(juce::String(action.title));
                            return found && pluginDesktop->text(*found->component) == action.text;
                        },
                        action.seconds,
                        "The control titled \"" + action.title + "\" did not show \"" + *action.text + "\"", true);
                    session.print("shows: \"" + action.title + "\" \"" + *action.text + "\"");
                    return;
                }
                if (action.focused)
                {
                    // The plug-in's focus alone is not enough: until the X server sends the keys to
                    // the control's window (a window manager hands the focus on a moment after a
                    // click), what is typed goes elsewhere.
                    waitUntil(
                        [&]
                        {
                            const auto found = pluginDesktop->find(juce::String(action.title));
                            const auto* focus = pluginDesktop->focusedControl();
                            return found && focus != nullptr &&
                                   (focus == found->component || found->component->isParentOf(focus)) &&
                                   input.inputFocus() == pluginDesktop->nativeWindow(*found->component);
                        },
                        action.seconds, "The control titled \"" + action.title + "\" did not get the keyboard focus",
                        true);
                    session.print("focused: \"" + action.title + "\"");
                    return;
                }
                if (action.shown)
                    waitForControl(action.title, action.seconds);
                else
                    waitUntil([&] { return !pluginDesktop->find(juce::String(action.title)).has_value(); },
                              action.seconds, "A control titled \"" + action.title + "\" still showed");
                session.print(std::string(action.shown ? "shown: \"" : "gone: \"") + action.title + "\"");
            }
            else if constexpr (std::is_same_v<A, ui::WaitMenu>)
            {
                waitUntil([&] { return pluginDesktop->menuOpen() == action.open; }, action.seconds,
                          action.open ? "No menu opened" : "The menu did not close");
                session.print(action.open ? "a menu is open" : "no menu is open");
            }
            else if constexpr (std::is_same_v<A, ui::Snapshot>)
                snapshot(action.file);
            else if constexpr (std::is_same_v<A, ui::Screenshot>)
                screenshot(action.file);
            else if constexpr (std::is_same_v<A, ui::OpenEditor>)
                openEditor();
            else if constexpr (std::is_same_v<A, ui::CloseEditor>)
                closeEditor();
            else if constexpr (std::is_same_v<A, ui::ReopenEditor>)
            {
                for (int index = 0; index < action.times; ++index)
                {
                    closeEditor();
                    openEditor();
                }
            }
            else if constexpr (std::is_same_v<A, ui::Resize>)
            {
                window().requestSize(action.width, action.height);
                printWindowSize("resized the window");
            }
            else if constexpr (std::is_same_v<A, ui::Scale>)
            {
                window().content().setScaleFactor(static_cast<float>(action.factor));
                printWindowSize(("scaled the window by " + formatNumber(action.factor)).c_str());
            }
            else if constexpr (std::is_same_v<A, ui::Pause>)
            {
                dispatchMessagesFor(action.seconds * 1000.0);
                session.print("paused for " + formatNumber(action.seconds) + " s");
            }
            else if constexpr (std::is_same_v<A, ui::MeasureCpu>)
                measureCpu(action.seconds);
            else if constexpr (std::is_same_v<A, ui::Controls>)
            {
                auto text = pluginDesktop->describe();
                if (!text.empty() && text.back() == '\n')
                    text.pop_back();
                session.print(text);
            }
            else if constexpr (std::is_same_v<A, ui::Release>)
                session.releaseResources();
        },
        command.action);
}

} // namespace quillmarch::host
