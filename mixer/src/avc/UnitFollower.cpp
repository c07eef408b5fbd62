/*
 * Queues removal paths from the listener's thread under lock. On the message thread it closes
 * g_KstCtrl when one of them matches its path, ignoring case, and then reopens a closed transport.
 */
#include "avc/UnitFollower.h"

#include "avc/CAvcMixer.h"

#include <KstDeviceGen1.h>

#include <strings.h>

UnitFollower::UnitFollower (std::function<void()> reopened)
    : onReopened (std::move (reopened))
{
    (void) listener.start (
        [this] (kst::DeviceChange change, const GUID& interfaceClass, const std::string& path)
        {
            // Other interface classes neither queue a path nor wake the message thread.
            if (interfaceClass != GUID_KST_INTERFACE_V1)
                return;
            if (change == kst::DeviceChange::removal)
            {
                std::lock_guard<std::mutex> g (lock);
                removedPaths.push_back (path);
            }
            triggerAsyncUpdate();
        });
}

UnitFollower::~UnitFollower()
{
    // Stopping the listener first keeps its thread from triggering an update after the cancel.
    listener.stop();
    cancelPendingUpdate();
}

void UnitFollower::handleAsyncUpdate()
{
    std::vector<std::string> removed;
    {
        std::lock_guard<std::mutex> g (lock);
        removed.swap (removedPaths);
    }

    // Every request runs on this thread, so none is in flight while the transport closes.
    if (const char* transport = g_KstCtrl.GetDevicePath())
    {
        for (const auto& path : removed)
        {
            if (strcasecmp (path.c_str(), transport) == 0)
            {
                g_KstCtrl.Close();
                break;
            }
        }
    }

    // This also runs after arrivals alone; OpenTransport is tried only while the transport is
    // closed.
    if (! g_KstCtrl.IsOpen() && CAvcMixer::OpenTransport() && onReopened)
        onReopened();
}
