#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Radio behaviour of a selector's toggle buttons, newly lit first: lighting a button switches
// it on and only then switches the lit one off, so the posted messages name the new choice
// before the old one (JUCE's own radio groups switch the old one off first). Lighting the lit
// button changes nothing, and a click never switches a button off.
class RadioSelection
{
public:
    // The group's id is kept for reference only; JUCE's grouping is not used.
    explicit RadioSelection (int groupId)
        : id (groupId)
    {
    }

    // Adds a button: its clicks light it (on release, the toolkit's default trigger).
    void add (juce::ToggleButton& button);

    void light (juce::ToggleButton& button);

    int getGroupId() const { return id; }
    const std::vector<juce::ToggleButton*>& getButtons() const { return buttons; }

private:
    int id;
    std::vector<juce::ToggleButton*> buttons;
};
