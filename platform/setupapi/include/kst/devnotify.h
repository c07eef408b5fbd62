// Device-interface arrival and removal, as the driver stand-in announces them.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace kst {

enum class DeviceChange { arrival, removal };

// Follows the driver's device-change stream on a thread of its own. Right after it
// subscribes, the driver announces every present interface as an arrival. When no driver
// runs, or the driver goes away, the listener waits (blocking, not polling) for the driver's
// socket to appear and subscribes again; interfaces it had announced are reported removed
// when the driver goes away.
class DeviceChangeListener {
public:
    // Runs on the listener's thread. It may call stop() (or destroy the listener); no further
    // callback follows.
    using Callback = std::function<void(DeviceChange change, const GUID& interfaceClass, const std::string& path)>;

    DeviceChangeListener();
    ~DeviceChangeListener();  // stops
    DeviceChangeListener(const DeviceChangeListener&) = delete;
    DeviceChangeListener& operator=(const DeviceChangeListener&) = delete;

    // Starts following; false when already running or when the socket's folder cannot be
    // watched.
    bool start(Callback callback);
    // Ends the thread at once and waits for it; no callback runs after it returns. Does
    // nothing when stopped.
    void stop();
    bool running() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace kst
