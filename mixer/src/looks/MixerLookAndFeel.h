// The mixer's default look-and-feel: JUCE's defaults except for the window close button, which
// is an image button named "close" drawn from the skin's close images.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MixerLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MixerLookAndFeel();
    ~MixerLookAndFeel() override;

    // For DocumentWindow::closeButton: a new ActionImageButton "close" (caller owns it).
    // Other button types keep JUCE's default.
    juce::Button* createDocumentWindowButton (int buttonType) override;

    juce::Image closeNormalImage;
    juce::Image closeDownImage;
    juce::Image closeOverImage;
};
