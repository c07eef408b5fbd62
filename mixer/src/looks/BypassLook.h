// Look of the output selector's "Bypass" button: a wide pill with the button text.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class BypassLook : public juce::LookAndFeel_V4
{
public:
    BypassLook();
    ~BypassLook() override;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOver, bool isButtonDown) override;

    juce::Image onImage;
    juce::Image offImage;
    juce::Image downImage;
};
