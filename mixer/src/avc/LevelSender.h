#pragma once

#include "avc/DeferredSender.h"

// Deferred CAvcMixer::SetVolume.
//
// A strip's fader and balance share one sender but address different channels (0, and 1 or 2
// of the same pair); a balance followed at once by a level both reach the unit.
class LevelSender : public DeferredSender
{
public:
    LevelSender();
    ~LevelSender() override;

private:
    void send (int pair, int channel, int value) override;

    JUCE_DECLARE_NON_COPYABLE (LevelSender)
};
