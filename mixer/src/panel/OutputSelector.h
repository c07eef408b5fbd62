#pragma once

#include "controls/ActionToggleButton.h"
#include "looks/BypassLook.h"
#include "controls/RadioSelection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// Which output pair carries the mix: "1/2" (drawn "Main"), "3/4", "5/6", "Spdif" (indices
// 0..3, output numbers 1, 2, 3, 5) or "Bypass" (index 5, no output). It starts in Bypass. A
// handled name whose button is lit at that moment switches the mix off the output that carried
// it and onto the new one (CAvcMixer::SetMixToOutput), updates the published text and
// broadcasts a change.
class OutputSelector : public juce::Component, public juce::ActionListener, public juce::ChangeBroadcaster
{
public:
    static constexpr int radioGroupId = 4948;
    static constexpr int bypassIndex = 5;

    OutputSelector();
    ~OutputSelector() override;

    // Index 0..3 of the first lit output button; 5 when none of them is lit.
    int getSelected() const;

    // 0..3 light that output button, 4 and 5 light "Bypass"; other values change nothing.
    void setSelected (int index);

    // The text of the current choice: "Out 1/2", "Out 3/4", "Out 5/6", "Spdif" or "Mix Off";
    // empty until the first choice is handled.
    juce::String getText() const { return outputText; }

    // The output number that carries the mix; 0 in Bypass.
    int getCurrentOutput() const { return currentOutput; }

    void actionListenerCallback (const juce::String& message) override;

    ActionToggleButton& getButton (int index) const { return *buttons[(size_t) index]; }
    ActionToggleButton& getBypassButton() const { return *bypassButton; }

private:
    void routeTo (int output, const char* text);

    int currentOutput = 0;
    juce::Image sizeImage;
    std::unique_ptr<juce::LookAndFeel> look;
    RadioSelection radio { radioGroupId };
    std::array<std::unique_ptr<ActionToggleButton>, 4> buttons;
    std::unique_ptr<ActionToggleButton> bypassButton;
    juce::String outputText;
    std::unique_ptr<BypassLook> bypassLook;

    JUCE_DECLARE_NON_COPYABLE (OutputSelector)
};
