// The driver-event notifier against the driver stand-in. Posts are observed through the
// kernel layer's PostMessageA carrier.
#include <Kst1394Notificator.h>

#include <kst/kernel.h>

#include "DriverFixture.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

namespace kst::test {
namespace {

using kst::gen2::CKst1394Notificator;

struct Post {
    HWND hWnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Records every post; can hold the posting thread inside PostMessageA until released.
class PostRecorder {
public:
    static PostRecorder& Instance()
    {
        static PostRecorder recorder;
        return recorder;
    }

    void Install()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posts.clear();
        m_holding = false;
        m_previous = KstSetPostMessageHandler(&PostRecorder::Handler);
    }
    void Uninstall()
    {
        Release();
        KstSetPostMessageHandler(m_previous);
    }

    // Posts from now on wait inside PostMessageA until Release.
    void Hold()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holding = true;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holding = false;
        m_changed.notify_all();
    }

    std::vector<Post> Posts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_posts;
    }
    size_t Count() { return Posts().size(); }

    // Waits (bounded) until `count` posts have arrived.
    bool WaitForCount(size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_posts.size() >= count; });
    }
    // True when no further post arrives within `quiet` (for checks that nothing happens).
    bool StaysAt(size_t count, std::chrono::milliseconds quiet = std::chrono::milliseconds(150))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, quiet, [&] { return m_posts.size() > count; });
        return m_posts.size() == count;
    }

private:
    static BOOL Handler(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        PostRecorder& self = Instance();
        std::unique_lock<std::mutex> lock(self.m_mutex);
        self.m_posts.push_back(Post{hWnd, msg, wParam, lParam});
        self.m_changed.notify_all();
        self.m_changed.wait(lock, [&] { return !self.m_holding; });
        return TRUE;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Post> m_posts;
    bool m_holding = false;
    KstPostMessageHandler m_previous = nullptr;
};

HWND FakeWindow(uintptr_t value) { return reinterpret_cast<HWND>(value); }

class NotificatorTest : public DriverFixture {
protected:
    void SetUp() override
    {
        DriverFixture::SetUp();
        recorder.Install();
    }
    void TearDown() override
    {
        recorder.Uninstall();
        DriverFixture::TearDown();
    }

    // The event handle value the notifier registered, from the driver's log.
    DWORD RegisteredEvent()
    {
        for (const LoggedRequest& r : Requests())
            if (r.code == IOCTL_KST_REGISTER_EVENT) return r.InputWord();
        return 0;
    }

    // Reads notifications as the control panel's handler does: until the first failure.
    static std::vector<LONG> Drain(CKst1394Notificator& n)
    {
        std::vector<LONG> types;
        _KST_NOTIFICATION notification;
        for (;;) {
            std::memset(&notification, 0, sizeof notification);
            if (n.GetNotification(&notification) != 0) break;
            types.push_back(notification.dwType);
            if (types.size() > 100) break;
        }
        return types;
    }

    // The stand-in attaches a handle's event channel while the first events may already be
    // queued, and then signals once more for them. One event, its post (with a target set) and a
    // short quiet time let that pass, so a test sees only the signals it causes. Returns the
    // posts so far.
    size_t Settle(CKst1394Notificator& n, bool withTarget = true)
    {
        const size_t before = recorder.Count();
        QueueEvent(99);
        if (withTarget) {
            EXPECT_TRUE(recorder.WaitForCount(before + 1)) << "the settling event was not posted";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(Drain(n), (std::vector<LONG>{99}));
        return recorder.Count();
    }

    PostRecorder& recorder = PostRecorder::Instance();
};

TEST_F(NotificatorTest, StartOpensRegistersAndPostsOnEachDriverSignal)
{
    CKst1394Notificator n;
    n.SetTarget(FakeWindow(0x1234), WM_KST_NOTIFY, 0, 0);
    ASSERT_EQ(n.Start(), 0u);
    EXPECT_TRUE(n.IsOpen());

    std::vector<LoggedRequest> log = Requests();
    ASSERT_EQ(Describe(log), (std::vector<std::string>{Describe(IOCTL_KST_GET_DRIVER_VERSION, 0, 12),
                                                       Describe(IOCTL_KST_REGISTER_EVENT, 4, 0)}));
    EXPECT_EQ(log[0].handle, log[1].handle);
    EXPECT_NE(log[1].InputWord(), 0u);

    const size_t settled = Settle(n);
    ASSERT_GE(settled, 1u);
    Post p = recorder.Posts()[0];
    EXPECT_EQ(p.hWnd, FakeWindow(0x1234));
    EXPECT_EQ(p.msg, 0x8002u);
    EXPECT_EQ(p.wParam, 0u);
    EXPECT_EQ(p.lParam, 0);

    QueueEvent(2);
    ASSERT_TRUE(recorder.WaitForCount(settled + 1));
    EXPECT_TRUE(recorder.StaysAt(settled + 1));
    EXPECT_EQ(Drain(n), (std::vector<LONG>{2}));

    // SetTarget while running: the next post uses the new values.
    n.SetTarget(FakeWindow(0x5678), WM_APP + 9, 3, 4);
    QueueEvent(3);
    ASSERT_TRUE(recorder.WaitForCount(settled + 2));
    p = recorder.Posts()[settled + 1];
    EXPECT_EQ(p.hWnd, FakeWindow(0x5678));
    EXPECT_EQ(p.msg, static_cast<UINT>(WM_APP + 9));
    EXPECT_EQ(p.wParam, 3u);
    EXPECT_EQ(p.lParam, 4);
    EXPECT_EQ(Drain(n), (std::vector<LONG>{3}));

    EXPECT_EQ(n.Stop(), 0u);
    EXPECT_FALSE(n.IsOpen());
}

TEST_F(NotificatorTest, ThreeQueuedEventsGiveOneMessageAndAreAllRead)
{
    CKst1394Notificator n;
    n.SetTarget(FakeWindow(0x99), WM_KST_NOTIFY, 0, 0);
    ASSERT_EQ(n.Start(), 0u);
    const size_t settled = Settle(n);

    // Hold the thread inside a post, queue three events meanwhile, then let it go.
    recorder.Hold();
    QueueEvent(1);
    ASSERT_TRUE(recorder.WaitForCount(settled + 1));
    EXPECT_EQ(Drain(n), (std::vector<LONG>{1}));
    QueueEvent(2);
    QueueEvent(3);
    QueueEvent(7);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the three signals reach the event
    recorder.Release();

    ASSERT_TRUE(recorder.WaitForCount(settled + 2));
    EXPECT_TRUE(recorder.StaysAt(settled + 2)) << "three signals while busy make one message";
    EXPECT_EQ(Drain(n), (std::vector<LONG>{2, 3, 7}));
    EXPECT_EQ(n.Stop(), 0u);
}

TEST_F(NotificatorTest, NullTargetPostsNothing)
{
    CKst1394Notificator n;
    ASSERT_EQ(n.Start(), 0u);
    EXPECT_EQ(Settle(n, false), 0u);
    QueueEvent(2);
    EXPECT_TRUE(recorder.StaysAt(0));
    EXPECT_EQ(Drain(n), (std::vector<LONG>{2}));

    n.SetTarget(FakeWindow(0x42), WM_KST_NOTIFY, 0, 0);
    QueueEvent(3);
    ASSERT_TRUE(recorder.WaitForCount(1));
    EXPECT_EQ(recorder.Posts()[0].hWnd, FakeWindow(0x42));

    n.SetTarget(nullptr, 0, 0, 0);
    QueueEvent(2);
    EXPECT_TRUE(recorder.StaysAt(1));
    EXPECT_EQ(n.Stop(), 0u);
}

TEST_F(NotificatorTest, StopWithoutStartAndStopTwiceSucceed)
{
    CKst1394Notificator n;
    EXPECT_EQ(n.Stop(), 0u);
    EXPECT_FALSE(n.IsOpen());

    ASSERT_EQ(n.Start(), 0u);
    EXPECT_EQ(n.Stop(), 0u);
    EXPECT_FALSE(n.IsOpen());
    EXPECT_EQ(n.Stop(), 0u);

    // Stopped: the device is closed, so reading fails without a request.
    ClearRequests();
    _KST_NOTIFICATION notification{};
    EXPECT_EQ(n.GetNotification(&notification), KST_E_NOT_OPEN);
    EXPECT_TRUE(Requests().empty());
    n.SetTarget(nullptr, 0, 0, 0);
}

TEST_F(NotificatorTest, StartAgainAfterStopRegistersOnAFreshHandle)
{
    CKst1394Notificator n;
    n.SetTarget(FakeWindow(7), WM_KST_NOTIFY, 0, 0);
    ASSERT_EQ(n.Start(), 0u);
    ASSERT_EQ(n.Stop(), 0u);
    ASSERT_EQ(n.Start(), 0u);
    const size_t settled = Settle(n);
    EXPECT_GE(settled, 1u);
    QueueEvent(2);
    ASSERT_TRUE(recorder.WaitForCount(settled + 1));
    EXPECT_TRUE(recorder.StaysAt(settled + 1)) << "one thread posts, not two";
    EXPECT_EQ(Drain(n), (std::vector<LONG>{2}));
    EXPECT_EQ(n.Stop(), 0u);
}

TEST_F(NotificatorTest, StartFailuresReturnTheirCodeAndLeaveItClosed)
{
    {
        SetDriverVersion(2, 12);
        CKst1394Notificator n;
        EXPECT_EQ(n.Start(), KST_E_DRIVER_VERSION);
        EXPECT_FALSE(n.IsOpen());
        EXPECT_EQ(n.Stop(), 0u);
        SetDriverVersion(2, 13);
    }
    {
        FailRequest(IOCTL_KST_REGISTER_EVENT, ERROR_ACCESS_DENIED);
        CKst1394Notificator n;
        EXPECT_EQ(n.Start(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(n.IsOpen());
        EXPECT_EQ(n.Stop(), 0u);
        FailRequest(IOCTL_KST_REGISTER_EVENT, 0);
    }
    {
        StopDriver();
        CKst1394Notificator n;
        DWORD result = n.Start();
        EXPECT_NE(result, 0u);
        EXPECT_FALSE(n.IsOpen());
    }
}

// A notifier destroyed without Stop tells its thread to end; the thread, the last owner of
// the events, closes them.
TEST_F(NotificatorTest, DestroyedWithoutStopTheThreadEndsAndClosesTheEvents)
{
    auto* n = new CKst1394Notificator;
    n->SetTarget(FakeWindow(3), WM_KST_NOTIFY, 0, 0);
    ASSERT_EQ(n->Start(), 0u);
    HANDLE event = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(RegisteredEvent()));
    ASSERT_NE(event, nullptr);
    delete n;
    EXPECT_TRUE(WaitFor([&] { return !SetEvent(event); })) << "the events were never closed";
    EXPECT_TRUE(recorder.StaysAt(0));
}

// The open point of a thread that outlives Stop: the thread is held inside its post past the
// 10 s limit, the notifier is destroyed and its memory overwritten; released, the thread must
// neither touch that memory nor post again, and it closes the events as it ends.
TEST_F(NotificatorTest, AThreadThatOutlivesStopNeverTouchesTheDestroyedNotifier)
{
    alignas(CKst1394Notificator) unsigned char storage[sizeof(CKst1394Notificator)];
    auto* n = new (storage) CKst1394Notificator;
    n->SetTarget(FakeWindow(0x77), WM_KST_NOTIFY, 0, 0);
    ASSERT_EQ(n->Start(), 0u);
    HANDLE event = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(RegisteredEvent()));
    ASSERT_NE(event, nullptr);

    const size_t settled = Settle(*n);
    recorder.Hold();
    QueueEvent(2);
    ASSERT_TRUE(recorder.WaitForCount(settled + 1));

    EXPECT_EQ(n->Stop(), KST_E_FAILED) << "the thread did not end within 10 s";
    EXPECT_FALSE(n->IsOpen()) << "the device is closed all the same";
    n->SetTarget(nullptr, 0, 0, 0);
    n->~CKst1394Notificator();
    std::memset(storage, 0xA5, sizeof storage);

    recorder.Release();
    EXPECT_TRUE(WaitFor([&] { return !SetEvent(event); })) << "the thread did not end";
    EXPECT_TRUE(recorder.StaysAt(settled + 1));
}

}  // namespace
}  // namespace kst::test
