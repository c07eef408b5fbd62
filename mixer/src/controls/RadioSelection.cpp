/*
 * add stops JUCE's own click toggling, so a click changes state only through light, which lights
 * the clicked button and then clears every other one.
 */
#include "controls/RadioSelection.h"

void RadioSelection::add (juce::ToggleButton& button)
{
    buttons.push_back (&button);
    button.setClickingTogglesState (false);
    button.setToggleable (true);
    button.onClick = [this, &button] { light (button); };
}

void RadioSelection::light (juce::ToggleButton& button)
{
    if (button.getToggleState())
        return;

    button.setToggleState (true, juce::dontSendNotification);

    for (auto* other : buttons)
        if (other != &button)
            other->setToggleState (false, juce::dontSendNotification);
}
