#pragma once

#include "controls/ActionToggleButton.h"
#include "looks/MuteLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// One track's mute key: a toggle named "Mute" that flips on mouse-down, drawn by a MuteLook.
// Each change of the toggle posts "Mute" to its listeners; when the button's own message is
// handled it sends the toggle's state at that moment to the unit (CAvcMixer::SetMute).
class MuteButton : public juce::Component, public juce::ActionListener
{
public:
    MuteButton();
    ~MuteButton() override;

    void mute();
    void unmute();
    bool isMuted() const;
    void setTrack (int newTrack) { track = newTrack; }
    int getTrack() const { return track; }

    int getImageWidth() const { return sizeImage.getWidth(); }
    int getImageHeight() const { return sizeImage.getHeight(); }

    void actionListenerCallback (const juce::String& message) override;

private:
    int track = 0;
    juce::Image sizeImage;
    std::unique_ptr<MuteLook> look;

public:
    // The panel adds its own action listener to the toggle.
    const std::unique_ptr<ActionToggleButton> toggle;

    JUCE_DECLARE_NON_COPYABLE (MuteButton)
};
