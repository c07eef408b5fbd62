// Look of a track's "Solo" toggle.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Pressing shows downImage; otherwise onImage when toggled on and offImage when off, with the
// button text left undrawn.
class SoloLook : public juce::LookAndFeel_V4
{
public:
    SoloLook();
    ~SoloLook() override;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOver, bool isButtonDown) override;

    juce::Image onImage;
    juce::Image offImage;
    juce::Image downImage;
};
