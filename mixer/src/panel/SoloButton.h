#pragma once

#include "controls/ActionToggleButton.h"
#include "looks/SoloLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// One track's solo key: a toggle named "Solo" that flips on mouse-down, drawn by a SoloLook. It
// only holds the track's solo state; the panel turns solo states into mutes.
class SoloButton : public juce::Component
{
public:
    SoloButton();
    ~SoloButton() override;

    void solo();
    void unsolo();
    bool isSoloed() const;

    int getImageWidth() const { return sizeImage.getWidth(); }
    int getImageHeight() const { return sizeImage.getHeight(); }

private:
    juce::Image sizeImage;
    std::unique_ptr<SoloLook> look;

public:
    // The panel adds its own action listener to the toggle.
    const std::unique_ptr<ActionToggleButton> toggle;

    JUCE_DECLARE_NON_COPYABLE (SoloButton)
};
