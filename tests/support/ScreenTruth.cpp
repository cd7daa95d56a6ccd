#include "tests/support/ScreenTruth.h"

#include "tests/support/MessageLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kestrova::tamberlin::test
{
namespace
{
// Differing pixels are gathered in cells of this size; touching cells make one area, cut to the
// pixels that differ in it.
constexpr int cell = 6;
// The rectangles a failure names; more are summed up by their bounds.
constexpr int namedAreas = 12;
// A glyph's antialiased edge comes out a step of a channel apart when a repaint's clip starts at
// another origin than a full paint's; anything the window forgot to repaint is far more apart.
constexpr int antialiasingSteps = 8;

// One row of a picture's colours as red, green and blue bytes, three a pixel, read through the
// row's pointer: as the picture's colour at each pixel gives them, unpremultiplied where the
// picture has an alpha channel.
void readRow(const juce::Image::BitmapData& data, int y, int width, std::vector<std::uint8_t>& row)
{
    row.resize(static_cast<std::size_t>(width) * 3);
    auto* out = row.data();
    const auto* line = data.getLinePointer(y);
    const auto stride = static_cast<std::ptrdiff_t>(data.pixelStride);
    const auto put = [&out](juce::Colour colour)
    {
        *out++ = colour.getRed();
        *out++ = colour.getGreen();
        *out++ = colour.getBlue();
    };
    switch (data.pixelFormat)
    {
    case juce::Image::RGB:
        for (int x = 0; x < width; ++x, line += stride, out += 3)
        {
            out[0] = line[juce::PixelRGB::indexR];
            out[1] = line[juce::PixelRGB::indexG];
            out[2] = line[juce::PixelRGB::indexB];
        }
        break;
    case juce::Image::ARGB:
        for (int x = 0; x < width; ++x, line += stride)
            if (line[juce::PixelARGB::indexA] == 0xff)
            {
                // Opaque: premultiplied and plain are the same bytes.
                *out++ = line[juce::PixelARGB::indexR];
                *out++ = line[juce::PixelARGB::indexG];
                *out++ = line[juce::PixelARGB::indexB];
            }
            else
                put(juce::Colour(reinterpret_cast<const juce::PixelARGB*>(line)->getUnpremultiplied()));
        break;
    case juce::Image::SingleChannel:
    case juce::Image::UnknownFormat:
        for (int x = 0; x < width; ++x)
            put(data.getPixelColour(x, y));
        break;
    }
}

juce::String rectangleText(juce::Rectangle<int> r)
{
    return "(" + juce::String(r.getX()) + ", " + juce::String(r.getY()) + ", " + juce::String(r.getWidth()) + " x " +
           juce::String(r.getHeight()) + ")";
}

// Writes a picture for whoever looks into a failure; where it went, or why it did not.
juce::String written(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat format;
    if (!stream.openedOk() || !format.writeImageToStream(image, stream))
        return "(not written)";
    return file.getFullPathName();
}
} // namespace

ScreenDifference differenceOf(const juce::Image& screen, const juce::Image& painted, float scale, int tolerance)
{
    ScreenDifference difference;
    const int width = std::min(screen.getWidth(), painted.getWidth());
    const int height = std::min(screen.getHeight(), painted.getHeight());
    const juce::Image::BitmapData a(screen, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b(painted, juce::Image::BitmapData::readOnly);

    // Each cell's differing pixels, in screen pixels, on a grid of cells.
    const int columns = (width + cell - 1) / cell;
    const int rows = (height + cell - 1) / cell;
    std::vector<juce::Rectangle<int>> hits(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    const auto hitAt = [&](int column, int row) -> juce::Rectangle<int>& {
        return hits[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                    static_cast<std::size_t>(column)];
    };
    // The pixels are read a row at a time; which cell a pixel falls in does not depend on the
    // order they are visited in. A pixel's difference is the largest of its channels'.
    std::vector<std::uint8_t> screenRow, paintedRow;
    for (int y = 0; y < height; ++y)
    {
        readRow(a, y, width, screenRow);
        readRow(b, y, width, paintedRow);
        const auto* s = screenRow.data();
        const auto* p = paintedRow.data();
        for (int x = 0; x < width; ++x, s += 3, p += 3)
        {
            int off = 0;
            for (int channel = 0; channel < 3; ++channel)
            {
                const int apart = s[channel] > p[channel] ? s[channel] - p[channel] : p[channel] - s[channel];
                off = apart > off ? apart : off;
            }
            if (off > tolerance)
            {
                ++difference.pixels;
                difference.largest = std::max(difference.largest, off);
                auto& hit = hitAt(x / cell, y / cell);
                hit = hit.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : hit.getUnion(juce::Rectangle<int>(x, y, 1, 1));
            }
        }
    }

    // Cells with differing pixels that touch, side or corner, gather into one area: the pixels of
    // one stale text or line come out as one rectangle, in time linear in the window's size even
    // when all of it differs.
    std::vector<bool> gathered(hits.size(), false);
    std::vector<std::pair<int, int>> pending;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
        {
            const auto index =
                static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column);
            if (gathered[index] || hits[index].isEmpty())
                continue;
            gathered[index] = true;
            juce::Rectangle<int> area = hits[index];
            pending.assign(1, {column, row});
            while (!pending.empty())
            {
                const auto [c, r] = pending.back();
                pending.pop_back();
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc)
                    {
                        const int nc = c + dc, nr = r + dr;
                        if (nc < 0 || nr < 0 || nc >= columns || nr >= rows)
                            continue;
                        const auto next = static_cast<std::size_t>(nr) * static_cast<std::size_t>(columns) +
                                          static_cast<std::size_t>(nc);
                        if (gathered[next] || hits[next].isEmpty())
                            continue;
                        gathered[next] = true;
                        area = area.getUnion(hits[next]);
                        pending.emplace_back(nc, nr);
                    }
            }
            // In window units.
            difference.areas.addWithoutMerging((area.toFloat() / scale).getSmallestIntegerContainer());
        }
    return difference;
}

ScreenTruth::ScreenTruth() = default;

juce::Rectangle<int> ScreenTruth::screenArea(juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr || !window.isShowing())
        throw std::runtime_error("The window is not showing on the desktop.");
    const auto area = real.input.windowArea(reinterpret_cast<unsigned long>(peer->getNativeHandle()));
    if (area.isEmpty())
        throw std::runtime_error("The X server does not show the window.");
    return area;
}

juce::Image ScreenTruth::screenPixels(juce::Component& window)
{
    return real.input.capture(screenArea(window));
}

juce::Image ScreenTruth::fullPaint(juce::Component& window)
{
    const auto area = screenArea(window);
    const auto scale = static_cast<float>(area.getWidth()) / static_cast<float>(std::max(window.getWidth(), 1));
    ++fullPaints;
    return window.createComponentSnapshot(window.getLocalBounds(), true, scale);
}

std::string ScreenTruth::staleAreas(juce::Component& window, int timeoutMs, Pointer pointer)
{
    if (pointer == Pointer::movedAway)
        pointerAway();
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    ScreenDifference difference;
    juce::Image screen, painted;
    float scale = 1.0f;
    for (;;)
    {
        // What the event loop paints at its next frames: only what the window asked for.
        pumpFor(40);
        const auto area = screenArea(window);
        scale = static_cast<float>(area.getWidth()) / static_cast<float>(std::max(window.getWidth(), 1));
        // Hover hints and menus are windows of their own over this one: the screen shows the
        // window alone once they are gone.
        bool covered = false;
        auto& windows = juce::Desktop::getInstance();
        for (int i = 0; i < windows.getNumComponents(); ++i)
            if (auto* other = windows.getComponent(i);
                other != &window && other->isShowing() && other->getScreenBounds().intersects(window.getScreenBounds()))
                covered = true;
        if (!covered)
        {
            screen = real.input.capture(area);
            painted = fullPaint(window);
            difference = differenceOf(screen, painted, scale, antialiasingSteps);
            if (difference.empty())
                return {};
        }
        if (juce::Time::getMillisecondCounterHiRes() > end)
            break;
    }
    if (screen.isNull())
        return "Another window covered the window for " + std::to_string(timeoutMs) + " ms.";

    juce::String text;
    text << difference.pixels << " screen pixels (channels off by up to " << difference.largest
         << ") show a stale picture of \"" << window.getName() << "\" in ";
    int named = 0;
    for (const auto& area : difference.areas)
    {
        if (named == namedAreas)
        {
            text << " and more, within " << rectangleText(difference.bounds());
            break;
        }
        text << (named++ == 0 ? "" : ", ") << rectangleText(area);
    }
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("screen-truth");
    folder.createDirectory();
    const auto stem =
        juce::String(juce::Time::currentTimeMillis()) + "-" + juce::String(juce::Random().nextInt(1000000));
    text << "; the screen: " << written(screen, folder.getChildFile(stem + "-screen.png"))
         << ", a full paint: " << written(painted, folder.getChildFile(stem + "-painted.png"));
    return text.toStdString();
}

void ScreenTruth::click(juce::Component& component, juce::Point<int> local, bool right)
{
    real.click(component, local, right ? RealInput::Button::right : RealInput::Button::left);
}

void ScreenTruth::doubleClick(juce::Component& component, juce::Point<int> local)
{
    real.doubleClick(component, local);
}

void ScreenTruth::wheel(juce::Component& component, juce::Point<int> local, bool down)
{
    using Button = quillmarch::host::DesktopInput::Button;
    const auto notch = down ? Button::wheelDown : Button::wheelUp;
    real.input.moveTo(RealInput::screenPoint(component, local));
    real.input.press(notch, true);
    real.input.press(notch, false);
}

void ScreenTruth::drag(juce::Component& component, juce::Point<int> from, juce::Point<int> to, int steps)
{
    real.drag(component, from, to, steps);
}

void ScreenTruth::pointerAway()
{
    // The bottom right corner of the test's screen, which no window of the tests reaches.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* main = displays.getPrimaryDisplay();
    const auto total = main != nullptr ? main->totalArea : juce::Rectangle<int>(0, 0, 1280, 1024);
    const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    real.input.moveTo((total.getBottomRight().toFloat() * scale).roundToInt() - juce::Point<int>(2, 2));
}

} // namespace kestrova::tamberlin::test
