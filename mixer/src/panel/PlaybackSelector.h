#pragma once

#include "controls/ActionToggleButton.h"
#include "controls/RadioSelection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// The playback channel's source: "1/2", "3/4", "5/6", "Spdif" (indices 0..3), one lit at a
// time. A handled name whose button is lit at that moment sends
// CAvcMixer::SelectPlaybackSource with its index.
class PlaybackSelector : public juce::Component, public juce::ActionListener
{
public:
    static constexpr int radioGroupId = 1234;
    static constexpr int noneLit = 4;

    PlaybackSelector();
    ~PlaybackSelector() override;

    // Index 0..3 of the first lit button; 4 when none is lit.
    int getSelected() const;

    // 0..3 light that button; other values change nothing.
    void setSelected (int index);

    void actionListenerCallback (const juce::String& message) override;

    ActionToggleButton& getButton (int index) const { return *buttons[(size_t) index]; }

private:
    std::unique_ptr<juce::LookAndFeel> look;
    juce::Image sizeImage;
    RadioSelection radio { radioGroupId };
    std::array<std::unique_ptr<ActionToggleButton>, 4> buttons;

    JUCE_DECLARE_NON_COPYABLE (PlaybackSelector)
};
