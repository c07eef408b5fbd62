#pragma once

#include <juce_core/juce_core.h>

// What the mixer panel offers for applying a loaded state. MixerState::applyTo calls these in
// the order a load needs (links before the pair values, pan before level on the playback strip,
// the mutes after the solos, the output strip last); the panel forwards each call to its
// control.
class MixerStateControls
{
public:
    virtual ~MixerStateControls() = default;

    virtual void setPairLinked (int pair, bool linked) = 0;
    virtual void setPairLeftLevel (int pair, double level) = 0;
    virtual void setPairRightLevel (int pair, double level) = 0;
    virtual void setPairLeftPan (int pair, double pan) = 0;
    virtual void setPairRightPan (int pair, double pan) = 0;

    virtual void setSavedMute (int track, bool muted) = 0;
    virtual void setSolo (int track, bool soloed) = 0;
    virtual void setTrackLabel (int track, const juce::String& text) = 0;

    // Mute toggles := the saved mutes, unless solo is active.
    virtual void restoreMutesUnlessSoloActive() = 0;

    virtual void setPlaybackPan (double pan) = 0;
    virtual void setPlaybackLevel (double level) = 0;

    virtual void setPlaybackSelection (int index) = 0;
    virtual void setOutputSelection (int index) = 0;
    virtual void setPhonesSelection (int index) = 0;

    virtual void setOutputBalance (double balance) = 0;
    virtual void setOutputLevel (double level) = 0;
};
