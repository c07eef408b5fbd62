/*
 * Keeps one pending value per pair and channel and sends them all from one timer, delayMs after
 * the latest sendLater.
 */
#include "avc/DeferredSender.h"

#include <algorithm>
#include <cmath>

DeferredSender::DeferredSender() = default;
DeferredSender::~DeferredSender() = default;

void DeferredSender::sendLater (int newPair, int newChannel, int newValue)
{
    pair = newPair;
    channel = newChannel;
    value = newValue;

    // A repeated pair and channel overwrites its queued value in place and keeps the position it
    // was first given.
    auto it = std::find_if (pending.begin(), pending.end(),
                            [&] (const Send& s) { return s.pair == newPair && s.channel == newChannel; });
    if (it != pending.end())
        it->value = newValue;
    else
        pending.push_back ({ newPair, newChannel, newValue });

    due = juce::Time::getMillisecondCounterHiRes() + delayMs;
    startTimer (delayMs);
}

void DeferredSender::cancel (int cancelPair, int cancelChannel)
{
    pending.erase (std::remove_if (pending.begin(), pending.end(),
                                   [&] (const Send& s) { return s.pair == cancelPair && s.channel == cancelChannel; }),
                   pending.end());
    if (pending.empty())
        stopTimer();
}

bool DeferredSender::isPending (int queryPair, int queryChannel) const
{
    return std::any_of (pending.begin(), pending.end(),
                        [&] (const Send& s) { return s.pair == queryPair && s.channel == queryChannel; });
}

void DeferredSender::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (now < due)
    {
        // Re-arms for the time still left, rounded up and at least 1 ms: with 3.2 ms left it waits
        // 4.
        startTimer (juce::jmax (1, (int) std::ceil (due - now)));
        return;
    }

    stopTimer();
    // Moving the list out lets a send() that calls sendLater queue for the next round, and clear()
    // makes the moved-from vector surely empty.
    const auto sends = std::move (pending);
    pending.clear();
    for (const auto& s : sends)
        send (s.pair, s.channel, s.value);
}
