/*
 * Keeps only the pair, channel and value from the last sendLater and hands them to
 * CAvcMixer::SetBalance from the timer once the deadline has passed, then stops the timer.
 */
#include "PanSender.h"

#include "CAvcMixer.h"

#include <cmath>

PanSender::PanSender() = default;
PanSender::~PanSender() = default;

void PanSender::sendLater (int newPair, int newChannel, int newValue)
{
    pair = newPair;
    channel = newChannel;
    value = newValue;
    due = juce::Time::getMillisecondCounterHiRes() + delayMs;
    startTimer (delayMs);
}

void PanSender::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (now < due)
    {
        // The tick came early. For example, 0.4 ms left re-arms the timer for 1 ms, the floor.
        startTimer (juce::jmax (1, (int) std::ceil (due - now)));
        return;
    }

    if (g_AvcMixer != nullptr)
        (void) g_AvcMixer->SetBalance (pair, channel, value);
    stopTimer();
}
