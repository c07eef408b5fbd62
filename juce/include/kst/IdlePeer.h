// A desktop window peer that sleeps while its window has nothing to paint.
//
// JUCE's Linux peer paints from a timer that runs at the display's refresh rate (100 Hz when the
// display reports none) for as long as the window exists, so even a still window wakes the
// process a hundred times a second. The peer made here is JUCE's own Linux peer with one change:
// after a refresh tick that found no repaint pending and no VBlankListener but its own, it stops
// that timer, and the next repaint of the window (a component's repaint(), an expose from the X
// server, a move or resize) starts it again, so painting is as prompt as before. While the window
// keeps a paint buffer, one more tick comes when JUCE would release it (3 s after the last paint).
//
// A VBlankAttachment keeps the timer at the refresh rate while it is attached. One attached to a
// window that is asleep gets its first callback with the window's next repaint.
//
// Use it from Component::createNewPeer of a top-level window:
//
//     juce::ComponentPeer* createNewPeer (int styleFlags, void* native) override
//     {
//         return kst::createIdlePeer (*this, styleFlags, native);
//     }
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kst
{
// A new peer for component, as Component::createNewPeer makes it (the caller owns it).
juce::ComponentPeer* createIdlePeer (juce::Component& component, int styleFlags, void* nativeWindowToAttachTo);

// Tells the window manager whether a top-level window of a peer made here keeps its size. A
// fixed one publishes its size as its minimum and maximum (WM_NORMAL_HINTS, also after every move
// or size change the program makes) and no resize or maximise function (_MOTIF_WM_HINTS), so the
// window manager offers neither; otherwise the window's hints are JUCE's own. New peers are not
// fixed; other peers and windows inside another are left alone.
void setFixedSize (juce::ComponentPeer& peer, bool fixed);

// The interval of a Linux peer's refresh timer in milliseconds; 0 while it is stopped.
int refreshIntervalMs (juce::ComponentPeer& peer);

// Whether a Linux peer holds its paint buffer (JUCE keeps it for 3 s after the last paint).
bool holdsPaintBuffer (juce::ComponentPeer& peer);
} // namespace kst
