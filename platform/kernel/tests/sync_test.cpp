// Events, waits, threads, critical sections and the per-thread services.
#include <process.h>
#include <windows.h>

#include <kst/kernel.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Two helpers make unnamed events with default security. The first makes auto-reset events
// (bManualReset FALSE) and the second manual-reset ones; `initial` sets the starting state.
HANDLE autoEvent(bool initial = false) { return CreateEventA(nullptr, FALSE, initial, nullptr); }
HANDLE manualEvent(bool initial = false) { return CreateEventA(nullptr, TRUE, initial, nullptr); }

// Gives whole milliseconds since `t` on the steady clock. duration_cast truncates, so the timeout
// checks allow one millisecond of slack (39 for a 40 ms wait).
long msSince(Clock::time_point t)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

TEST(Handles, ValuesAreSmallDistinctAndNeverInvalid)
{
    std::set<HANDLE> seen;
    std::vector<HANDLE> hs;
    // All 100 events stay open together, so each new handle must differ from every live one. The
    // set insert fails on any duplicate, and each handle must fit in 31 bits and be neither null
    // nor INVALID_HANDLE_VALUE.
    for (int i = 0; i < 100; ++i) {
        HANDLE h = autoEvent();
        ASSERT_NE(h, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_LE(reinterpret_cast<uintptr_t>(h), 0x7FFFFFFFu);
        EXPECT_TRUE(seen.insert(h).second);
        hs.push_back(h);
    }
    for (HANDLE h : hs) EXPECT_TRUE(CloseHandle(h));
}

TEST(Handles, ClosingAnUnknownHandleFails)
{
    // Null, INVALID_HANDLE_VALUE and an arbitrary value must each fail with ERROR_INVALID_HANDLE.
    // The last error is cleared first, so the check shows that CloseHandle set it.
    for (HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x12340)}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CloseHandle(h));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    HANDLE e = autoEvent();
    EXPECT_TRUE(CloseHandle(e));
    // A second close of the same handle, and SetEvent on it afterwards, fail the same way, because
    // a closed handle is unknown.
    EXPECT_FALSE(CloseHandle(e));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetEvent(e));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Events, AutoResetConsumesOneSignalAndDoesNotCount)
{
    HANDLE e = autoEvent();
    // The event starts unsignalled. Two sets leave a single signal, so the first zero-timeout wait
    // takes it and the next one times out.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(e));
    EXPECT_TRUE(SetEvent(e));  // already signalled: not counted
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(e));
    // Set and then reset: the pending signal is dropped without any waiter seeing it.
    EXPECT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    CloseHandle(e);
}

TEST(Events, ManualResetStaysSignalledUntilReset)
{
    HANDLE e = manualEvent(true);
    // All three zero-timeout waits succeed because a wait does not consume a manual-reset event.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    CloseHandle(e);
}

TEST(Events, ManualResetReleasesEveryWaiter)
{
    HANDLE e = manualEvent();
    std::atomic<int> released{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 3; ++i)
        ts.emplace_back([&] {
            if (WaitForSingleObject(e, 5000) == WAIT_OBJECT_0) ++released;
        });
    // A waiter may reach its wait before or after this set. The event stays set either way, so all
    // three get WAIT_OBJECT_0 within 5 s.
    SetEvent(e);
    for (auto& t : ts) t.join();
    EXPECT_EQ(released.load(), 3);
    CloseHandle(e);
}

TEST(Events, AutoResetReleasesOneWaiterPerSignal)
{
    HANDLE e = autoEvent();
    // `done` tells the main thread that a waiter has woken before it reads the count, so round n
    // sees exactly n releases.
    HANDLE done = autoEvent();
    std::atomic<int> released{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 3; ++i)
        ts.emplace_back([&] {
            if (WaitForSingleObject(e, 5000) == WAIT_OBJECT_0) {
                ++released;
                SetEvent(done);
            }
        });
    // Each round frees one waiter, so after three rounds every thread has returned and the joins
    // do not block.
    for (int round = 1; round <= 3; ++round) {
        SetEvent(e);
        ASSERT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
        EXPECT_EQ(released.load(), round);
        EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT) << "the signal went to one waiter only";
    }
    for (auto& t : ts) t.join();
    CloseHandle(e);
    CloseHandle(done);
}

TEST(Waits, LowestSignalledIndexWinsAndOnlyItIsConsumed)
{
    // Both events start signalled. In a wait-any the lower index (stop) wins and only it is
    // consumed, so the second call returns index 1 and the third times out.
    HANDLE stop = autoEvent(true), notify = autoEvent(true);
    HANDLE both[2] = {stop, notify};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
    // A manual-reset object that wins is left signalled.
    HANDLE m = manualEvent(true);
    // notify, at index 0, is auto-reset and is consumed by the first wait. m, at index 1, is
    // manual-reset and stays signalled, so it wins both later waits.
    HANDLE mixed[2] = {notify, m};
    SetEvent(notify);
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_OBJECT_0 + 1);
    for (HANDLE h : {stop, notify, m}) CloseHandle(h);
}

TEST(Waits, WakesWhenAnotherThreadSignals)
{
    HANDLE a = autoEvent(), b = autoEvent();
    HANDLE hs[2] = {a, b};
    // The thread sets b after 20 ms, so the wait has to block and then wake on index 1 rather than
    // return at once.
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SetEvent(b);
    });
    EXPECT_EQ(WaitForMultipleObjects(2, hs, FALSE, 5000), WAIT_OBJECT_0 + 1);
    t.join();
    CloseHandle(a);
    CloseHandle(b);
}

TEST(Waits, TimeoutsLastAtLeastTheirTime)
{
    HANDLE e = autoEvent();
    auto t0 = Clock::now();
    EXPECT_EQ(WaitForSingleObject(e, 40), WAIT_TIMEOUT);
    EXPECT_GE(msSince(t0), 39);
    // The same handle may appear twice in a wait-any array.
    HANDLE hs[2] = {e, e};
    t0 = Clock::now();
    EXPECT_EQ(WaitForMultipleObjects(2, hs, FALSE, 30), WAIT_TIMEOUT);
    EXPECT_GE(msSince(t0), 29);
    CloseHandle(e);
}

TEST(Waits, BadArgumentsFail)
{
    HANDLE e = autoEvent(true);
    // This value lies inside the 31-bit range the handles above keep to, but it is not an open
    // handle.
    HANDLE bad = reinterpret_cast<HANDLE>(0x7FFFFF00);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // A bad handle anywhere in the array fails the whole wait, even though e at index 0 is
    // signalled.
    HANDLE withBad[2] = {e, bad};
    EXPECT_EQ(WaitForMultipleObjects(2, withBad, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0) << "a failed wait consumed nothing";
    HANDLE two[2] = {e, e};
    // Wait-all (bWaitAll TRUE) is refused with ERROR_NOT_SUPPORTED, and a count of zero fails with
    // ERROR_INVALID_PARAMETER.
    EXPECT_EQ(WaitForMultipleObjects(2, two, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(WaitForMultipleObjects(0, two, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(e);
}

TEST(Waits, ObjectOutlivesAHandleClosedDuringTheWait)
{
    // The close has to land while the wait runs; a slow start of the waiter makes it land
    // first (the wait then fails on the closed handle), so try with growing lead times.
    bool closedDuringWait = false;
    // The lead time grows 5, 10, … 30 ms over at most six attempts, and the loop stops at the
    // first wait that timed out.
    for (int attempt = 1; attempt <= 6 && !closedDuringWait; ++attempt) {
        HANDLE e = autoEvent();
        DWORD result = 0;
        std::thread t([&] { result = WaitForSingleObject(e, 60); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
        EXPECT_TRUE(CloseHandle(e));
        t.join();
        // Each attempt accepts either result. WAIT_TIMEOUT means the close came during the 60 ms
        // wait and the event lived on; WAIT_FAILED means the close came first.
        EXPECT_TRUE(result == WAIT_TIMEOUT || result == WAIT_FAILED) << result;
        closedDuringWait = result == WAIT_TIMEOUT;
    }
    EXPECT_TRUE(closedDuringWait);
}

// The thread body blocks until the event passed in `arg` is set. Its return value of 7 is not
// checked by these tests.
unsigned __stdcall blockOn(void* arg)
{
    WaitForSingleObject(static_cast<HANDLE>(arg), INFINITE);
    return 7;
}

// Writes the thread's own id into the DWORD at `arg`, so the test can compare it with the id that
// _beginthreadex reported.
unsigned __stdcall reportId(void* arg)
{
    *static_cast<DWORD*>(arg) = GetCurrentThreadId();
    return 0;
}

// Ends the thread with exit code 3 from inside the body, so the write through `arg` after that
// call never runs.
unsigned __stdcall endEarly(void* arg)
{
    _endthreadex(3);
    *static_cast<int*>(arg) = 1;  // never reached
    return 0;
}

TEST(Threads, HandleIsSignalledWhenTheThreadEnds)
{
    HANDLE go = autoEvent();
    unsigned id = 0;
    // The thread blocks on `go`, so its handle must stay unsignalled through the 20 ms wait and
    // become signalled only after `go` is set.
    auto th = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, blockOn, go, 0, &id));
    ASSERT_NE(th, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(WaitForSingleObject(th, 20), WAIT_TIMEOUT);
    SetEvent(go);
    EXPECT_EQ(WaitForSingleObject(th, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(th, 0), WAIT_OBJECT_0) << "an ended thread stays signalled";
    CloseHandle(th);
    CloseHandle(go);
}

TEST(Threads, IdMatchesTheThreadsOwnAndDiffersFromTheCaller)
{
    DWORD seen = 0;
    unsigned id = 0;
    // This test asks for a 64 KiB stack where the others pass 0. The handle becomes signalled only
    // after reportId returns, so `seen` is written before it is compared.
    auto th = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 64 * 1024, reportId, &seen, 0, &id));
    ASSERT_NE(th, nullptr);
    ASSERT_EQ(WaitForSingleObject(th, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(seen, id);
    EXPECT_NE(seen, GetCurrentThreadId());
    CloseHandle(th);
}

TEST(Threads, EndThreadExSignalsTheHandle)
{
    int reached = 0;
    auto th = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, endEarly, &reached, 0, nullptr));
    ASSERT_NE(th, nullptr);
    EXPECT_EQ(WaitForSingleObject(th, 5000), WAIT_OBJECT_0);
    // `reached` staying 0 shows that nothing after _endthreadex ran.
    EXPECT_EQ(reached, 0);
    CloseHandle(th);
}

TEST(Threads, ClosingTheHandleDoesNotStopTheThread)
{
    HANDLE go = autoEvent(), done = autoEvent();
    struct Args {
        HANDLE go, done;
    } args{go, done};
    // A lambda without captures converts to the plain function pointer that _beginthreadex takes.
    // `args` lives on the test's stack, which stays valid because the test waits on `done` before
    // it returns.
    auto th = reinterpret_cast<HANDLE>(_beginthreadex(
        nullptr, 0,
        [](void* p) -> unsigned {
            auto* a = static_cast<Args*>(p);
            WaitForSingleObject(a->go, INFINITE);
            SetEvent(a->done);
            return 0;
        },
        &args, 0, nullptr));
    ASSERT_NE(th, nullptr);
    // The handle is closed at once, yet the thread must still run to the end, which shows as
    // `done` being set after `go`.
    EXPECT_TRUE(CloseHandle(th));
    SetEvent(go);
    EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
    CloseHandle(go);
    CloseHandle(done);
}

TEST(Threads, SuspendedStartIsRefused)
{
    EXPECT_EQ(_beginthreadex(nullptr, 0, reportId, nullptr, 4 /* CREATE_SUSPENDED */, nullptr), 0u);
    // A null start routine also yields 0.
    EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
}

TEST(CriticalSections, ReentrantForItsOwnerExclusiveForOthers)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));  // the owner enters again
    // TryEnter runs on another thread because on the owner thread it would succeed by reentry. A
    // try that succeeds is left again at once, so the section's state is unchanged.
    auto otherCanEnter = [&] {
        BOOL got = FALSE;
        std::thread t([&] {
            got = TryEnterCriticalSection(&cs);
            if (got) LeaveCriticalSection(&cs);
        });
        t.join();
        return got != FALSE;
    };
    EXPECT_FALSE(otherCanEnter());
    LeaveCriticalSection(&cs);
    EXPECT_FALSE(otherCanEnter()) << "still held once";
    LeaveCriticalSection(&cs);
    EXPECT_TRUE(otherCanEnter());
    DeleteCriticalSection(&cs);
}

TEST(CriticalSections, BlockedThreadEntersWhenTheOwnerLeaves)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    // The section is owned with a count of two. The thread must stay blocked through the first
    // leave (checked after 10 ms) and get in only after the second.
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
    std::atomic<bool> entered{false};
    std::thread t([&] {
        EnterCriticalSection(&cs);
        entered = true;
        LeaveCriticalSection(&cs);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    LeaveCriticalSection(&cs);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(entered.load());
    LeaveCriticalSection(&cs);
    t.join();
    EXPECT_TRUE(entered.load());
    DeleteCriticalSection(&cs);
}

TEST(PerThread, LastErrorBelongsToEachThread)
{
    SetLastError(ERROR_ACCESS_DENIED);
    // `inThread` starts at 99, so a read that never happened would show. The new thread must start
    // at ERROR_SUCCESS, and its SetLastError must leave the main thread's value alone.
    DWORD inThread = 99;
    std::thread t([&] {
        inThread = GetLastError();
        SetLastError(ERROR_INVALID_HANDLE);
    });
    t.join();
    EXPECT_EQ(inThread, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Process, VersionTickCountAndIds)
{
    // The low byte of the low word must be at least 4, and the top bit must be clear.
    EXPECT_GE(LOBYTE(LOWORD(GetVersion())), 4);
    EXPECT_EQ(GetVersion() & 0x80000000u, 0u);
    EXPECT_NE(GetCurrentProcessId(), 0u);
    EXPECT_NE(GetCurrentThreadId(), 0u);
    // Two calls on the same thread must return the same id.
    EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
    DWORD t0 = GetTickCount();
    Sleep(25);
    // Unsigned subtraction gives the right elapsed time even if the tick count wraps between the
    // two reads.
    DWORD elapsed = GetTickCount() - t0;
    EXPECT_GE(elapsed, 24u);
    EXPECT_LT(elapsed, 5000u);
}

// recordPost fills these so the test can check what PostMessageA forwarded.
HWND g_seenHwnd;
UINT g_seenMsg;
WPARAM g_seenW;
LPARAM g_seenL;

BOOL recordPost(HWND h, UINT m, WPARAM w, LPARAM l)
{
    g_seenHwnd = h;
    g_seenMsg = m;
    g_seenW = w;
    g_seenL = l;
    return TRUE;
}

TEST(PostMessage, ForwardsToTheInstalledHandler)
{
    // The setter returns the previous handler. With none installed, a post fails with
    // ERROR_INVALID_WINDOW_HANDLE, and the original handler is put back at the end.
    KstPostMessageHandler before = KstSetPostMessageHandler(nullptr);
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x40), WM_APP + 2, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(KstSetPostMessageHandler(recordPost), nullptr);
    // With recordPost installed, the call returns its TRUE and all four arguments arrive
    // unchanged.
    EXPECT_TRUE(PostMessageA(reinterpret_cast<HWND>(0x40), WM_APP + 2, 3, 4));
    EXPECT_EQ(g_seenHwnd, reinterpret_cast<HWND>(0x40));
    EXPECT_EQ(g_seenMsg, static_cast<UINT>(WM_APP + 2));
    EXPECT_EQ(g_seenW, 3u);
    EXPECT_EQ(g_seenL, 4);
    EXPECT_EQ(KstSetPostMessageHandler(before), recordPost);
}

}  // namespace
