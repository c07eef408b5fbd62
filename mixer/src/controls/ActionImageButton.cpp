/*
 * Skin image button that never takes keyboard focus and sends its component name as an action
 * message on each click.
 */
#include "controls/ActionImageButton.h"

ActionImageButton::ActionImageButton (const juce::String& name)
    : juce::ImageButton (name)
{
    setWantsKeyboardFocus (false);
}

void ActionImageButton::setSkinImages (const juce::Image& normal, float normalOpacity, const juce::Image& over,
                                       float overOpacity, const juce::Image& down, float downOpacity)
{
    const auto noTint = juce::Colours::transparentBlack;
    setImages (true, false, true, normal, normalOpacity, noTint, over, overOpacity, noTint, down, downOpacity, noTint,
               0.0f);
}

// The message is getName(), not the button text.
void ActionImageButton::clicked() { sendActionMessage (getName()); }
