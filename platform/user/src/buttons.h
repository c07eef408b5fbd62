// Mouse buttons that JUCE counts as down after their release went past it. JUCE follows a
// button's state only through the presses and releases that reach its own windows: a release
// let go of over another program's window, over none, or while another client held the pointer,
// leaves the button down for JUCE, and the next press is then taken for more of the old one (a
// drag), so its click is lost. Kept apart from the Windows headers: it speaks to the X server
// under JUCE.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kst::user {

// From now on, on JUCE's X connection: a press that comes while JUCE counts a button as down
// that the X server has up is preceded by that button's release, so the press is a press again.
// Once the toolkit's display is open; calling it again does nothing.
void releaseLostButtonsBeforePresses();

// Gives JUCE, through one of its windows, the release of every mouse button it counts as down.
// The release lands outside every window: the component that took the press gets its mouse-up
// (a release outside it, as when the user let go elsewhere), and no other component sees one.
void releaseButtonsForJuce(juce::ComponentPeer& peer);

}  // namespace kst::user
