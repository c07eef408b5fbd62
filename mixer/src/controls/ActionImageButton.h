// An image button that posts its name to its action listeners when it is clicked (also through
// a keyboard shortcut). The message is delivered on a later turn of the message loop, so a
// listener may delete the button's window when it arrives.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ActionImageButton : public juce::ImageButton, public juce::ActionBroadcaster
{
public:
    explicit ActionImageButton (const juce::String& name);

    // The setup every image button of the skin uses: resized to the normal image, images not
    // rescaled, proportions kept, no overlay tint, the whole rectangle clickable. A null
    // image falls back as in juce::ImageButton (over to normal, down to over).
    void setSkinImages (const juce::Image& normal, float normalOpacity, const juce::Image& over, float overOpacity,
                        const juce::Image& down, float downOpacity);

protected:
    void clicked() override;
};
