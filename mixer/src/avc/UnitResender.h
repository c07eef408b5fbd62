#pragma once

#include "avc/CAvcMixer.h"

#include <juce_events/juce_events.h>

#include <functional>

// Puts the unit back in step with the window after an AV/C request that did not go through (no
// answer from the unit, an error of the driver): the whole state is sent again after a pause
// of 250 ms, and while a resend has a request fail, again after pauses that double up to 5 s,
// until one resend goes through whole. A command the unit answered, also one it rejected, went
// through and is not sent again. A closed transport (no unit open) is not retried here: the
// UnitFollower sends the state once a unit is there again. Message thread only; it listens to
// the CAvcMixer's failures from its construction to its destruction.
class UnitResender : public AvcFailureListener, private juce::Timer
{
public:
    explicit UnitResender (std::function<void()> sendState);
    ~UnitResender() override;

    // Sends the whole state now, cancelling a resend that was due; a request of it that fails
    // makes the next try come after a longer pause.
    void resendNow();

    bool isResendDue() const { return isTimerRunning(); }
    // The pause before the next try, once one is due.
    int getPauseMs() const { return pauseMs; }

    static constexpr int firstPauseMs = 250;
    static constexpr int longestPauseMs = 5000;

private:
    void avcRequestFailed (uint32_t result) override;
    void timerCallback() override;

    std::function<void()> sendState;
    int pauseMs = firstPauseMs;
    bool resending = false;
    bool resendFailed = false;

    JUCE_DECLARE_NON_COPYABLE (UnitResender)
};
