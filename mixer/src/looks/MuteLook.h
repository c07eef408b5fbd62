// Look of a track's "Mute" toggle.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Three-state toggle look: holding shows downImage, otherwise onImage or offImage by toggle state,
// with no text drawn.
class MuteLook : public juce::LookAndFeel_V4
{
public:
    MuteLook();
    ~MuteLook() override;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOver, bool isButtonDown) override;

    juce::Image onImage;
    juce::Image offImage;
    juce::Image downImage;
};
