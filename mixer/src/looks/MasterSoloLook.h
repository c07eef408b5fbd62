// Look of the "MasterSolo" toggle: lit or unlit, no pressed picture.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MasterSoloLook : public juce::LookAndFeel_V4
{
public:
    MasterSoloLook();
    ~MasterSoloLook() override;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOver, bool isButtonDown) override;

    juce::Image onImage;
    juce::Image offImage;
};
