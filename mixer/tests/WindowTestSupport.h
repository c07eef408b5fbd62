// Helpers for the window and component tests: bounded message-loop pumping and fixed desktop areas.
#pragma once

#include "app/DesktopArea.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace WindowTest
{
// Runs the message loop until the condition holds or the time is up; returns the condition.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

inline void pump (int ms = 20) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// A 1280 x 800 screen with a 32-pixel panel at the bottom.
inline DesktopArea::Areas testAreas() { return { { 0, 0, 1280, 768 }, { 0, 0, 1280, 768 } }; }

struct ScopedAreas
{
    explicit ScopedAreas (DesktopArea::Areas a = testAreas()) { DesktopArea::setOverride (a); }
    ~ScopedAreas() { DesktopArea::setOverride (std::nullopt); }
};

// Records when a component is deleted, in order.
struct DeletionLog : juce::ComponentListener
{
    juce::StringArray order;
    juce::Array<juce::Component::SafePointer<juce::Component>> watched;

    ~DeletionLog() override
    {
        for (auto& c : watched)
            if (c != nullptr)
                c->removeComponentListener (this);
    }
    void watch (juce::Component& c, const juce::String& label)
    {
        c.getProperties().set ("testLabel", label);
        c.addComponentListener (this);
        watched.add (&c);
    }
    void componentBeingDeleted (juce::Component& c) override { order.add (c.getProperties()["testLabel"].toString()); }
};
} // namespace WindowTest
