#pragma once

// The X display of the program, as JUCE opens it.
namespace XDisplay
{
// Opens JUCE's display and reports a lost connection from then on. False, after a line on
// stderr ("cannot open display ..."), when there is none.
bool open();
} // namespace XDisplay
