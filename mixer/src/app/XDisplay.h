#pragma once

// The X display of the program, as JUCE opens it.
namespace XDisplay
{
// Opens JUCE's display; from then on a lost connection ends the program with status 1 and a
// line on stderr, and events Xlib reads ahead reach JUCE's handler at once (kst/XReadAhead.h).
// False, after a line on stderr ("cannot open display ..."), when there is none.
bool open();
} // namespace XDisplay
