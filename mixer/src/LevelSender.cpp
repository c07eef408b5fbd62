/*
 * Keeps only the pair, channel and value from the last sendLater and hands them to
 * CAvcMixer::SetVolume from the timer once the deadline has passed, then stops the timer.
 */
#include "LevelSender.h"

#include "CAvcMixer.h"

#include <cmath>

LevelSender::LevelSender() = default;
LevelSender::~LevelSender() = default;

void LevelSender::sendLater (int newPair, int newChannel, int newValue)
{
    pair = newPair;
    channel = newChannel;
    value = newValue;
    due = juce::Time::getMillisecondCounterHiRes() + delayMs;
    startTimer (delayMs);
}

void LevelSender::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (now < due)
    {
        // The tick came early. For example, 3.2 ms left re-arms the timer for 4 ms, and never for
        // less than 1.
        startTimer (juce::jmax (1, (int) std::ceil (due - now)));
        return;
    }

    if (g_AvcMixer != nullptr)
        (void) g_AvcMixer->SetVolume (pair, channel, value);
    stopTimer();
}
