/*
 * Works out the primary display's work area and the drag area. A lazily opened X connection, held
 * in a function-local static, reads the first four values of the root window's _NET_WORKAREA.
 * mainWorkArea scales these to logical pixels and clips them to the primary display; dragArea adds
 * every other display. setOverride replaces both results with fixed areas.
 */
#include "app/DesktopArea.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{
// While this holds a value, both queries return it without touching X or JUCE's displays.
std::optional<DesktopArea::Areas> overridden;

// One connection of our own, opened on first use and kept for the process.
class WorkAreaReader
{
public:
    ~WorkAreaReader()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    std::optional<juce::Rectangle<int>> read()
    {
        // triedOpen makes opening a one-time attempt: after a failed XOpenDisplay, later reads
        // return nothing without retrying.
        if (display == nullptr && ! triedOpen)
        {
            triedOpen = true;
            display = XOpenDisplay (nullptr);
            if (display != nullptr)
                workAreaAtom = XInternAtom (display, "_NET_WORKAREA", True);
        }
        if (display == nullptr || workAreaAtom == None)
            return std::nullopt;

        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        // Offset 0 and length 4, in 32-bit units: x, y, width and height of the first desktop.
        const int status = XGetWindowProperty (display, DefaultRootWindow (display), workAreaAtom, 0, 4, False,
                                               XA_CARDINAL, &type, &format, &count, &remaining, &data);
        std::optional<juce::Rectangle<int>> result;
        if (status == Success && type == XA_CARDINAL && format == 32 && count >= 4 && data != nullptr)
        {
            // Format-32 properties arrive as an array of long.
            const auto* v = reinterpret_cast<const long*> (data);
            result = juce::Rectangle<int> ((int) v[0], (int) v[1], (int) v[2], (int) v[3]);
        }
        // Freed whenever Xlib returned data, including when the type or format did not match.
        if (data != nullptr)
            XFree (data);
        return result;
    }

private:
    Display* display = nullptr;
    bool triedOpen = false;
    Atom workAreaAtom = None;
};

WorkAreaReader& reader()
{
    static WorkAreaReader r;
    return r;
}

const juce::Displays::Display* primary() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(); }
} // namespace

juce::Rectangle<int> DesktopArea::mainWorkArea()
{
    if (overridden)
        return overridden->mainWorkArea;

    const auto* display = primary();
    if (display == nullptr)
        return {};

    const auto total = display->totalArea;
    if (auto work = reader().read())
    {
        // _NET_WORKAREA is in physical pixels; JUCE's areas are logical.
        auto logical = display->scale != 1.0 ? work->toDouble() / display->scale : work->toDouble();
        const auto clipped = logical.toNearestInt().getIntersection (total);
        // An empty intersection, such as a work area off this display, falls back to the whole
        // display.
        if (! clipped.isEmpty())
            return clipped;
    }
    return total;
}

juce::Rectangle<int> DesktopArea::dragArea()
{
    if (overridden)
        return overridden->dragArea;

    auto area = mainWorkArea();
    const auto* main = primary();
    for (const auto& d : juce::Desktop::getInstance().getDisplays().displays)
        if (main == nullptr || &d != main)
            area = area.isEmpty() ? d.totalArea : area.getUnion (d.totalArea);
    return area;
}

void DesktopArea::setOverride (std::optional<Areas> areas) { overridden = areas; }
