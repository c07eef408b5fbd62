/*
 * Paints the channel faders as the track colour followed by the skin's fader thumb image;
 * OutputLook reuses drawThumbImage with its own thumb and colours.
 */
#include "looks/FaderLook.h"

#include "looks/SkinImages.h"

FaderLook::FaderLook()
    : thumbImage (SkinImages::faderThumbImage())
{
}

FaderLook::~FaderLook() = default;

void FaderLook::drawThumbImage (juce::Graphics& g, MixerSliderLook& look, const juce::Image& thumb, int x, int y,
                                int width, int height, float position)
{
    juce::Colour track, thumbColour, boxBackground, boxText, highlight;
    look.getMixerSliderColours (track, thumbColour, boxBackground, boxText, highlight);

    g.setColour (track);
    g.fillRect (x, y, width, height);

    g.setColour (thumbColour);
    // With the last argument false the image keeps its own colours, so the thumb colour set above
    // does not tint it; the left edge is position truncated to int.
    g.drawImageAt (thumb, (int) position, y - 19, false);
}

void FaderLook::drawMixerLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                       MixerSlider&)
{
    drawThumbImage (g, *this, thumbImage, x, y, width, height, position);
}

void FaderLook::getMixerSliderColours (juce::Colour& trackBackground, juce::Colour& thumb,
                                       juce::Colour& textBoxBackground, juce::Colour& textBoxText,
                                       juce::Colour& textBoxHighlight)
{
    // A fully transparent track, so only the thumb image shows.
    trackBackground = juce::Colour (0x00000000);
    thumb = juce::Colours::white;
    textBoxBackground = juce::Colours::black;
    textBoxText = juce::Colour (0xff90ee90);
    textBoxHighlight = juce::Colours::white;
}
