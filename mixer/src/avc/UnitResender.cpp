/*
 * Turns CAvcMixer request failures into timed resends of the whole state, doubling the pause after
 * each failed resend.
 */
#include "avc/UnitResender.h"

#include <KstIoctl.h>

UnitResender::UnitResender (std::function<void()> send)
    : sendState (std::move (send))
{
    CAvcMixer::setFailureListener (this);
}

UnitResender::~UnitResender()
{
    if (CAvcMixer::getFailureListener() == this)
        CAvcMixer::setFailureListener (nullptr);
    stopTimer();
}

void UnitResender::avcRequestFailed (uint32_t result)
{
    if (result == KST_E_CTRL_NOT_OPEN)
        return; // no unit: the follower's case

    // A failure during a resend is only recorded for resendNow to act on. Otherwise a running
    // timer is left alone, so further failures do not push the resend back.
    if (resending)
        resendFailed = true;
    else if (! isTimerRunning())
        startTimer (pauseMs);
}

void UnitResender::resendNow()
{
    stopTimer();
    resending = true;
    resendFailed = false;
    if (sendState)
        sendState();
    resending = false;

    if (resendFailed)
    {
        pauseMs = juce::jmin (pauseMs * 2, longestPauseMs);
        startTimer (pauseMs);
    }
    else
    {
        pauseMs = firstPauseMs;
    }
}

void UnitResender::timerCallback() { resendNow(); }
