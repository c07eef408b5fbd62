#pragma once

#include <juce_events/juce_events.h>

#include <kst/devnotify.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Keeps the mixer's transport on a unit while units come and go and the driver restarts.
// The driver's device-change stream is followed on a thread of its own; on the message thread,
// a removal of the transport's own interface closes g_KstCtrl (its handle dies with the unit,
// also when the same unit comes back), and a closed transport is then opened on the first unit
// present. Each such opening calls onReopened, which hands the unit the mixer's state. While
// the transport's unit stays, nothing is opened and nothing is called.
class UnitFollower : private juce::AsyncUpdater
{
public:
    explicit UnitFollower (std::function<void()> onReopened);
    // Stops following; no callback runs afterwards.
    ~UnitFollower() override;

private:
    void handleAsyncUpdate() override;

    std::function<void()> onReopened;
    std::mutex lock;
    std::vector<std::string> removedPaths; // since the last batch; guarded by lock
    kst::DeviceChangeListener listener; // last: stopped before the rest goes
};
