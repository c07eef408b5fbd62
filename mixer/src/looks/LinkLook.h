// Look of a stereo pair's "Link" toggle: lamp lit, unlit or held down.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class LinkLook : public juce::LookAndFeel_V4
{
public:
    LinkLook();
    ~LinkLook() override;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOver, bool isButtonDown) override;

    juce::Image onImage;
    juce::Image offImage;
    juce::Image downImage;
};
