#pragma once

#include <juce_events/juce_events.h>

// Sends a level to the unit 10 ms after the last sendLater, with the last values: a burst of
// changes becomes one CAvcMixer::SetVolume. Nothing is ever sent from inside sendLater.
class LevelSender : public juce::Timer
{
public:
    LevelSender();
    ~LevelSender() override;

    void sendLater (int pair, int channel, int value);

    // The pending command, as last handed over.
    int getPair() const noexcept     { return pair; }
    int getChannel() const noexcept  { return channel; }
    int getValue() const noexcept    { return value; }

    static constexpr int delayMs = 10;

private:
    void timerCallback() override;

    int pair = 0;
    int channel = 0;
    int value = 0;
    double due = 0.0;   // JUCE's timer may fire early after a restart; the deadline decides

    JUCE_DECLARE_NON_COPYABLE (LevelSender)
};
