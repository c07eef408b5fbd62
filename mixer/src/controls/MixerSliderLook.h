#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MixerSlider;

// Drawing operations a look-and-feel offers to MixerSlider. The slider finds them on its
// current look with a dynamic_cast and falls back to these defaults when the look has none.
class MixerSliderLook
{
public:
    MixerSliderLook();
    virtual ~MixerSliderLook();

    // Draws the track and thumb. For a vertical slider x/width describe the track on the
    // upward axis, y is the thumb's centre height and position is 0.
    virtual void drawMixerLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                        MixerSlider& slider);

    // Track background, thumb, text-box background, text-box text, text-box highlight.
    virtual void getMixerSliderColours (juce::Colour& trackBackground, juce::Colour& thumb,
                                        juce::Colour& textBoxBackground, juce::Colour& textBoxText,
                                        juce::Colour& textBoxHighlight);

    // Height min (15, 0.85 x slider height), horizontal scale 0.82.
    virtual void adjustTextBoxFont (juce::Font& font, MixerSlider& slider);

    // The effect the whole slider is drawn through: a soft black shadow.
    virtual juce::ImageEffectFilter* getMixerSliderEffect();

    // The look used for components whose look-and-feel offers none of the above.
    static MixerSliderLook& getDefault();

private:
    juce::DropShadowEffect shadow;
};
