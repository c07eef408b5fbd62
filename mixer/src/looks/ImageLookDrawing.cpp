/*
 * Helpers the toggle looks combine: a picker chooses an image from the button's state, drawImage
 * paints it at the origin, and drawText lays the label over it.
 */
#include "looks/ImageLookDrawing.h"

namespace ImageLookDrawing
{
const juce::Image& pickThreeState (const juce::Button& button, bool isButtonDown, const juce::Image& on,
                                   const juce::Image& off, const juce::Image& down)
{
    // Held down wins over the toggle state, so pressing a lit button shows down, not on.
    if (isButtonDown)
        return down;
    return button.getToggleState() ? on : off;
}

const juce::Image& pickTwoState (const juce::Button& button, const juce::Image& on, const juce::Image& off)
{
    return button.getToggleState() ? on : off;
}

void drawImage (juce::Graphics& g, const juce::Image& image) { g.drawImageAt (image, 0, 0, false); }

void drawText (juce::Graphics& g, const juce::Button& button)
{
    const juce::Rectangle<int> box (0, 4, button.getWidth(), button.getHeight() - 8);
    // JUCE lets a text that cannot be squeezed far enough run past the box; keep it inside.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (box);
    g.setColour (juce::Colours::black);
    g.setFont (juce::Font (12.0f));
    g.drawFittedText (button.getButtonText(), box, juce::Justification::centred, 10);
}
} // namespace ImageLookDrawing
