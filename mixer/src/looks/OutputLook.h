#pragma once

#include "controls/MixerSliderLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Look of the output fader (the silver thumb) and of the output selector's buttons (pills
// that light green).
class OutputLook : public juce::LookAndFeel_V4, public MixerSliderLook
{
public:
    OutputLook();
    ~OutputLook() override;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOver, bool isButtonDown) override;
    void drawMixerLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                MixerSlider& slider) override;
    void getMixerSliderColours (juce::Colour& trackBackground, juce::Colour& thumb, juce::Colour& textBoxBackground,
                                juce::Colour& textBoxText, juce::Colour& textBoxHighlight) override;

    // The slider colours OutputLook shares with BluePillLook.
    static void pillSliderColours (juce::Colour& trackBackground, juce::Colour& thumb, juce::Colour& textBoxBackground,
                                   juce::Colour& textBoxText, juce::Colour& textBoxHighlight);

    // The pill drawing OutputLook shares with BluePillLook: the down image while held,
    // otherwise on or off, then the button's text.
    static void drawPillButton (juce::Graphics& g, juce::ToggleButton& button, bool isButtonDown, const juce::Image& on,
                                const juce::Image& off, const juce::Image& down);

    juce::Image onImage;
    juce::Image offImage;
    juce::Image downImage;
    juce::Image thumbImage;
};
