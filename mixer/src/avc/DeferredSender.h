#pragma once

#include <juce_events/juce_events.h>

#include <vector>

// Hands values to the unit 10 ms after the last sendLater: a burst of changes to one channel
// becomes one send with the last value. Nothing is ever sent from inside sendLater.
//
// One sender may address several channels; a pending send for one channel survives a new one
// for another, so both reach the unit. A channel sent at once by its owner (cancel) drops its
// pending send, so a stale value cannot follow the newer one. Subclasses say what a send is.
class DeferredSender : public juce::Timer
{
public:
    ~DeferredSender() override;

    void sendLater (int pair, int channel, int value);
    void cancel (int pair, int channel);

    // The values last handed to sendLater.
    int getPair() const noexcept { return pair; }
    int getChannel() const noexcept { return channel; }
    int getValue() const noexcept { return value; }
    bool isPending (int pair, int channel) const;

    static constexpr int delayMs = 10;

protected:
    DeferredSender();

    // Called from the timer, once per pending channel, in the order first handed over.
    virtual void send (int pair, int channel, int value) = 0;

private:
    struct Send
    {
        int pair, channel, value;
    };

    void timerCallback() override;

    int pair = 0;
    int channel = 0;
    int value = 0;
    std::vector<Send> pending; // at most one per channel, in the order first handed over
    double due = 0.0;          // JUCE's timer may fire early after a restart; the deadline decides

    JUCE_DECLARE_NON_COPYABLE (DeferredSender)
};
