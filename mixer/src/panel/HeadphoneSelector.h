#pragma once

#include "controls/ActionToggleButton.h"
#include "looks/HeadphoneSelectorLook.h"
#include "controls/RadioSelection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// The headphone source: "1/2", "3/4", "5/6", "Spdif" (indices 0..3) and "Mix" (index 5), one
// lit at a time. Each change posts the button's name to the selector; a handled name whose
// button is lit at that moment sends CAvcMixer::SelectPhonesSource (0..3, or 4 for "Mix").
class HeadphoneSelector : public juce::Component, public juce::ActionListener
{
public:
    static constexpr int radioGroupId = 6654;
    static constexpr int mixIndex = 5;

    HeadphoneSelector();
    ~HeadphoneSelector() override;

    // Index 0..3 of the first lit playback button; 5 when none of them is lit.
    int getSelected() const;

    // 0..3 light that button, 4 and 5 light "Mix"; other values change nothing.
    void setSelected (int index);

    void actionListenerCallback (const juce::String& message) override;

    ActionToggleButton& getButton (int index) const { return *buttons[(size_t) index]; }
    ActionToggleButton& getMixButton() const { return *mixButton; }

private:
    std::unique_ptr<HeadphoneSelectorLook> look;
    juce::Image sizeImage;
    RadioSelection radio { radioGroupId };
    std::array<std::unique_ptr<ActionToggleButton>, 4> buttons;
    std::unique_ptr<ActionToggleButton> mixButton;

    JUCE_DECLARE_NON_COPYABLE (HeadphoneSelector)
};
