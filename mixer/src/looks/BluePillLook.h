#pragma once

#include "controls/MixerSliderLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Look of every pan and balance knob (a small rounded bar over a grey groove) and of the
// playback selector's buttons (pills that light blue).
class BluePillLook : public juce::LookAndFeel_V4, public MixerSliderLook
{
public:
    BluePillLook();
    ~BluePillLook() override;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOver, bool isButtonDown) override;
    void drawMixerLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                MixerSlider& slider) override;
    void getMixerSliderColours (juce::Colour& trackBackground, juce::Colour& thumb, juce::Colour& textBoxBackground,
                                juce::Colour& textBoxText, juce::Colour& textBoxHighlight) override;

    juce::Image onImage;
    juce::Image offImage;
    juce::Image downImage;
};
