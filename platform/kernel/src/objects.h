// Kernel objects behind HANDLE values: the process-wide handle table and the dispatcher
// that blocks waiting threads on condition variables.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kst::kernel {

class KObject {
public:
    virtual ~KObject() = default;
    // Called when a handle to the object is closed; the object may outlive it through other
    // references (a wait in progress, a signalling thread, another handle).
    virtual void onHandleClosed() {}
};

using ObjectPtr = std::shared_ptr<KObject>;

// Adds the object to the table; returns its new handle, or null when the table is full.
HANDLE insertHandle(ObjectPtr object);
// The object behind a handle, or null for an unknown handle.
ObjectPtr lookupHandle(HANDLE h);
template <class T>
std::shared_ptr<T> lookupAs(HANDLE h)
{
    return std::dynamic_pointer_cast<T>(lookupHandle(h));
}

// ---- dispatcher ---------------------------------------------------------------------------
// Every waitable object's signal state is guarded by one process-wide lock; a waiting thread
// parks on its own condition variable, registered with each object it waits for.
std::mutex& dispatcherLock();

struct Waiter {
    std::condition_variable cv;
    bool woken = false;
};

class Waitable : public KObject {
public:
    // With dispatcherLock() held.
    virtual bool signalled() const = 0;
    // Takes the signal after a satisfied wait (auto-reset events clear themselves).
    virtual void consume() {}

    void addWaiter(Waiter* w) { waiters_.push_back(w); }
    void removeWaiter(Waiter* w);

protected:
    // With dispatcherLock() held: wakes every thread waiting on this object.
    void wakeWaiters();

private:
    std::vector<Waiter*> waiters_;
};

class Event : public Waitable {
public:
    Event(bool manualReset, bool initial) : manual_(manualReset), state_(initial) {}
    bool signalled() const override { return state_; }
    void consume() override
    {
        if (!manual_) state_ = false;
    }
    void set();
    void reset();

private:
    const bool manual_;
    bool state_;
};

class Thread : public Waitable {
public:
    bool signalled() const override { return ended_; }
    void markEnded();

private:
    bool ended_ = false;
};

// Deadline for a wait of `ms` milliseconds; INFINITE gives none.
struct Deadline {
    explicit Deadline(DWORD ms);
    bool infinite;
    std::chrono::steady_clock::time_point at;
    bool passed() const { return !infinite && std::chrono::steady_clock::now() >= at; }
};

// Waits with the lock held for any of the objects; returns its index, or -1 on time-out.
int waitAny(std::unique_lock<std::mutex>& lock, const std::vector<Waitable*>& objects, const Deadline& d);

// Mutexes wait outside the dispatcher (named ones across processes).
class MutexBase : public KObject {
public:
    // WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT or WAIT_FAILED (last error set).
    virtual DWORD wait(DWORD milliseconds) = 0;
    virtual bool release() = 0;
};

}  // namespace kst::kernel
