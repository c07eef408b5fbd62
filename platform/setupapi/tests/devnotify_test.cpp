// The device-change listener against the fake driver: arrivals, removals, a driver that
// starts late or goes away, and stopping.
#include "fake_driver.h"

#include <kst/devnotify.h>
#include <kst/test/SocketPeer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <pthread.h>

using kst::DeviceChange;
using kst::DeviceChangeListener;
using kst::test::fake::FakeDriver;

namespace {
// Armed, the next thread creation returns only after the new thread's first callback has run
// (or 200 ms have passed): a listener whose thread calls back before start() has stored the
// state that stop() uses shows it deterministically. Sanitizers interpose pthread_create
// themselves (and ThreadSanitizer reports the race on its own), so the hold is left out there.
std::atomic<bool> holdNextThread{false};
std::atomic<bool> calledBack{false};
}  // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KST_NO_THREAD_HOLD 1
#endif
#endif
#if !defined(KST_NO_THREAD_HOLD) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*run)(void*), void* arg)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    const int result = real(thread, attr, run, arg);
    if (result == 0 && holdNextThread.exchange(false))
        for (int i = 0; i < 200 && !calledBack; ++i) usleep(1000);
    return result;
}
#endif

namespace {

const GUID kV2 = {0x006902CB, 0xE626, 0x45B4, {0x8A, 0x62, 0x2E, 0xAA, 0xD6, 0x3F, 0x8D, 0x12}};
const GUID kV1 = {0x5BAEE048, 0x7BC9, 0x4DA5, {0xA6, 0xFA, 0x84, 0x24, 0x42, 0x9E, 0x36, 0xC5}};

struct Seen {
    DeviceChange change;
    GUID guid;
    std::string path;
};

// Collects the callbacks and lets the test wait for a count of them.
class Recorder {
public:
    DeviceChangeListener::Callback callback()
    {
        return [this](DeviceChange c, const GUID& g, const std::string& p) {
            std::lock_guard<std::mutex> l(m_);
            seen_.push_back({c, g, p});
            cv_.notify_all();
        };
    }
    bool waitFor(size_t n, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return seen_.size() >= n; });
    }
    std::vector<Seen> seen()
    {
        std::lock_guard<std::mutex> l(m_);
        return seen_;
    }
    // "+path" for an arrival, "-path" for a removal, in order.
    std::vector<std::string> summary()
    {
        std::vector<std::string> out;
        for (auto& s : seen()) out.push_back((s.change == DeviceChange::arrival ? "+" : "-") + s.path);
        return out;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Seen> seen_;
};

using Strings = std::vector<std::string>;

TEST(DeviceChangeListener, AnnouncesPresentInterfacesThenChanges)
{
    FakeDriver driver;
    driver.addInterface(kV2, "unit0");
    driver.addInterface(kV1, "unit0-v1");
    driver.start();
    Recorder rec;
    DeviceChangeListener listener;
    ASSERT_TRUE(listener.start(rec.callback()));
    ASSERT_TRUE(rec.waitFor(2));
    auto seen = rec.seen();
    EXPECT_EQ(seen[0].guid, kV2);
    EXPECT_EQ(seen[1].guid, kV1);
    ASSERT_TRUE(driver.waitForSubscribers(1, 5000));
    driver.addInterface(kV2, "unit1");
    driver.removeInterface(kV2, "unit0");
    ASSERT_TRUE(rec.waitFor(4));
    EXPECT_EQ(rec.summary(), (Strings{"+unit0", "+unit0-v1", "+unit1", "-unit0"}));
    listener.stop();
    EXPECT_FALSE(listener.running());
}

TEST(DeviceChangeListener, DriverStartingLaterAnnouncesItsInterfaces)
{
    FakeDriver driver;
    driver.addInterface(kV2, "unit0");
    Recorder rec;
    DeviceChangeListener listener;
    ASSERT_TRUE(listener.start(rec.callback()));
    EXPECT_FALSE(rec.waitFor(1, 30));
    driver.start();
    ASSERT_TRUE(rec.waitFor(1));
    EXPECT_EQ(rec.summary(), (Strings{"+unit0"}));
}

TEST(DeviceChangeListener, DriverGoingAwayRemovesAndRestartAnnouncesAgain)
{
    FakeDriver driver;
    driver.addInterface(kV2, "unit0");
    driver.addInterface(kV2, "unit1");
    driver.start();
    Recorder rec;
    DeviceChangeListener listener;
    ASSERT_TRUE(listener.start(rec.callback()));
    ASSERT_TRUE(rec.waitFor(2));
    driver.stop();
    ASSERT_TRUE(rec.waitFor(4));
    auto s = rec.summary();
    EXPECT_EQ(Strings(s.begin() + 2, s.end()), (Strings{"-unit0", "-unit1"}));
    driver.removeInterface(kV2, "unit1");
    driver.start();
    ASSERT_TRUE(rec.waitFor(5));
    EXPECT_EQ(rec.summary().back(), "+unit0");
}

TEST(DeviceChangeListener, StopIsPromptWhileWaitingAndWhileConnected)
{
    for (bool running : {false, true}) {
        FakeDriver driver;
        driver.addInterface(kV2, "unit0");
        if (running) driver.start();
        Recorder rec;
        DeviceChangeListener listener;
        ASSERT_TRUE(listener.start(rec.callback()));
        if (running) {
            ASSERT_TRUE(rec.waitFor(1));
            ASSERT_TRUE(driver.waitForSubscribers(1, 5000));
        }
        auto t0 = std::chrono::steady_clock::now();
        listener.stop();
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_LT(ms, 500) << (running ? "connected" : "waiting");
        size_t before = rec.seen().size();
        if (running) driver.removeInterface(kV2, "unit0");
        EXPECT_FALSE(rec.waitFor(before + 1, 30)) << "a callback after stop";
        listener.stop();  // again: nothing to do
    }
}

TEST(DeviceChangeListener, CallbackMayStopTheListener)
{
    FakeDriver driver;
    driver.addInterface(kV2, "unit0");
    driver.addInterface(kV2, "unit1");
    driver.start();
    Recorder rec;
    auto record = rec.callback();
    std::promise<void> gone;
    int calls = 0;
    auto listener = std::make_unique<DeviceChangeListener>();
    calledBack = false;
    holdNextThread = true;  // the first callback may come while start() is still running
    ASSERT_TRUE(listener->start([&](DeviceChange c, const GUID& g, const std::string& p) {
        record(c, g, p);
        if (calls++ == 0) {
            listener.reset();  // stops and destroys it from its own thread
            gone.set_value();
        }
        calledBack = true;
    }));
    holdNextThread = false;
    ASSERT_EQ(gone.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ASSERT_TRUE(rec.waitFor(1));
    EXPECT_FALSE(rec.waitFor(2, 50)) << "a callback after the stop";
    EXPECT_EQ(rec.summary(), (Strings{"+unit0"}));
}

// A socket that accepts and hangs up at once is no driver: the listener pauses, growing up to a
// ceiling, before each new attempt instead of reconnecting at once, and still finds a real
// driver afterwards.
TEST(DeviceChangeListener, ASocketThatHangsUpIsRetriedAfterGrowingPauses)
{
    using namespace std::chrono;
    FakeDriver driver;
    driver.addInterface(kV2, "unit0");
    Recorder rec;
    DeviceChangeListener listener;
    {
        kst::test::SocketPeer hangUp(driver.socketPath(), ::geteuid(), kst::test::SocketPeer::Mode::hangUpAtOnce);
        ASSERT_TRUE(listener.start(rec.callback()));
        // Pauses of 5 ms doubling to 640 ms: 12 attempts take 3.2 s (at once, a few ms); without
        // the ceiling the pause before the 12th is 5.1 s.
        const size_t attempts = 12;
        const auto deadline = steady_clock::now() + seconds(30);
        while (hangUp.acceptTimes().size() < attempts && steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(20));
        const auto at = hangUp.acceptTimes();
        ASSERT_GE(at.size(), attempts) << "it gave up after " << at.size() << " attempts";
        const auto ms = [&](size_t from, size_t to) { return duration_cast<milliseconds>(at[to] - at[from]).count(); };
        EXPECT_GE(ms(0, attempts - 1), 3000) << "it reconnected without pausing";
        for (size_t i = 1; i < attempts; ++i)
            EXPECT_LT(ms(i - 1, i), 2500) << "the pause before attempt " << i + 1 << " grew beyond its ceiling";
        hangUp.stop();
    }
    ::unlink(driver.socketPath().c_str());
    driver.start();
    ASSERT_TRUE(rec.waitFor(1)) << "the driver that came after was not found";
    EXPECT_EQ(rec.summary(), (Strings{"+unit0"}));
}

TEST(DeviceChangeListener, StartRefusesASecondStartAndAnEmptyCallback)
{
    FakeDriver driver;
    Recorder rec;
    DeviceChangeListener listener;
    EXPECT_FALSE(listener.start(nullptr));
    ASSERT_TRUE(listener.start(rec.callback()));
    EXPECT_FALSE(listener.start(rec.callback()));
    listener.stop();
    EXPECT_TRUE(listener.start(rec.callback())) << "a stopped listener starts again";
}

}  // namespace
