/*
 * Draws the output selector's green pills and the output fader, and holds the static pill drawing
 * and pill colours that BluePillLook calls as well, so both looks stay alike.
 */
#include "looks/OutputLook.h"

#include "looks/FaderLook.h"
#include "looks/ImageLookDrawing.h"
#include "looks/SkinImages.h"

OutputLook::OutputLook()
    : onImage (SkinImages::greenPillImage()),
      offImage (SkinImages::pillOffImage()),
      downImage (SkinImages::pillDownImage()),
      thumbImage (SkinImages::outputFaderThumbImage())
{
}

OutputLook::~OutputLook() = default;

void OutputLook::drawPillButton (juce::Graphics& g, juce::ToggleButton& button, bool isButtonDown,
                                 const juce::Image& on, const juce::Image& off, const juce::Image& down)
{
    ImageLookDrawing::drawImage (g, ImageLookDrawing::pickThreeState (button, isButtonDown, on, off, down));
    // The text goes after the image so it sits on top.
    ImageLookDrawing::drawText (g, button);
}

void OutputLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool isButtonDown)
{
    // The same pills as BluePillLook, only lit green.
    drawPillButton (g, button, isButtonDown, onImage, offImage, downImage);
}

void OutputLook::drawMixerLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                        MixerSlider&)
{
    // Passing this makes the shared fader drawing read OutputLook's colours, not FaderLook's.
    FaderLook::drawThumbImage (g, *this, thumbImage, x, y, width, height, position);
}

void OutputLook::pillSliderColours (juce::Colour& trackBackground, juce::Colour& thumb, juce::Colour& textBoxBackground,
                                    juce::Colour& textBoxText, juce::Colour& textBoxHighlight)
{
    // Transparent track so only the thumb shows; light green thumb and text on black.
    trackBackground = juce::Colour (0x00000000);
    thumb = juce::Colour (0xff90ee90);
    textBoxBackground = juce::Colours::black;
    textBoxText = juce::Colour (0xff90ee90);
    textBoxHighlight = juce::Colours::white;
}

void OutputLook::getMixerSliderColours (juce::Colour& trackBackground, juce::Colour& thumb,
                                        juce::Colour& textBoxBackground, juce::Colour& textBoxText,
                                        juce::Colour& textBoxHighlight)
{
    // Delegates so OutputLook and BluePillLook report identical colours.
    pillSliderColours (trackBackground, thumb, textBoxBackground, textBoxText, textBoxHighlight);
}
