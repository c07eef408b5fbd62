/*
 * Default drawing for MixerSlider: fixed colours, a flat track with a rectangular thumb, a
 * narrowed text-box font, and a shadow lent to sliders as their effect.
 */
#include "controls/MixerSliderLook.h"

#include "controls/MixerSlider.h"

MixerSliderLook::MixerSliderLook()
{
    // Opacity 0.5, no offset. The radius is an int here; 2 is the nearest to the intended 2.2.
    shadow.setShadowProperties (juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 2, {}));
}

MixerSliderLook::~MixerSliderLook() = default;

void MixerSliderLook::drawMixerLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                             MixerSlider& slider)
{
    juce::Colour track, thumb, boxBackground, boxText, highlight;
    // Colours come through the virtual getter, so a look that overrides only the colours also
    // changes this drawing.
    getMixerSliderColours (track, thumb, boxBackground, boxText, highlight);

    g.setColour (track);
    g.fillRect (x, y, width, height);

    g.setColour (thumb);
    // The vertical thumb spans the slider's width and is 8 px tall around y; the horizontal one is
    // 6 px wide around position.
    if (slider.isVertical())
        g.fillRect (0, y - 4, slider.getWidth(), 8);
    else
        g.fillRect ((int) position - 3, y, 6, height);
}

void MixerSliderLook::getMixerSliderColours (juce::Colour& trackBackground, juce::Colour& thumb,
                                             juce::Colour& textBoxBackground, juce::Colour& textBoxText,
                                             juce::Colour& textBoxHighlight)
{
    trackBackground = juce::Colours::black.withAlpha (0.1f);
    thumb = juce::Colour (0xff8888ff);
    textBoxBackground = juce::Colours::white;
    textBoxText = juce::Colours::black;
    textBoxHighlight = juce::Colour (0x401111ee);
}

void MixerSliderLook::adjustTextBoxFont (juce::Font& font, MixerSlider& slider)
{
    // A 14 px slider gets 11.9; from about 17.6 px up, the cap of 15 holds.
    font.setHeight (juce::jmin (15.0f, (float) slider.getHeight() * 0.85f));
    font.setHorizontalScale (0.82f);
}

// The pointer stays valid only while this look exists.
juce::ImageEffectFilter* MixerSliderLook::getMixerSliderEffect() { return &shadow; }

MixerSliderLook& MixerSliderLook::getDefault()
{
    // Deliberately never destroyed: sliders may still point at its effect during shutdown.
    static MixerSliderLook* const defaultLook = new MixerSliderLook();
    return *defaultLook;
}
