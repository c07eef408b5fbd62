// The desktop's areas as the skinned window needs them. JUCE on Linux reports each display's
// whole area as its user area, so the work area (the primary display less panels and docks) is
// read from the window manager's _NET_WORKAREA here.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class DesktopArea
{
public:
    struct Areas
    {
        juce::Rectangle<int> mainWorkArea; // the primary display less the taskbar
        juce::Rectangle<int> dragArea;     // bounding box of all displays, the primary by its work area
    };

    // The primary display's work area: _NET_WORKAREA of the first desktop, intersected with the
    // primary display; the whole primary display where the window manager publishes none.
    static juce::Rectangle<int> mainWorkArea();

    // The bounding rectangle of the main work area and every other display's whole area.
    static juce::Rectangle<int> dragArea();

    // Fixed areas instead of the desktop's (component tests); std::nullopt goes back to the desktop.
    static void setOverride (std::optional<Areas> areas);
};
