#include "support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using kst::test::Recorder;
using kst::test::pumpUntil;

namespace {

TEST(CrossProcess, SecondProcessRestoresRaisesAndSendsCopyDataAndClose)
{
    Recorder::reset();
    HWND main = Recorder::create(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, nullptr, "first instance");
    ASSERT_NE(main, nullptr);
    // Hidden behind the tray, as the control panel keeps it.
    ShowWindow(main, SW_SHOW);
    SendMessageA(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ShowWindow(main, SW_HIDE);

    std::string copied;
    ULONG_PTR copiedTag = 0;
    bool closed = false, visibleAtCopy = false, iconicAtCopy = true;
    int copies = 0;
    Recorder::handler() = [&](HWND h, UINT msg, WPARAM, LPARAM lp, bool& handled) -> LRESULT {
        if (msg == WM_COPYDATA) {
            auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lp);
            copied.assign(static_cast<const char*>(cds->lpData), cds->cbData ? cds->cbData - 1 : 0);
            copiedTag = cds->dwData;
            ++copies;
            visibleAtCopy = IsWindowVisible(h);
            iconicAtCopy = IsIconic(h);
            handled = true;
            return 4321;
        }
        if (msg == WM_CLOSE) {
            closed = true;
            DestroyWindow(h);
            handled = true;
            return 99;
        }
        return 0;
    };

    std::string name = "KstUserTest_" + std::to_string(::getpid());
    HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, name.c_str());
    ASSERT_NE(map, nullptr);
    auto* view = static_cast<uint32_t*>(MapViewOfFile(map, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 4));
    ASSERT_NE(view, nullptr);
    *view = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(main));
    UnmapViewOfFile(view);

    // An owned popup (an about box) is open: the second process raises that one.
    HWND popup = Recorder::create(WS_POPUP | WS_CAPTION, main, "popup");
    ShowWindow(popup, SW_SHOW);
    std::string popupArg = std::to_string(reinterpret_cast<uintptr_t>(popup));
    std::string msgArg = std::to_string(RegisterWindowMessageA("KESTRUN tray notification"));

    pid_t pid = 0;
    const char* args[] = {KST_USER_PEER, name.c_str(), "-e hello", popupArg.c_str(), msgArg.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, KST_USER_PEER, nullptr, nullptr, const_cast<char**>(args), environ), 0);
    int status = -1;
    std::atomic<bool> exited{false};
    std::thread waiter([&] {
        ::waitpid(pid, &status, 0);
        exited = true;
        PostThreadMessageA(0, WM_NULL, 0, 0);  // wakes the pump
    });
    bool ok = pumpUntil([&] { return closed && exited; }, 15000);
    if (!exited) ::kill(pid, SIGKILL);
    waiter.join();
    ASSERT_TRUE(ok) << "closed " << closed << " exited " << exited;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(copied, "-e hello");
    EXPECT_EQ(copiedTag, 7u);
    EXPECT_EQ(copies, 1);        // the oversized copy never arrived
    EXPECT_TRUE(visibleAtCopy);  // SW_RESTORE came first
    EXPECT_FALSE(iconicAtCopy);
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(IsWindow(popup));  // owned windows go with their owner
    CloseHandle(map);
    Recorder::reset();
}

// A window of another process that stops answering (SIGSTOP): a send with a time limit gives
// up after it, every other call within its own bound, and both work again once it goes on.
TEST(CrossProcess, AStoppedProcessIsGivenUpWithinTheTimeLimits)
{
    std::string name = "KstUserServe_" + std::to_string(::getpid());
    pid_t pid = 0;
    const char* args[] = {KST_USER_PEER, "--serve", name.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, KST_USER_PEER, nullptr, nullptr, const_cast<char**>(args), environ), 0);
    // Ends the peer if the test stops early; 0 once it has been reaped.
    struct Reaper {
        pid_t pid;
        ~Reaper()
        {
            if (pid <= 0) return;
            ::kill(pid, SIGCONT);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reaper{pid};
    auto peerWindow = [&]() -> HWND {
        HANDLE map = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
        if (!map) return nullptr;
        auto* view = static_cast<uint32_t*>(MapViewOfFile(map, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 4));
        HWND h = view ? reinterpret_cast<HWND>(static_cast<uintptr_t>(*view)) : nullptr;
        if (view) UnmapViewOfFile(view);
        CloseHandle(map);
        return h;
    };
    HWND h = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (h = peerWindow()) != nullptr && IsWindow(h); }, 20000));
    // Bounds for the answers of a running peer: generous, for a loaded machine.
    const UINT answerMs = 20000;
    DWORD_PTR r = 1;
    EXPECT_NE(SendMessageTimeoutA(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, answerMs, &r), 0);
    EXPECT_EQ(r, 0u);

    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(SendMessageTimeoutA(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 300, &r), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
    EXPECT_FALSE(IsWindow(h));  // not answered within its own bound: no window known
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));

    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    EXPECT_TRUE(IsWindow(h));
    EXPECT_NE(SendMessageTimeoutA(h, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, answerMs, &r), 0);
    int status = -1;
    ASSERT_TRUE(pumpUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 20000));
    reaper.pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(CrossProcess, HandlesOfOtherProcessesThatDoNotAnswerFailCleanly)
{
    // A handle naming a process that has no channel (pid 1 is not ours to reach).
    HWND stranger = reinterpret_cast<HWND>(static_cast<uintptr_t>((1u << 10) | 5u));
    EXPECT_FALSE(IsWindow(stranger));
    EXPECT_EQ(SendMessageA(stranger, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(PostMessageA(stranger, WM_APP, 0, 0));
    EXPECT_FALSE(ShowWindow(stranger, SW_RESTORE));
}

}  // namespace
