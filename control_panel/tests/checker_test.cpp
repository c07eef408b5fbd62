// The single-instance checker inside one process: the command-line test, the start-up lock
// as other threads see it, and publishing and raising a window through the named mapping.
#include "InstanceChecker.h"
#include "support.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// IsExitCommandLine looks only at the second character. "-E" fails on case, "e" has no second
// character and "--e" has '-' there, while " e" passes.
TEST(CommandLine, SecondCharacterLowerCaseEMeansClose)
{
    struct Case {
        const char* line;
        BOOL exit;
    } cases[] = {{"-e", TRUE}, {"/e", TRUE}, {"xe", TRUE},     {"ee", TRUE},  {"-exit", TRUE}, {"-E", FALSE},
                 {"e", FALSE}, {"", FALSE},  {nullptr, FALSE}, {"e-", FALSE}, {" e", TRUE},    {"--e", FALSE}};
    for (const Case& c : cases) EXPECT_EQ(IsExitCommandLine(c.line), c.exit) << (c.line ? c.line : "(null)");
}

// Another thread's view of the start-up mutex: whether it could take it at once.
bool MutexFreeForOthers()
{
    // A thread owns a mutex and may take one it already owns, so only a fresh thread shows whether
    // another owner holds it. An abandoned mutex counts as taken, and it is released again so the
    // check leaves no lock behind.
    bool free = false;
    std::thread([&] {
        HANDLE m = ::CreateMutexA(nullptr, FALSE, KESTRUN_INSTANCE_NAME);
        DWORD r = ::WaitForSingleObject(m, 0);
        free = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
        if (free) ::ReleaseMutex(m);
        ::CloseHandle(m);
    }).join();
    return free;
}

HWND PublishedHandle()
{
    HANDLE m = ::OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "CInstanceChecker_MMF_KESTRUN App");
    // A non-null sentinel, so a missing mapping differs from one that holds a null window.
    if (!m) return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0xDEAD));
    // The handle is read as the mapping's first four bytes.
    auto* v = static_cast<DWORD*>(::MapViewOfFile(m, FILE_MAP_READ, 0, 0, 4));
    HWND h = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(*v));
    ::UnmapViewOfFile(v);
    ::CloseHandle(m);
    return h;
}

// The messages a "running instance" window receives.
struct Received {
    UINT msg;
    WPARAM wParam;
    ULONG_PTR dwData = 0;
    std::string data;
};
std::vector<Received>& Log()
{
    static std::vector<Received> log;
    return log;
}

LRESULT CALLBACK RunningProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    // Logged but not passed on, so DefWindowProcA never destroys the window.
    if (msg == WM_CLOSE) {
        Log().push_back({msg, wp, 0, {}});
        return 0;  // the window stays for the next case
    }
    if (msg == WM_COPYDATA) {
        auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lp);
        // Exactly cbData bytes are kept, so a terminator sent with the text shows up in data.
        Log().push_back({msg, wp, cds->dwData, std::string(static_cast<const char*>(cds->lpData), cds->cbData)});
        return 0;
    }
    return ::DefWindowProcA(h, msg, wp, lp);
}

class Checker : public ::testing::Test {
protected:
    void SetUp() override
    {
        Log().clear();
        WNDCLASSA wc{};
        wc.lpfnWndProc = RunningProc;
        wc.lpszClassName = "KstCpRunning";
        ::RegisterClassA(&wc);
        m_hRunning = ::CreateWindowExA(0, "KstCpRunning", "running", WS_POPUP, 10, 10, 100, 80, nullptr, nullptr,
                                       nullptr, nullptr);
        m_main.Attach(m_hRunning);
    }
    void TearDown() override
    {
        // Cleared before Detach so the application points at no detached window. Closing
        // g_InstanceMapping lets the next test start with no mapping.
        AfxGetApp()->m_pMainWnd = nullptr;
        m_main.Detach();
        ::DestroyWindow(m_hRunning);
        if (g_InstanceMapping) ::CloseHandle(g_InstanceMapping);
        g_InstanceMapping = nullptr;
    }
    HWND m_hRunning = nullptr;
    CWnd m_main;
};

TEST_F(Checker, MappingNameAndStartupLock)
{
    CInstanceChecker checker;
    EXPECT_STREQ(checker.GetMappingName(), "CInstanceChecker_MMF_KESTRUN App");
    EXPECT_TRUE(MutexFreeForOthers());
    checker.LockStartup();
    EXPECT_FALSE(MutexFreeForOthers());
    checker.UnlockStartup();
    EXPECT_TRUE(MutexFreeForOthers());
    checker.UnlockStartup();  // not held: nothing happens
    {
        CInstanceChecker dying;
        dying.LockStartup();
        EXPECT_FALSE(MutexFreeForOthers());
    }
    EXPECT_TRUE(MutexFreeForOthers()) << "the destructor gives the lock back";
}

TEST_F(Checker, PublishWritesTheMainWindowOnce)
{
    CInstanceChecker first;
    // No mapping exists yet, so nothing counts as running.
    EXPECT_FALSE(first.FindRunningInstance());
    EXPECT_EQ(first.GetMainWindowHandle(), nullptr) << "no main window yet";
    AfxGetApp()->m_pMainWnd = &m_main;
    EXPECT_EQ(first.GetMainWindowHandle(), m_hRunning);
    first.LockStartup();
    EXPECT_TRUE(first.PublishMainWindow());
    EXPECT_TRUE(MutexFreeForOthers()) << "publishing gives the lock back";
    EXPECT_EQ(PublishedHandle(), m_hRunning);
    EXPECT_NE(static_cast<HANDLE>(g_InstanceMapping), nullptr);

    CInstanceChecker second;
    EXPECT_TRUE(second.FindRunningInstance());
    second.LockStartup();
    // The first checker's mapping still exists, so the second publishes nothing. It still gives
    // its lock back and leaves the first handle in place.
    EXPECT_FALSE(second.PublishMainWindow()) << "an instance is already published";
    EXPECT_TRUE(MutexFreeForOthers());
    EXPECT_EQ(PublishedHandle(), m_hRunning);
}

TEST_F(Checker, RaiseShowsTheWindowPassesTheCommandLineAndClosesOnE)
{
    AfxGetApp()->m_pMainWnd = &m_main;
    CInstanceChecker publisher;
    publisher.LockStartup();
    ASSERT_TRUE(publisher.PublishMainWindow());
    // From here the starting checkers have no main window, which is why every message's wParam is
    // 0.
    AfxGetApp()->m_pMainWnd = nullptr;  // a starting instance's dialog has no window

    // The running instance hidden in the tray or minimised: either way shown and restored.
    struct Case {
        const char* line;
        DWORD data;
        std::vector<UINT> messages;
        int left;  // how the running instance's window was left
    } cases[] = {{"-e", 0, {WM_CLOSE, WM_COPYDATA}, SW_HIDE},
                 {"-e", 0, {WM_CLOSE, WM_COPYDATA}, SW_MINIMIZE},
                 {"-E", 5, {WM_COPYDATA}, SW_MINIMIZE},
                 {"x", 0, {WM_COPYDATA}, SW_HIDE},
                 {nullptr, 0, {}, SW_HIDE},
                 {nullptr, 0, {}, SW_MINIMIZE}};
    // Each case starts from a restored window, then hides or minimises it. "-e" gets WM_CLOSE
    // before the copied command line; "-E" and "x" get only the copy with their dwData. A null
    // line sends nothing, but the window is still shown and restored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left == SW_HIDE ? "hidden" : "minimised");
        Log().clear();
        ::ShowWindow(m_hRunning, SW_RESTORE);
        ::ShowWindow(m_hRunning, c.left);
        ASSERT_EQ(::IsIconic(m_hRunning) != FALSE, c.left == SW_MINIMIZE);
        CInstanceChecker starting;
        starting.LockStartup();
        EXPECT_EQ(starting.RaiseRunningInstance(c.line, c.data), m_hRunning);
        EXPECT_TRUE(MutexFreeForOthers());
        EXPECT_TRUE(::IsWindowVisible(m_hRunning)) << "shown";
        EXPECT_FALSE(::IsIconic(m_hRunning)) << "restored";
        ASSERT_EQ(Log().size(), c.messages.size()) << (c.line ? c.line : "(null)");
        for (size_t i = 0; i < Log().size(); ++i) {
            EXPECT_EQ(Log()[i].msg, c.messages[i]);
            EXPECT_EQ(Log()[i].wParam, 0u) << "the starting instance's window handle";
        }
        if (c.line) {
            EXPECT_EQ(Log().back().dwData, c.data);
            // The copy carries the line with its terminating zero; for example, "-e" arrives as
            // three bytes.
            EXPECT_EQ(Log().back().data, std::string(c.line) + '\0');
        }
    }
}

TEST_F(Checker, NothingToRaise)
{
    // No mapping: nothing is sent and the lock stays with the checker until it goes.
    {
        CInstanceChecker starting;
        starting.LockStartup();
        EXPECT_EQ(starting.RaiseRunningInstance("-e", 0), nullptr);
        // Nothing is found, so RaiseRunningInstance returns null and keeps the startup lock, which
        // only the checker's destructor gives back.
        EXPECT_FALSE(MutexFreeForOthers());
    }
    EXPECT_TRUE(MutexFreeForOthers());

    // A mapping that holds no window (published before the window existed): nothing is sent.
    CInstanceChecker publisher;
    publisher.LockStartup();
    ASSERT_TRUE(publisher.PublishMainWindow());
    // Published while the application has no main window, so the mapping holds null.
    EXPECT_EQ(PublishedHandle(), nullptr);
    CInstanceChecker starting;
    starting.LockStartup();
    EXPECT_EQ(starting.RaiseRunningInstance("-e", 0), nullptr);
    EXPECT_TRUE(Log().empty());
    // Unlike the no-mapping case, a mapping that holds no window still ends with the lock given
    // back.
    EXPECT_TRUE(MutexFreeForOthers());
}

}  // namespace
