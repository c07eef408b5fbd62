#pragma once

#include <juce_events/juce_events.h>

#include <vector>

// Sends pans to the unit 10 ms after the last sendLater: a burst of changes to one channel
// becomes one CAvcMixer::SetBalance with the last value. Nothing is ever sent from inside
// sendLater.
// Shaped as LevelSender; a strip's pan sender only ever addresses its own channel.
class PanSender : public juce::Timer
{
public:
    PanSender();
    ~PanSender() override;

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

    JUCE_DECLARE_NON_COPYABLE (PanSender)
};
