// Look of the "MasterMute" toggle: lit or unlit, no pressed picture.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MasterMuteLook : public juce::LookAndFeel_V4
{
public:
    MasterMuteLook();
    ~MasterMuteLook() override;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOver, bool isButtonDown) override;

    juce::Image onImage;
    juce::Image offImage;
};
