#include <Kst1394Notificator.h>

#include "KstInternal.h"

#include <process.h>

#include <atomic>
#include <mutex>
#include <new>

namespace kst::gen2 {

// The state a notification thread uses. The notifier and each of its threads hold a share,
// so a thread that outlives Stop (and even the notifier) only ever touches this block.
struct CKst1394Notificator::Shared {
    // Target of the posts, changed by SetTarget and read by the thread under targetLock. The
    // post itself happens outside the lock, so no owner call waits for a post.
    std::mutex targetLock;
    HWND hTargetWnd = nullptr;
    UINT uMsg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;

    // Auto-reset and unsignalled at creation; fixed for the block's life.
    HANDLE hStopEvent = nullptr;
    HANDLE hNotifyEvent = nullptr;

    // Advanced by every Stop: a thread started in an earlier epoch posts nothing more and
    // ends at its next wake-up.
    std::atomic<unsigned> epoch{0};

    // Threads that have not finished yet, and whether the notifier is gone; whoever is last
    // closes the events. Guarded by stateLock.
    std::mutex stateLock;
    unsigned liveThreads = 0;
    bool ownerGone = false;

    void CloseEvents()
    {
        if (hNotifyEvent) CloseHandle(hNotifyEvent);
        if (hStopEvent) CloseHandle(hStopEvent);
        hNotifyEvent = hStopEvent = nullptr;
    }
};

namespace {

constexpr DWORD kStopTimeoutMs = 10000;
constexpr DWORD kWaitRetryMs = 20;

}  // namespace

struct CKst1394Notificator::ThreadStart {
    std::shared_ptr<Shared> shared;
    unsigned epoch;
};

CKst1394Notificator::CKst1394Notificator() : m_hThread(nullptr), m_pShared(std::make_shared<Shared>())
{
    m_pShared->hStopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_pShared->hNotifyEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

CKst1394Notificator::~CKst1394Notificator()
{
    {
        CKstLock lock(m_cs);
        if (m_hThread) {
            // Stop was not called: tell the thread to end, without waiting for it.
            ++m_pShared->epoch;
            SetEvent(m_pShared->hStopEvent);
            CloseHandle(m_hThread);
            m_hThread = nullptr;
        }
    }
    {
        std::lock_guard<std::mutex> state(m_pShared->stateLock);
        m_pShared->ownerGone = true;
        if (m_pShared->liveThreads == 0) m_pShared->CloseEvents();
    }
    m_pShared.reset();
}

void CKst1394Notificator::SetTarget(HWND hTargetWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    CKstLock lock(m_cs);
    std::lock_guard<std::mutex> target(m_pShared->targetLock);
    m_pShared->hTargetWnd = hTargetWnd;
    m_pShared->uMsg = uMsg;
    m_pShared->wParam = wParam;
    m_pShared->lParam = lParam;
}

DWORD CKst1394Notificator::Start()
{
    CKstLock lock(m_cs);
    Shared& shared = *m_pShared;
    if (!shared.hStopEvent || !shared.hNotifyEvent) return KST_E_FAILED;

    ResetEvent(shared.hStopEvent);
    ResetEvent(shared.hNotifyEvent);

    DWORD result = Open();
    if (result != 0) return result;
    result = RegisterEvent(shared.hNotifyEvent);
    if (result != 0) {
        Close();
        return result;
    }

    auto* start = new (std::nothrow) ThreadStart{m_pShared, shared.epoch.load()};
    if (!start) {
        Close();
        return KST_E_FAILED;
    }
    {
        std::lock_guard<std::mutex> state(shared.stateLock);
        ++shared.liveThreads;
    }
    unsigned threadId = 0;
    uintptr_t thread = _beginthreadex(nullptr, 0, &CKst1394Notificator::ThreadProc, start, 0, &threadId);
    if (!thread) {
        delete start;
        {
            std::lock_guard<std::mutex> state(shared.stateLock);
            --shared.liveThreads;
        }
        Close();
        return KST_E_FAILED;
    }
    m_hThread = reinterpret_cast<HANDLE>(thread);
    return 0;
}

DWORD CKst1394Notificator::Stop()
{
    HANDLE thread;
    {
        CKstLock lock(m_cs);
        thread = m_hThread;
        m_hThread = nullptr;
    }

    DWORD result = 0;
    if (thread) {
        ++m_pShared->epoch;
        SetEvent(m_pShared->hStopEvent);
        if (WaitForSingleObject(thread, kStopTimeoutMs) != WAIT_OBJECT_0) result = KST_E_FAILED;
        CloseHandle(thread);
    }
    Close();
    return result;
}

unsigned __stdcall CKst1394Notificator::ThreadProc(void* pArg)
{
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(pArg));
    std::shared_ptr<Shared> shared = std::move(start->shared);
    NotifyThread(*shared, start->epoch);

    std::lock_guard<std::mutex> state(shared->stateLock);
    if (--shared->liveThreads == 0 && shared->ownerGone) shared->CloseEvents();
    return 0;
}

void CKst1394Notificator::NotifyThread(Shared& shared, unsigned epoch)
{
    const HANDLE events[2] = {shared.hStopEvent, shared.hNotifyEvent};
    while (shared.epoch.load() == epoch) {
        DWORD wait = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (wait == WAIT_OBJECT_0) return;
        if (wait != WAIT_OBJECT_0 + 1) {
            Sleep(kWaitRetryMs);
            continue;
        }
        if (shared.epoch.load() != epoch) {
            // Stopped meanwhile: hand the driver's signal on to a thread started since.
            SetEvent(shared.hNotifyEvent);
            return;
        }
        HWND hWnd;
        UINT uMsg;
        WPARAM wParam;
        LPARAM lParam;
        {
            std::lock_guard<std::mutex> target(shared.targetLock);
            hWnd = shared.hTargetWnd;
            uMsg = shared.uMsg;
            wParam = shared.wParam;
            lParam = shared.lParam;
        }
        if (hWnd) PostMessageA(hWnd, uMsg, wParam, lParam);
    }
}

}  // namespace kst::gen2
