/*
 * Drives a graphical program from outside through an X connection of its own, sending synthetic
 * mouse and keyboard input and reading back window positions, focus and screen pixels. The
 * constructor opens the connection that the methods share through one display pointer, and the
 * destructor closes it. Input calls queue X test requests and end in a flush, so the server has
 * processed them when the call returns, though the receiving program may not yet have handled the
 * events. Text typing breaks a string into single key strokes, and the key stroke method works out
 * the modifiers. Failures that a caller must act on are thrown as std::runtime_error, while
 * protocol errors are printed and passed over.
 */
#include "tools/DesktopInput.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace quillmarch::host
{

namespace
{
// A host owns the process's X error handler, and the framework installs one only in a
// stand-alone application: without this one, Xlib's default ends the process on any protocol
// error, such as a plug-in naming a window that has just gone. It reports the error and goes on.
int reportAndContinue(Display*, XErrorEvent* event)
{
    std::fprintf(stderr, "X protocol error %d of request %d on resource 0x%lx ignored\n",
                 static_cast<int>(event->error_code), static_cast<int>(event->request_code), event->resourceid);
    // Xlib ignores the value an error handler returns; returning at all is what lets the process
    // go on.
    return 0;
}

// Where one channel of a screen pixel lies: its mask, the mask's lowest bit and the channel's
// largest value; found once for a whole picture.
struct ChannelLayout
{
    unsigned long mask = 0;
    int shift = 0;
    // Starts at one, not zero, so that a division by it is defined even for a layout without a
    // mask.
    unsigned long maximum = 1;
};

ChannelLayout layoutOf(unsigned long mask)
{
    ChannelLayout layout;
    layout.mask = mask;
    if (mask == 0)
        return layout;
    // Ends because the mask has at least one bit set. The mask 0xff00 gives a shift of 8 and a
    // maximum of 255; 0xf800 gives 11 and 31.
    while (((mask >> layout.shift) & 1u) == 0)
        ++layout.shift;
    layout.maximum = mask >> layout.shift;
    return layout;
}

// The channel of a pixel, scaled to eight bits.
std::uint8_t channelOf(unsigned long pixel, const ChannelLayout& layout)
{
    if (layout.mask == 0)
        return 0;
    // Multiplies before dividing, since integer division first would lose nearly everything. With
    // the mask 0xf800 a channel value of 31 becomes 31 * 255 / 31 = 255, and 16 becomes 4080 / 31
    // = 131, rounded down.
    return static_cast<std::uint8_t>(((pixel & layout.mask) >> layout.shift) * 255u / layout.maximum);
}
} // namespace

// Defined here and only declared in the header, which keeps the Xlib headers and their macros away
// from code that includes it.
struct DesktopInput::Connection
{
    Display* display = nullptr;
};

DesktopInput::DesktopInput() : connection(std::make_unique<Connection>())
{
    // Xlib has one error handler for the whole process, so this one also serves connections opened
    // by other code.
    XSetErrorHandler(reportAndContinue);
    // A null name makes Xlib take the display from the DISPLAY environment variable.
    connection->display = XOpenDisplay(nullptr);
    if (connection->display == nullptr)
        throw std::runtime_error("The GUI mode needs a display (run it under xvfb-run -a).");
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(connection->display, &eventBase, &errorBase, &major, &minor))
    {
        // A constructor that throws gets no destructor call, so the connection has to be closed
        // here.
        XCloseDisplay(connection->display);
        throw std::runtime_error("The display has no X test extension for synthetic input.");
    }
    // The last argument of XInternAtom, False, makes the server create an atom that does not exist
    // yet. Atoms belong to the server and not to a connection, so other clients find them too.
    for (const auto* name : {"WM_PROTOCOLS",
                             "WM_TAKE_FOCUS",
                             "WM_DELETE_WINDOW",
                             "WM_CHANGE_STATE",
                             "WM_STATE",
                             "_NET_WM_PING",
                             "_NET_WM_WINDOW_TYPE",
                             "_NET_WM_WINDOW_TYPE_NORMAL",
                             "_NET_WM_WINDOW_TYPE_COMBO",
                             "_NET_WM_STATE",
                             "_NET_WM_STATE_HIDDEN",
                             "_NET_WM_STATE_SKIP_TASKBAR",
                             "_NET_WM_STATE_ABOVE",
                             "_NET_WM_PID",
                             "_NET_WM_NAME",
                             "_NET_WM_ICON",
                             "_NET_WM_WINDOW_OPACITY",
                             "_NET_FRAME_EXTENTS",
                             "_NET_ACTIVE_WINDOW",
                             "_MOTIF_WM_HINTS",
                             "_XEMBED",
                             "_XEMBED_INFO",
                             "XdndAware",
                             "XdndEnter",
                             "XdndLeave",
                             "XdndPosition",
                             "XdndStatus",
                             "XdndDrop",
                             "XdndFinished",
                             "XdndSelection",
                             "XdndTypeList",
                             "XdndActionList",
                             "XdndActionDescription",
                             "XdndActionCopy",
                             "XdndActionPrivate",
                             "UTF8_STRING",
                             "CLIPBOARD",
                             "TARGETS"})
        XInternAtom(connection->display, name, False);
    XSync(connection->display, False);
}

DesktopInput::~DesktopInput()
{
    XCloseDisplay(connection->display);
}

void DesktopInput::flush()
{
    // Waits for a round trip, where XFlush would only send the requests. False keeps the events
    // already in this connection's queue.
    XSync(connection->display, False);
}

void DesktopInput::moveTo(juce::Point<int> position)
{
    // The position is relative to the root window of the default screen. The last argument is a
    // delay in milliseconds, and CurrentTime is zero, so the event goes out at once.
    XTestFakeMotionEvent(connection->display, DefaultScreen(connection->display), position.x, position.y, CurrentTime);
    flush();
}

void DesktopInput::press(Button button, bool down)
{
    // The enum's values are X's button numbers and pass straight through. A click or a wheel notch
    // takes two calls, one with down true and one with down false.
    XTestFakeButtonEvent(connection->display, static_cast<unsigned>(button), down ? True : False, CurrentTime);
    flush();
}

void DesktopInput::wake(unsigned long window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = XInternAtom(connection->display, "QUILLMARCH_WAKE", False);
    event.xclient.format = 32;
    // With an empty event mask the server sends the event to the client that created the window,
    // whatever events that client has selected.
    XSendEvent(connection->display, static_cast<Window>(window), False, NoEventMask, &event);
    flush();
}

void DesktopInput::key(const juce::String& name, bool shift, bool control, bool alt)
{
    const auto symbol = XStringToKeysym(name.toRawUTF8());
    if (symbol == NoSymbol)
        throw std::runtime_error("There is no key named \"" + name.toStdString() + "\".");
    // A known symbol may still be missing from the current keyboard mapping; the key code is then
    // zero.
    const auto code = XKeysymToKeycode(connection->display, symbol);
    if (code == 0)
        throw std::runtime_error("The keyboard has no key for \"" + name.toStdString() + "\".");
    // A symbol that the key gives only when shifted (an upper-case letter, "!") needs Shift.
    const bool needsShift = XkbKeycodeToKeysym(connection->display, code, 0, 0) != symbol &&
                            XkbKeycodeToKeysym(connection->display, code, 0, 1) == symbol;
    const auto modifier = [&](KeySym modifierSymbol, bool down)
    {
        XTestFakeKeyEvent(connection->display, XKeysymToKeycode(connection->display, modifierSymbol),
                          down ? True : False, CurrentTime);
    };
    // On a US layout the key for "A" gives "a" plain and "A" shifted, so key("A") presses Shift
    // even though the caller did not ask for it.
    const bool withShift = shift || needsShift;
    if (control)
        modifier(XK_Control_L, true);
    if (alt)
        modifier(XK_Alt_L, true);
    if (withShift)
        modifier(XK_Shift_L, true);
    // The modifiers must be down before the key and up after it, as the receiver reads their state
    // from the key event. They are released in the reverse order of pressing.
    XTestFakeKeyEvent(connection->display, code, True, CurrentTime);
    XTestFakeKeyEvent(connection->display, code, False, CurrentTime);
    if (withShift)
        modifier(XK_Shift_L, false);
    if (alt)
        modifier(XK_Alt_L, false);
    if (control)
        modifier(XK_Control_L, false);
    flush();
}

void DesktopInput::hold(const juce::String& name, bool down)
{
    const auto symbol = XStringToKeysym(name.toRawUTF8());
    // An unknown name and a symbol without a key both end as code zero and share one error.
    const KeyCode code = symbol == NoSymbol ? KeyCode{0} : XKeysymToKeycode(connection->display, symbol);
    if (code == 0)
        throw std::runtime_error("The keyboard has no key named \"" + name.toStdString() + "\".");
    // Adds no Shift of its own, unlike key(). The key stays down for the whole display until a
    // second call with down false, as GuiSession::click does with Control_L around its clicks.
    XTestFakeKeyEvent(connection->display, code, down ? True : False, CurrentTime);
    flush();
}

void DesktopInput::type(const juce::String& text)
{
    // Each character is sent before the next is looked at, so when one is refused, those before it
    // have already been typed.
    for (const auto character : text)
    {
        if (character == '\n')
            key("Return");
        else if (character == ' ')
            key("space");
        else if (character > ' ' && character < 127)
        {
            // X names the punctuation keys by word; the Latin-1 code of a character is its key symbol.
            const auto* name = XKeysymToString(static_cast<KeySym>(character));
            if (name == nullptr)
                throw std::runtime_error("The character '" + juce::String::charToString(character).toStdString() +
                                         "' cannot be typed.");
            // "!" is code 33, which X names "exclam"; key() turns the name back into the symbol
            // and adds Shift where the layout needs it.
            key(name);
        }
        else
            throw std::runtime_error("Only printable ASCII characters can be typed.");
    }
}

void DesktopInput::focusFollowsPointer()
{
    XSetInputFocus(connection->display, PointerRoot, RevertToPointerRoot, CurrentTime);
    flush();
}

unsigned long DesktopInput::inputFocus()
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(connection->display, &focus, &revert);
    // PointerRoot is a mode and not a window, so it is reported as zero, just as None is. After
    // focusFollowsPointer() the result is therefore zero until some client sets the focus to a
    // window.
    return focus == PointerRoot ? 0ul : static_cast<unsigned long>(focus);
}

juce::Rectangle<int> DesktopInput::windowArea(unsigned long window)
{
    auto* display = connection->display;
    XWindowAttributes attributes{};
    // IsViewable also requires that the window's ancestors are mapped, so a mapped window inside a
    // hidden one gives an empty area.
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return {};
    int x = 0, y = 0;
    Window child = None;
    // The position in the attributes is relative to the parent, so the window's own origin is
    // translated to the root instead.
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return {};
    return {x, y, attributes.width, attributes.height};
}

unsigned long DesktopInput::windowAt(juce::Point<int> position)
{
    auto* display = connection->display;
    const auto root = DefaultRootWindow(display);
    Window current = root;
    for (;;)
    {
        int x = 0, y = 0;
        Window child = None;
        // Each round goes one level down, to the mapped child of the current window that contains
        // the point. The search ends at a window with no such child, or where the translation
        // fails.
        if (!XTranslateCoordinates(display, root, current, position.x, position.y, &x, &y, &child) || child == None)
            return current;
        current = child;
    }
}

bool DesktopInput::isWithin(unsigned long window, unsigned long ancestor)
{
    auto* display = connection->display;
    for (Window current = window; current != None;)
    {
        if (current == ancestor)
            return true;
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, current, &root, &parent, &children, &count))
            return false;
        // Xlib allocates the list of children, which is not needed here but has to be freed in
        // each round.
        if (children != nullptr)
            XFree(children);
        // The climb stops below the root, so the root matches only when it is the window asked
        // about.
        current = parent == root ? None : parent;
    }
    return false;
}

juce::Image DesktopInput::capture(juce::Rectangle<int> area)
{
    auto* display = connection->display;
    const auto root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    // XGetImage fails for an area that reaches beyond the screen, so the area is clipped first.
    // The picture can thus be smaller than the area asked for.
    area = area.getIntersection({0, 0, attributes.width, attributes.height});
    if (area.isEmpty())
        throw std::runtime_error("The window lies outside the screen.");
    // Reading the root window gives what the screen shows there, including other windows that
    // overlap the area.
    auto* picture = XGetImage(display, root, area.getX(), area.getY(), static_cast<unsigned>(area.getWidth()),
                              static_cast<unsigned>(area.getHeight()), AllPlanes, ZPixmap);
    if (picture == nullptr)
        throw std::runtime_error("The screen could not be read.");
    // The image is not cleared, because the loops below write each of its pixels.
    juce::Image image(juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    const auto red = layoutOf(picture->red_mask), green = layoutOf(picture->green_mask),
               blue = layoutOf(picture->blue_mask);
    // Eight bits a channel, as a 24-bit screen has them, are the pixel's bytes as they are.
    const bool bytes = red.maximum == 255 && green.maximum == 255 && blue.maximum == 255;
    // Thirty-two bits a pixel in the host's own byte order, as an X server on this machine
    // sends them, are read in place; any other layout goes through Xlib's reader.
    const bool inPlace =
        picture->bits_per_pixel == 32 && picture->byte_order == LSBFirst && !juce::ByteOrder::isBigEndian();
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < area.getHeight(); ++y)
    {
        // A row may end in padding, so rows are found by bytes_per_line and not by width times
        // pixel size.
        const auto* source = reinterpret_cast<const unsigned char*>(picture->data) +
                             static_cast<std::ptrdiff_t>(y) * picture->bytes_per_line;
        auto* out = pixels.getLinePointer(y);
        for (int x = 0; x < area.getWidth(); ++x, out += pixels.pixelStride)
        {
            unsigned long pixel = 0;
            if (inPlace)
            {
                std::uint32_t word = 0;
                // Copying the bytes avoids reading a 32-bit value through a pointer of another
                // type or alignment.
                std::memcpy(&word, source + static_cast<std::ptrdiff_t>(x) * 4, sizeof word);
                pixel = word;
            }
            else
                pixel = XGetPixel(picture, x, y);
            if (bytes)
            {
                // The cast keeps the low eight bits and so drops the channels above. For pixel
                // 0x112233 with a green shift of 8, the shifted value 0x1122 becomes 0x22.
                out[juce::PixelRGB::indexR] = static_cast<std::uint8_t>(pixel >> red.shift);
                out[juce::PixelRGB::indexG] = static_cast<std::uint8_t>(pixel >> green.shift);
                out[juce::PixelRGB::indexB] = static_cast<std::uint8_t>(pixel >> blue.shift);
            }
            else
            {
                out[juce::PixelRGB::indexR] = channelOf(pixel, red);
                out[juce::PixelRGB::indexG] = channelOf(pixel, green);
                out[juce::PixelRGB::indexB] = channelOf(pixel, blue);
            }
        }
    }
    // Frees the pixel data along with the structure; the returned image has its own copy.
    XDestroyImage(picture);
    return image;
}

} // namespace quillmarch::host
