/*
 * Builds one track's mute key: the toggle, sized from the mute-on image and flipping on
 * mouse-down, reports to this button, which sends the toggle's state at that moment for the track
 * set by setTrack.
 */
#include "panel/MuteButton.h"

#include "avc/CAvcMixer.h"
#include "looks/SkinImages.h"

MuteButton::MuteButton()
    : sizeImage (SkinImages::muteOnImage()),
      look (std::make_unique<MuteLook>()),
      toggle (std::make_unique<ActionToggleButton> ("Mute"))
{
    addAndMakeVisible (*toggle);
    toggle->setLookAndFeel (look.get());
    toggle->setBounds (0, 0, sizeImage.getWidth(), sizeImage.getHeight());
    toggle->setTriggeredOnMouseDown (true);
    toggle->addActionListener (this);
}

MuteButton::~MuteButton()
{
    toggle->removeActionListener (this);
    toggle->setLookAndFeel (nullptr);
}

// These change the lit state with dontSendNotification and send nothing to the unit themselves.
void MuteButton::mute() { toggle->setToggleState (true, juce::dontSendNotification); }
void MuteButton::unmute() { toggle->setToggleState (false, juce::dontSendNotification); }
bool MuteButton::isMuted() const { return toggle->getToggleState(); }

void MuteButton::actionListenerCallback (const juce::String&)
{
    if (g_AvcMixer != nullptr)
        (void) g_AvcMixer->SetMute (track, toggle->getToggleState());
}
