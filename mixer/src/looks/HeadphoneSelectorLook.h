// Look of the headphone selector's buttons: a small pill with the button text.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class HeadphoneSelectorLook : public juce::LookAndFeel_V4
{
public:
    HeadphoneSelectorLook();
    ~HeadphoneSelectorLook() override;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOver, bool isButtonDown) override;

    juce::Image onImage;
    juce::Image offImage;
    juce::Image downImage;
};
