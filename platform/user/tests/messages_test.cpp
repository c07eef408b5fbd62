#include "support.h"

#include <kst/wire.h>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <kst/test/Sanitizer.h>
#include <kst/test/XDesktop.h>  // after gtest and JUCE: Xlib's macros (None, Bool) would clash

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

using kst::test::Recorder;
using kst::test::pumpUntil;

namespace {

class Messages : public ::testing::Test {
protected:
    void SetUp() override { Recorder::reset(); }
    void TearDown() override { Recorder::reset(); }
};

TEST_F(Messages, HandlesAre32BitAndNameTheirProcess)
{
    HWND a = Recorder::create(), b = Recorder::create();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    for (HWND h : {a, b}) {
        uintptr_t v = reinterpret_cast<uintptr_t>(h);
        EXPECT_LE(v, 0xFFFFFFFFu);
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        EXPECT_EQ(pid, static_cast<DWORD>(::getpid()) & 0x3FFFFFu);
    }
    EXPECT_TRUE(DestroyWindow(a));
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(DestroyWindow(a));
    EXPECT_TRUE(IsWindow(b));
    DestroyWindow(b);
}

TEST_F(Messages, PostsFromAnotherThreadArriveInOrderOnTheUiThread)
{
    HWND h = Recorder::create();
    std::vector<std::thread::id> threads;
    Recorder::handler() = [&](HWND, UINT msg, WPARAM, LPARAM, bool&) -> LRESULT {
        if (msg >= WM_APP) threads.push_back(std::this_thread::get_id());
        return 0;
    };
    std::thread poster([h] {
        for (int i = 0; i < 50; ++i) EXPECT_TRUE(PostMessageA(h, WM_APP + 2, static_cast<WPARAM>(i), 0));
    });
    poster.join();
    ASSERT_TRUE(pumpUntil([] { return Recorder::log().size() >= 50; }));
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(Recorder::log()[static_cast<size_t>(i)].msg, WM_APP + 2u);
        EXPECT_EQ(Recorder::log()[static_cast<size_t>(i)].wp, static_cast<WPARAM>(i));
        EXPECT_EQ(threads[static_cast<size_t>(i)], std::this_thread::get_id());
    }
    DestroyWindow(h);
    // A destroyed window takes no posts.
    EXPECT_FALSE(PostMessageA(h, WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(Messages, SendIsDirectOnTheOwnerThreadAndWaitsFromOthers)
{
    HWND h = Recorder::create();
    int depth = 0;
    Recorder::handler() = [&](HWND, UINT msg, WPARAM wp, LPARAM, bool& handled) -> LRESULT {
        if (msg != WM_USER + 5) return 0;
        handled = true;
        ++depth;
        return static_cast<LRESULT>(wp * 2);
    };
    EXPECT_EQ(SendMessageA(h, WM_USER + 5, 21, 0), 42);
    EXPECT_EQ(depth, 1);  // ran inside the call

    std::atomic<LRESULT> fromThread{0};
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        fromThread = SendMessageA(h, WM_USER + 5, 50, 0);
        returned = true;
        PostThreadMessageA(0, WM_NULL, 0, 0);  // wakes the test's pump
    });
    ASSERT_TRUE(pumpUntil([&] { return returned.load(); }));
    sender.join();
    EXPECT_EQ(fromThread.load(), 100);
    EXPECT_EQ(depth, 2);
    DestroyWindow(h);
}

TEST_F(Messages, ModalLoopsNestAndKeepDelivering)
{
    HWND h = Recorder::create();
    bool inner = false, outer = false;
    std::vector<int> order;
    Recorder::handler() = [&](HWND hw, UINT msg, WPARAM wp, LPARAM, bool&) -> LRESULT {
        if (msg == WM_APP + 10) {
            order.push_back(1);
            PostMessageA(hw, WM_APP + 11, 0, 0);
            KstRunModalLoop(&inner);  // nested loop inside a handler
            order.push_back(3);
            outer = true;
        } else if (msg == WM_APP + 11) {
            order.push_back(2);
            inner = true;
        }
        (void)wp;
        return 0;
    };
    PostMessageA(h, WM_APP + 10, 0, 0);
    ASSERT_TRUE(pumpUntil([&] { return outer; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    DestroyWindow(h);
}

TEST_F(Messages, RegisteredMessagesAreStableCaseInsensitiveAndSharedThroughTheRuntimeFolder)
{
    UINT a = RegisterWindowMessageA("KESTRUN tray notification");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageA("kestrun TRAY notification"), a);
    UINT b = RegisterWindowMessageA("Another message");
    EXPECT_NE(a, b);
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
    EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);

    // A name whose hashed number is taken by another name gets the next free number, and the
    // table (what other processes read) records both.
    std::string table = kst::wire::runtimeDir() + "/messages";
    uint32_t hash = 2166136261u;
    for (unsigned char c : std::string("collides")) hash = (hash ^ c) * 16777619u;
    UINT wanted = 0xC000 + hash % 0x4000;
    {
        std::ofstream out(table, std::ios::app);
        char line[64];
        std::snprintf(line, sizeof line, "%04X squatter\n", wanted);
        out << line;
    }
    UINT c = RegisterWindowMessageA("collides");
    EXPECT_NE(c, 0u);
    EXPECT_NE(c, wanted);
    std::ifstream in(table);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(content.find("squatter"), std::string::npos);
    char mine[64];
    std::snprintf(mine, sizeof mine, "%04X collides", c);
    EXPECT_NE(content.find(mine), std::string::npos);
}

TEST_F(Messages, GeometryAndFrame)
{
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    RECT r{0, 0, 300, 200};
    ASSERT_TRUE(AdjustWindowRectEx(&r, style, FALSE, WS_EX_DLGMODALFRAME));
    HWND h = Recorder::create(style);
    MoveWindow(h, 100, 50, r.right - r.left, r.bottom - r.top, TRUE);
    RECT c{};
    GetClientRect(h, &c);
    EXPECT_EQ(c.right, 300);
    EXPECT_EQ(c.bottom, 200);
    POINT p{0, 0};
    ClientToScreen(h, &p);
    EXPECT_EQ(p.x, 100 - r.left);
    EXPECT_EQ(p.y, 50 - r.top);
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
    EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
    POINT cur{-1, -1};
    EXPECT_TRUE(GetCursorPos(&cur));
    DestroyWindow(h);
}

TEST_F(Messages, ShowHideMinimiseRestoreAndLastActivePopup)
{
    HWND main = Recorder::create(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, nullptr, "main");
    EXPECT_FALSE(IsWindowVisible(main));
    ShowWindow(main, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_EQ(GetLastActivePopup(main), main);
    HWND popup = Recorder::create(WS_POPUP | WS_CAPTION, main, "popup");
    ShowWindow(popup, SW_SHOW);
    EXPECT_EQ(GetWindow(popup, GW_OWNER), main);
    EXPECT_EQ(GetLastActivePopup(main), popup);
    ShowWindow(popup, SW_HIDE);
    EXPECT_EQ(GetLastActivePopup(main), main);
    DestroyWindow(popup);

    SendMessageA(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(main));
    ShowWindow(main, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(main));
    ShowWindow(main, SW_RESTORE);
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_FALSE(IsIconic(main));
    // Close from the system menu's command goes through WM_CLOSE to destruction.
    SendMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(main));
}

// Times the calling thread went to sleep and was woken again.
long voluntarySwitches()
{
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + 24);
    return -1;
}

TEST_F(Messages, AStillWindowLetsTheUiThreadSleep)
{
    if (const char* s = kst::test::sanitizer()) GTEST_SKIP() << "wake-up counts are not the program's under " << s;
    HWND h = Recorder::create(WS_POPUP | WS_CAPTION | WS_SYSMENU, nullptr, "still");
    ShowWindow(h, SW_SHOW);
    pumpUntil([] { return false; }, 3500);  // painted, and past the release of its paint buffer
    long before = voluntarySwitches();
    pumpUntil([] { return false; }, 1000);
    long woken = voluntarySwitches() - before;
    // A window painting from a 100 Hz timer wakes the thread a hundred times a second.
    EXPECT_LT(woken, 20) << "woken " << woken << " times in 1 s";
    DestroyWindow(h);
}

// A round trip on the toolkit's X connection outside its event handler (the toolkit does one
// twenty times a second while a menu is up, to read the mouse buttons) reads the events waiting
// on the connection into Xlib's queue; the loop must not then sleep with them there.
TEST_F(Messages, InputReadAheadByARoundTripIsHandledAtOnce)
{
    const std::string title = "read ahead " + std::to_string(::getpid());
    HWND main = Recorder::create(WS_POPUP | WS_CAPTION | WS_SYSMENU, nullptr, title.c_str());
    HWND button = CreateWindowExA(0, "Button", "Press", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 20, 100, 30, main,
                                  reinterpret_cast<HMENU>(7), nullptr, nullptr);
    ShowWindow(main, SW_SHOW);
    // Shown where the X server has it (the click must land on the button) and, as far as the
    // window manager answers in time, focused: its traffic about the new window is then over,
    // and no later event could wake the loop to a click left waiting.
    auto placed = [&] {
        int x = 0, y = 0;
        RECT w{};
        GetWindowRect(main, &w);
        return kst::test::viewableWindowOrigin(title, &x, &y) && w.left == x && w.top == y;
    };
    for (int i = 0; i < 300 && !(placed() && GetForegroundWindow() == main); ++i) pumpUntil([] { return false; }, 50);
    ASSERT_TRUE(placed());
    RECT r{};
    GetWindowRect(button, &r);
    ASSERT_TRUE(kst::test::moveTo((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    kst::test::drain();
    auto clicked = [] {
        for (const auto& s : Recorder::log())
            if (s.msg == WM_COMMAND && LOWORD(s.wp) == 7 && HIWORD(s.wp) == BN_CLICKED) return true;
        return false;
    };
    ASSERT_FALSE(clicked());
    // xdotool returns once the server has the click; the round trip then takes its events in.
    ASSERT_TRUE(kst::test::xdotool("click 1"));
    (void)juce::ComponentPeer::getCurrentModifiersRealtime();
    // Nothing else comes to this window: a click left in Xlib's queue is never handled. Handled,
    // it comes within milliseconds; the bound only ends the wait, with room for a loaded machine.
    EXPECT_TRUE(pumpUntil(clicked, 15000)) << "the click waited in Xlib's queue";
    DestroyWindow(main);
}

// Only a window with a sizing frame may be sized by the window manager; one without keeps the
// size the program gives it, also when the program changes it.
TEST_F(Messages, TheWindowManagerSizesOnlyWindowsWithASizingFrame)
{
    struct Case {
        const char* name;
        DWORD style;
        bool sizable;
    } cases[] = {
        {"fixed", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, false},
        {"sizable", WS_OVERLAPPEDWINDOW, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string title = std::string(c.name) + " frame " + std::to_string(::getpid());
        HWND h = Recorder::create(c.style, nullptr, title.c_str());
        ShowWindow(h, SW_SHOW);
        kst::test::ManagedSize size;
        auto sizeIs = [&](int w, int ht) {
            return kst::test::managedWindowSize(title, &size) && size.w == w && size.h == ht;
        };
        // What the window manager does comes late on a loaded machine: the bounds only end the waits.
        const int wm = 20000;
        ASSERT_TRUE(pumpUntil([&] { return sizeIs(200, 150); }, wm)) << size.w << "x" << size.h;
        if (c.sizable) {
            EXPECT_EQ(size.maxW, 0);
            EXPECT_EQ(size.maxH, 0);
        } else {
            EXPECT_TRUE(size.minW == 200 && size.maxW == 200 && size.minH == 150 && size.maxH == 150)
                << size.minW << "x" << size.minH << " .. " << size.maxW << "x" << size.maxH;
        }

        // The program sizes its window: the limits follow.
        SetWindowPos(h, nullptr, 0, 0, 260, 170, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        EXPECT_TRUE(pumpUntil([&] { return sizeIs(260, 170); }, wm)) << size.w << "x" << size.h;
        if (!c.sizable) {
            EXPECT_TRUE(size.minW == 260 && size.maxW == 260 && size.minH == 170 && size.maxH == 170);
        }

        // Another client asks the window manager for another size; a later move shows that the
        // window manager has handled the request.
        ASSERT_TRUE(kst::test::xdotool("search --name '^" + title + "$' windowsize %@ 320 230 windowmove %@ 40 50"));
        int x = 0, y = 0;
        EXPECT_TRUE(pumpUntil([&] { return kst::test::managedWindowOrigin(title, &x, &y) && x == 40 && y == 50; }, wm))
            << x << "," << y;
        if (c.sizable)
            EXPECT_TRUE(pumpUntil([&] { return sizeIs(320, 230); }, wm)) << size.w << "x" << size.h;
        else
            EXPECT_TRUE(sizeIs(260, 170)) << size.w << "x" << size.h;
        DestroyWindow(h);
    }
}

TEST_F(Messages, AHiddenWindowLeavesTheTaskbarAlsoWhenMinimised)
{
    const std::string title = "taskbar entry " + std::to_string(::getpid());
    HWND main = Recorder::create(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, nullptr, title.c_str());
    ShowWindow(main, SW_SHOW);
    EXPECT_TRUE(pumpUntil([&] { return kst::test::windowManagerListsWindowNamed(title); })) << "shown: listed";
    SendMessageA(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ShowWindow(main, SW_HIDE);
    EXPECT_TRUE(pumpUntil([&] { return !kst::test::windowManagerListsWindowNamed(title); }))
        << "minimised and hidden: gone";
    ShowWindow(main, SW_RESTORE);
    EXPECT_TRUE(pumpUntil([&] { return kst::test::windowManagerListsWindowNamed(title); })) << "restored: listed again";
    EXPECT_FALSE(IsIconic(main));
    DestroyWindow(main);
}

}  // namespace
