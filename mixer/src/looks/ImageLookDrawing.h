// Drawing shared by the image looks of the toggle buttons: the image unscaled at the button's
// origin, optionally followed by the button text in the graphics context's default state.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ImageLookDrawing
{
// Held down (the drawing call's button-down flag): down; otherwise on or off by the toggle state.
const juce::Image& pickThreeState (const juce::Button& button, bool isButtonDown, const juce::Image& on,
                                   const juce::Image& off, const juce::Image& down);

// Only the toggle state counts; holding the button changes nothing.
const juce::Image& pickTwoState (const juce::Button& button, const juce::Image& on, const juce::Image& off);

void drawImage (juce::Graphics& g, const juce::Image& image);

// The button text fitted into (0, 4, width, height - 8), centred, at most 10 lines, in black
// with a plain 12-point font (the old toolkit's default graphics state).
void drawText (juce::Graphics& g, const juce::Button& button);
} // namespace ImageLookDrawing
