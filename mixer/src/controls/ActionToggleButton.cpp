/*
 * Toggle button without keyboard focus that checks its state on every button-state change and
 * broadcasts its name only when the state differs.
 */
#include "controls/ActionToggleButton.h"

ActionToggleButton::ActionToggleButton (const juce::String& nameAndText)
    : juce::ToggleButton (nameAndText)
{
    setWantsKeyboardFocus (false);
}

void ActionToggleButton::buttonStateChanged()
{
    juce::ToggleButton::buttonStateChanged();
    const bool state = getToggleState();
    if (state != lastPostedState)
    {
        lastPostedState = state;
        sendActionMessage (getName());
    }
}
