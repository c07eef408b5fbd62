#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace kst::test
{
// Runs the message loop until done() holds or timeoutMs pass; whether it held.
inline bool pumpUntil (int timeoutMs, const std::function<bool()>& done)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}

// Runs the message loop for ms.
inline void pumpFor (int ms)
{
    pumpUntil (ms, [] { return false; });
}
} // namespace kst::test
