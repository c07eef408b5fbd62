#pragma once

#include <juce_events/juce_events.h>

#include <vector>

// Sends levels to the unit 10 ms after the last sendLater: a burst of changes to one channel
// becomes one CAvcMixer::SetVolume with the last value. Nothing is ever sent from inside
// sendLater.
//
// A strip's fader and balance share one sender but address different channels (0, and 1 or 2
// of the same pair); a pending send for one channel survives a new one for another, so a
// balance followed at once by a level both reach the unit. A channel sent at once by its owner
// (cancel) drops its pending send, so a stale value cannot follow the newer one.
class LevelSender : public juce::Timer
{
public:
    LevelSender();
    ~LevelSender() override;

    void sendLater (int pair, int channel, int value);
    void cancel (int pair, int channel);

    // The values last handed to sendLater.
    int getPair() const noexcept     { return pair; }
    int getChannel() const noexcept  { return channel; }
    int getValue() const noexcept    { return value; }
    bool isPending (int pair, int channel) const;

    static constexpr int delayMs = 10;

private:
    struct Send { int pair, channel, value; };

    void timerCallback() override;

    int pair = 0;
    int channel = 0;
    int value = 0;
    std::vector<Send> pending;   // at most one per channel, in the order first handed over
    double due = 0.0;            // JUCE's timer may fire early after a restart; the deadline decides

    JUCE_DECLARE_NON_COPYABLE (LevelSender)
};
