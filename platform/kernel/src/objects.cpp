// Handle table, events, waits, threads, critical sections and the small per-thread and
// per-process services.
#include "objects.h"

#include <process.h>

#include <kst/kernel.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <exception>
#include <map>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace kst::kernel {

// ---- handle table -------------------------------------------------------------------------
namespace {
// Values are multiples of 4 below 2^31: non-null, never -1, and they fit in 32 bits. They are
// handed out in increasing order and reused only after the range wraps, so a stale value
// rarely names a newer object.
constexpr uint32_t kHandleStep = 4;
// The largest value handed out. 0x7FFFFFFC is itself a multiple of kHandleStep, so the range
// 4..0x7FFFFFFC holds 0x1FFFFFFF distinct values.
constexpr uint32_t kHandleLimit = 0x7FFFFFFCu;

// There is one table for the process. lock guards both the map and the next cursor. The map holds
// a shared reference, so a handle keeps its object alive until CloseHandle removes the entry.
struct HandleTable {
    std::mutex lock;
    std::map<uint32_t, ObjectPtr> objects;
    // The next value to try. It only moves forward, wrapping from kHandleLimit back to
    // kHandleStep.
    uint32_t next = kHandleStep;
};

HandleTable& table()
{
    static HandleTable* t = new HandleTable;  // never destroyed: handles outlive static teardown
    return *t;
}

// Truncating to 32 bits loses nothing for values that pass plausible(), which every caller checks
// first.
uint32_t handleValue(HANDLE h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }

bool plausible(HANDLE h)
{
    auto v = reinterpret_cast<uintptr_t>(h);
    // Rejects null, INVALID_HANDLE_VALUE (all bits set, so far above the limit) and any value off
    // the 4-step grid, without taking the table lock.
    return v != 0 && v <= kHandleLimit && v % kHandleStep == 0;
}
}  // namespace

HANDLE insertHandle(ObjectPtr object)
{
    HandleTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    // Refuses while fewer than two values are free, so the probing loop below always finds an
    // unused value and ends. With 0x1FFFFFFF values in all, the cutoff is 0x1FFFFFFE live handles.
    if (t.objects.size() >= (kHandleLimit / kHandleStep) - 1) return nullptr;
    // Skips values still in use after a wrap. For example, with next at 0x7FFFFFFC it moves to 4,
    // then 8, and so on, until a free value turns up.
    while (t.objects.count(t.next)) {
        t.next = t.next >= kHandleLimit ? kHandleStep : t.next + kHandleStep;
    }
    uint32_t v = t.next;
    // Advances past the value just taken, so the next insert starts after it and not at it.
    t.next = t.next >= kHandleLimit ? kHandleStep : t.next + kHandleStep;
    t.objects.emplace(v, std::move(object));
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(v));
}

ObjectPtr lookupHandle(HANDLE h)
{
    // Values that cannot be handles fail fast, with no lock and no map search.
    if (!plausible(h)) return nullptr;
    HandleTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.objects.find(handleValue(h));
    // Returns a copy of the shared pointer, so the caller's reference stays valid even if
    // CloseHandle erases the entry right afterwards.
    return it == t.objects.end() ? nullptr : it->second;
}

// ---- dispatcher ---------------------------------------------------------------------------
std::mutex& dispatcherLock()
{
    // Like the handle table, this mutex is never destroyed, so it stays usable during static
    // teardown.
    static std::mutex* m = new std::mutex;
    return *m;
}

void Waitable::removeWaiter(Waiter* w)
{
    // Erase-remove drops every registration of w, so a waiter that was added twice is still fully
    // removed in one call.
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), w), waiters_.end());
}

void Waitable::wakeWaiters()
{
    // Every registered waiter is woken, not just one. Each waiter re-checks its objects under the
    // dispatcher lock, and an auto-reset event is consumed only by the first waiter to check it.
    for (Waiter* w : waiters_) {
        // woken is the predicate the waiter's condition variable tests, so a notify that lands
        // before the waiter actually sleeps is not lost.
        w->woken = true;
        w->cv.notify_one();
    }
}

void Event::set()
{
    std::lock_guard<std::mutex> g(dispatcherLock());
    if (state_) return;  // a signalled event stays signalled once: signals are not counted
    state_ = true;
    wakeWaiters();
}

void Event::reset()
{
    std::lock_guard<std::mutex> g(dispatcherLock());
    // Clears the state without waking anyone; waiters react only to a change into the signalled
    // state.
    state_ = false;
}

void Thread::markEnded()
{
    std::lock_guard<std::mutex> g(dispatcherLock());
    // Stays set for good, so every later wait on the thread handle succeeds at once.
    ended_ = true;
    wakeWaiters();
}

Deadline::Deadline(DWORD ms) : infinite(ms == INFINITE)
{
    // For INFINITE the time point is unused, because passed() and waitAny test infinite first.
    // With ms 0 the deadline is now, so a zero-timeout wait checks the objects once and then
    // returns -1.
    at = std::chrono::steady_clock::now() + std::chrono::milliseconds(infinite ? 0 : ms);
}

int waitAny(std::unique_lock<std::mutex>& lock, const std::vector<Waitable*>& objects, const Deadline& d)
{
    // The waiter lives in this stack frame. It is unregistered from every object before each loop
    // turn ends, so no object keeps a pointer to it after return.
    Waiter self;
    for (;;) {
        // Checked in index order, so when several objects are signalled the lowest index wins and
        // only that one is consumed.
        for (size_t i = 0; i < objects.size(); ++i) {
            if (objects[i]->signalled()) {
                objects[i]->consume();
                return static_cast<int>(i);
            }
        }
        // The deadline is checked only after the objects, so an object signalled just as time runs
        // out is still reported instead of a time-out.
        if (d.passed()) return -1;
        // Cleared before registering, so a wake meant for an earlier turn does not end this sleep
        // at once.
        self.woken = false;
        for (Waitable* o : objects) o->addWaiter(&self);
        // Waiting releases the dispatcher lock, which lets set() and markEnded() run. Both the
        // signal and the woken flag are written under that lock, so the predicate sees every wake
        // that follows registration.
        if (d.infinite)
            self.cv.wait(lock, [&] { return self.woken; });
        else
            self.cv.wait_until(lock, d.at, [&] { return self.woken; });
        // Unregistered after every wake, time-out or spurious return; the loop then re-checks all
        // objects from the start.
        for (Waitable* o : objects) o->removeWaiter(&self);
    }
}

// ---- threads ------------------------------------------------------------------------------
namespace {
// Shared by _beginthreadex and the lazy ids of GetCurrentThreadId, so ids from the two paths never
// collide. Starting at 1 keeps 0 free to mean "not yet assigned".
std::atomic<DWORD> g_nextThreadId{1};
thread_local DWORD t_threadId = 0;
// Kept per thread, so one thread's failure never overwrites another thread's error code.
thread_local DWORD t_lastError = 0;

// A heap block passed through pthread_create. The new thread takes ownership of it and frees it
// when the trampoline returns.
struct ThreadStart {
    unsigned(__stdcall* start)(void*);
    void* arg;
    DWORD id;
    // A second reference to the Thread object besides the handle table, so markEnded can still run
    // after the handle has been closed.
    std::shared_ptr<Thread> thread;
};

// Marks the thread object ended however the thread leaves (return, _endthreadex, exception).
struct EndGuard {
    std::shared_ptr<Thread> thread;
    ~EndGuard() { thread->markEnded(); }
};

void* threadTrampoline(void* p)
{
    // Takes ownership at once, so the block is freed on every exit path.
    std::unique_ptr<ThreadStart> s(static_cast<ThreadStart*>(p));
    // Set before the start routine runs, so GetCurrentThreadId inside it returns the same id that
    // _beginthreadex reported to the creator.
    t_threadId = s->id;
    EndGuard guard{s->thread};
    // The start routine's return value is discarded; only the fact that the thread ended is
    // recorded.
    s->start(s->arg);
    return nullptr;
}
}  // namespace

}  // namespace kst::kernel

using namespace kst::kernel;

// ---- errors and process facts ---------------------------------------------------------------
DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

DWORD GetCurrentThreadId()
{
    // Threads not started by _beginthreadex get an id on their first call. For example, if the
    // main thread has not asked before, it receives 3 after two _beginthreadex calls have taken
    // ids 1 and 2.
    if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(1);
    return t_threadId;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD GetTickCount()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Milliseconds since an unspecified monotonic start. For example, tv_sec 5 and tv_nsec
    // 250000000 give 5250.
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Truncating to 32 bits makes the count wrap about every 49.7 days.
    return static_cast<DWORD>(ms);
}

// Reports 5.1 (build 2600): the low byte is the major version, the next the minor one, and the
// high bit is clear as on the NT family.
DWORD GetVersion() { return 5u | (1u << 8) | (2600u << 16); }

void Sleep(DWORD milliseconds)
{
    if (milliseconds == INFINITE) {
        // An INFINITE sleep never returns. pause blocks until a signal arrives, and the loop goes
        // back to pausing after each handler runs.
        for (;;) ::pause();
    }
    if (milliseconds == 0) {
        sched_yield();  // gives up the rest of the time slice
        return;
    }
    // Splits the delay into seconds and nanoseconds; for example, 1500 ms becomes 1 s and
    // 500000000 ns.
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // When interrupted, nanosleep writes the remaining time into ts, so repeating the call sleeps
    // only the remainder instead of restarting the whole delay.
    while (::nanosleep(&ts, &ts) != 0) {
    }
}

BOOL CloseHandle(HANDLE h)
{
    ObjectPtr object;
    if (plausible(h)) {
        HandleTable& t = table();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.objects.find(handleValue(h));
        if (it != t.objects.end()) {
            // The entry is taken out under the table lock, but the object is notified only after
            // that lock is released. This lets onHandleClosed use the handle table itself without
            // deadlocking on the non-recursive mutex.
            object = std::move(it->second);
            t.objects.erase(it);
        }
    }
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Runs outside the table lock. If object now holds the last reference, the object is destroyed
    // when this function returns.
    object->onHandleClosed();
    return TRUE;
}

// ---- events and waits ---------------------------------------------------------------------
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    // An empty name is treated the same as no name.
    if (name && *name) {
        // Named events are not shared across processes by this layer.
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    std::shared_ptr<Event> e;
    try {
        // Any non-zero BOOL counts as true for both flags.
        e = std::make_shared<Event>(manualReset != FALSE, initialState != FALSE);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HANDLE h = insertHandle(e);
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Clears the last error on success, so a caller that checks it after a successful create does
    // not see an older code.
    SetLastError(ERROR_SUCCESS);
    return h;
}

BOOL SetEvent(HANDLE h)
{
    // lookupAs yields null both for an unknown handle and for a handle naming something other than
    // an event, so both cases fail with ERROR_INVALID_HANDLE.
    auto e = lookupAs<Event>(h);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    e->set();
    return TRUE;
}

BOOL ResetEvent(HANDLE h)
{
    auto e = lookupAs<Event>(h);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    e->reset();
    return TRUE;
}

// A single wait is a one-element wait-any, where index 0 maps to WAIT_OBJECT_0.
DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds) { return WaitForMultipleObjects(1, &h, FALSE, milliseconds); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    // Validated before any lookup, so a bad count or a null array fails without touching the
    // table.
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Resolving takes references: the objects stay alive for the whole wait, also when another
    // thread closes their handles meanwhile.
    std::vector<ObjectPtr> refs(count);
    std::vector<Waitable*> waitables(count);
    for (DWORD i = 0; i < count; ++i) {
        refs[i] = lookupHandle(handles[i]);
        if (!refs[i]) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        waitables[i] = dynamic_cast<Waitable*>(refs[i].get());
        if (!waitables[i]) {
            auto* m = dynamic_cast<MutexBase*>(refs[i].get());
            // A mutex has its own wait, so it can only be waited for as the sole handle. Its
            // result, including WAIT_ABANDONED, is returned unchanged.
            if (m && count == 1) return m->wait(milliseconds);
            // Mutexes are waited for alone; files and mappings are not waitable here.
            SetLastError(m ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    // waitAll with a single handle is the same as wait-any, so only two or more handles are
    // refused.
    if (waitAll && count > 1) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    // The dispatcher lock is taken only after every handle has been resolved, so this function
    // never holds it while taking the table lock.
    std::unique_lock<std::mutex> lock(dispatcherLock());
    int index = waitAny(lock, waitables, Deadline(milliseconds));
    // For example, index 2 gives WAIT_OBJECT_0 + 2, while -1 means the deadline passed.
    return index < 0 ? WAIT_TIMEOUT : WAIT_OBJECT_0 + static_cast<DWORD>(index);
}

// ---- threads ------------------------------------------------------------------------------
uintptr_t _beginthreadex(void*, unsigned stackSize, unsigned(__stdcall* start)(void*), void* arg, unsigned initFlag,
                         unsigned* threadId)
{
    // Each failure sets both errno and the last error, for callers that check either one.
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        errno = EINVAL;
        return 0;
    }
    // Any non-zero creation flag is refused rather than ignored.
    if (initFlag != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        errno = EINVAL;
        return 0;
    }
    std::unique_ptr<ThreadStart> s;
    try {
        // The id is drawn from the shared counter before the thread exists, so it can be reported
        // to the creator even if the thread ends first.
        s.reset(new ThreadStart{start, arg, g_nextThreadId.fetch_add(1), std::make_shared<Thread>()});
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        errno = ENOMEM;
        return 0;
    }
    // The handle is created before the thread starts, so the Thread object is already registered
    // and waitable even if the thread finishes immediately.
    HANDLE h = insertHandle(s->thread);
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        errno = ENOMEM;
        return 0;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The thread is detached and never joined; its end is visible only through the Thread object's
    // signal.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // A stackSize of zero keeps the default stack. Smaller non-zero requests are raised to
    // PTHREAD_STACK_MIN, which pthread_attr_setstacksize would otherwise reject.
    if (stackSize) pthread_attr_setstacksize(&attr, std::max<size_t>(stackSize, PTHREAD_STACK_MIN));
    DWORD id = s->id;
    pthread_t tid;
    int rc = pthread_create(&tid, &attr, threadTrampoline, s.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // Removes the table entry made above. s still owns the start block and frees it on return.
        CloseHandle(h);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        errno = rc;
        return 0;
    }
    s.release();  // the thread owns its start block now
    if (threadId) *threadId = id;
    return reinterpret_cast<uintptr_t>(h);
}

// The exit code is discarded.
void _endthreadex(unsigned) { pthread_exit(nullptr); }

// ---- critical sections --------------------------------------------------------------------
void InitializeCriticalSection(LPCRITICAL_SECTION cs) { cs->Impl = new std::recursive_mutex; }

void DeleteCriticalSection(LPCRITICAL_SECTION cs)
{
    // Deleting a null pointer does nothing, and Impl is cleared here, so a second delete of the
    // same section is harmless.
    delete static_cast<std::recursive_mutex*>(cs->Impl);
    cs->Impl = nullptr;
}

// The mutex is recursive: the owning thread may enter again and must leave once per entry. Impl
// must first have been created by InitializeCriticalSection.
void EnterCriticalSection(LPCRITICAL_SECTION cs) { static_cast<std::recursive_mutex*>(cs->Impl)->lock(); }

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs)
{
    // Also succeeds at once for the owning thread, since the mutex is recursive.
    return static_cast<std::recursive_mutex*>(cs->Impl)->try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) { static_cast<std::recursive_mutex*>(cs->Impl)->unlock(); }

// ---- window messages ------------------------------------------------------------------------
namespace {
// Atomic, so the handler can be replaced while other threads are posting.
std::atomic<KstPostMessageHandler> g_postHandler{nullptr};
}

KstPostMessageHandler KstSetPostMessageHandler(KstPostMessageHandler handler)
{
    // Returns the previous handler, so a caller can put it back later.
    return g_postHandler.exchange(handler);
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    KstPostMessageHandler handler = g_postHandler.load();
    if (!handler) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The handler's result is passed through unchanged.
    return handler(hwnd, msg, wParam, lParam);
}
