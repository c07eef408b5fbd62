// A toggle button that posts its name to its action listeners whenever its toggle state changes
// (by a click, a shortcut or setToggleState, whatever the notification argument). Hover and
// press changes post nothing, nor does a click that leaves the state as it was.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ActionToggleButton : public juce::ToggleButton, public juce::ActionBroadcaster
{
public:
    explicit ActionToggleButton (const juce::String& nameAndText);

protected:
    void buttonStateChanged() override;

private:
    bool lastPostedState = false;
};
