#pragma once

#include "avc/DeferredSender.h"

// Deferred CAvcMixer::SetBalance; a strip's pan sender only ever addresses its own channel.
class PanSender : public DeferredSender
{
public:
    PanSender();
    ~PanSender() override;

private:
    void send (int pair, int channel, int value) override;

    JUCE_DECLARE_NON_COPYABLE (PanSender)
};
