/*
 * Draws the pan and balance knobs as a thin rounded bar over a translucent grey groove, and the
 * selector buttons as pills through OutputLook's shared pill drawing; its slider colours are
 * OutputLook's pill colours.
 */
#include "looks/BluePillLook.h"

#include "looks/OutputLook.h"
#include "looks/SkinImages.h"

BluePillLook::BluePillLook()
    : onImage (SkinImages::bluePillImage()),
      offImage (SkinImages::pillOffImage()),
      downImage (SkinImages::pillDownImage())
{
}

BluePillLook::~BluePillLook() = default;

void BluePillLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool isButtonDown)
{
    OutputLook::drawPillButton (g, button, isButtonDown, onImage, offImage, downImage);
}

void BluePillLook::drawMixerLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                          MixerSlider&)
{
    juce::Colour track, thumb, boxBackground, boxText, highlight;
    getMixerSliderColours (track, thumb, boxBackground, boxText, highlight);

    g.setColour (track);
    g.fillRect (x, y, width, height);

    g.setColour (juce::Colour ((juce::uint8) 128, (juce::uint8) 128, (juce::uint8) 128).withAlpha (0.5f));
    // The groove starts at 60% of the height and is 20% of it tall: a 20-high track gets a 4-high
    // band starting at y+12.
    g.fillRect (x, y + juce::roundToInt (0.6 * height), width, juce::roundToInt (0.2 * height));

    // The bar is 5 wide and starts 3 left of position, so position 100 spans 97 to 102; it begins
    // 2 below y and ends 5 above the bottom.
    const juce::Rectangle<float> bar (position - 3.0f, (float) (y + 2), 5.0f, (float) (height - 7));
    g.setColour (thumb);
    g.fillRoundedRectangle (bar, 4.7f);

    juce::Path outline;
    outline.addRoundedRectangle (bar, 4.7f);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.strokePath (outline, juce::PathStrokeType (0.3f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void BluePillLook::getMixerSliderColours (juce::Colour& trackBackground, juce::Colour& thumb,
                                          juce::Colour& textBoxBackground, juce::Colour& textBoxText,
                                          juce::Colour& textBoxHighlight)
{
    OutputLook::pillSliderColours (trackBackground, thumb, textBoxBackground, textBoxText, textBoxHighlight);
}
