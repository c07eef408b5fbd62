#pragma once

#include "controls/MixerSliderLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Look of the channel and playback faders: the blue fader thumb.
class FaderLook : public juce::LookAndFeel_V4, public MixerSliderLook
{
public:
    FaderLook();
    ~FaderLook() override;

    void drawMixerLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                MixerSlider& slider) override;
    void getMixerSliderColours (juce::Colour& trackBackground, juce::Colour& thumb, juce::Colour& textBoxBackground,
                                juce::Colour& textBoxText, juce::Colour& textBoxHighlight) override;

    // The fader drawing shared with OutputLook: the transparent track, then the thumb image
    // unscaled with its top-left corner at (position, y - 19).
    static void drawThumbImage (juce::Graphics& g, MixerSliderLook& look, const juce::Image& thumb, int x, int y,
                                int width, int height, float position);

    juce::Image thumbImage;
};
