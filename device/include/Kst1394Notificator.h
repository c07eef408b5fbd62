// The driver-event notifier (generation 2): its own control-device handle with an auto-reset
// event registered at the driver, and one thread that posts a chosen message to a chosen
// window each time the driver signals the event. The window's handler then reads the pending
// events with GetNotification until it fails.
#pragma once

#include <Kst1394Driver.h>

#include <memory>

// The message the control panel asks for; both parameters 0.
#define WM_KST_NOTIFY (WM_APP + 2)

namespace kst::gen2 {

class CKst1394Notificator : public CKst1394Driver {
public:
    CKst1394Notificator();
    // Closes the events, then the control device. The owner calls Stop first; a thread that
    // still runs is told to end and never touches the destroyed notifier.
    ~CKst1394Notificator() override;

    // The window, message and parameters of every later post; a null window posts nothing.
    void SetTarget(HWND hTargetWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    // Opens the control device (with the version check), registers the event and starts the
    // thread. The Open or RegisterEvent code, or KST_E_FAILED when the thread (or one of the
    // events) could not be created; the device is closed again on every failure. Must not be
    // called while running.
    DWORD Start();

    // Ends the thread, waiting at most 10 s, and closes the control device. KST_E_FAILED when
    // the thread did not end in time (it posts nothing more and ends at its next wake-up).
    DWORD Stop();

    // The thread entry; its argument is the thread's share of the notifier's state.
    static unsigned __stdcall ThreadProc(void* pArg);

private:
    // What the notifier shares with its threads, and what one thread starts with (defined in
    // the source file).
    struct Shared;
    struct ThreadStart;

    static void NotifyThread(Shared& shared, unsigned epoch);

    HANDLE m_hThread;                   // the running thread, or null; guarded by m_cs
    std::shared_ptr<Shared> m_pShared;  // target, events and thread bookkeeping
};

}  // namespace kst::gen2
