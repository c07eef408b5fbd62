// The end of a program on the user layer: after KstUserShutdown no window or tray icon of it is
// left, no thread waits for its user-interface thread, and JUCE's threads have ended, before
// the static objects that outlive main are destroyed. A program of its own, since it shuts the
// user layer down; its exit status is the result.
#include <shellapi.h>
#include <winuser.h>

#include <kst/gdi.h>
#include <kst/test/TempDir.h>
#include <kst/user.h>

#include <juce_events/juce_events.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    if (!ok) ++failures;
}

// The names of this process's threads.
std::vector<std::string> threadNames()
{
    std::vector<std::string> names;
    DIR* d = ::opendir("/proc/self/task");
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    ::closedir(d);
    return names;
}

bool hasThread(const std::string& name)
{
    for (const auto& n : threadNames())
        if (n == name) return true;
    return false;
}

// True once thread `tid` of this process sleeps in a futex wait (a lock's or a condition's),
// within a few seconds.
bool sleepsInFutex(pid_t tid)
{
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream stat(task + "/stat"), call(task + "/syscall");
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        long nr = -1;
        call >> nr;
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S' && nr == SYS_futex)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

struct Tick : juce::Timer {
    void timerCallback() override {}
};

}  // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    kst::test::TempDir dir("kst-ui-shutdown");
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    if (!KstUserInit()) return 2;

    HWND h = CreateWindowExA(0, "STATIC", "shutdown", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                             nullptr, nullptr, nullptr);
    check(h != nullptr, "a window is made");
    NOTIFYICONDATAA icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = h;
    icon.uID = 1;
    icon.uFlags = NIF_ICON;
    std::vector<uint32_t> px(16 * 16, 0xFFE02020u);
    icon.hIcon = KstCreateIconFromArgb(16, 16, px.data());
    check(Shell_NotifyIconA(NIM_ADD, &icon) != FALSE && KstTrayIconWindow(h, 1) != 0, "a tray icon is shown");
    Tick tick;
    tick.startTimer(10);
    // The message loop starts the thread, which names itself once it runs; the timer's messages
    // keep the loop from sleeping.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!hasThread("JUCE Timer") && std::chrono::steady_clock::now() < until) WaitMessage();
    check(hasThread("JUCE Timer"), "JUCE's timer thread runs");
    tick.stopTimer();

    // A send from another thread while this one pumps no more waits in the queue; the shutdown
    // answers it.
    auto queuedAnswered = std::make_shared<std::promise<void>>();
    auto queued = queuedAnswered->get_future();
    auto sender = std::make_shared<std::atomic<pid_t>>(0);
    std::thread([h, queuedAnswered, sender] {
        *sender = static_cast<pid_t>(::syscall(SYS_gettid));
        SendMessageA(h, WM_NULL, 0, 0);
        queuedAnswered->set_value();
    }).detach();  // left behind if it hangs: the check below fails instead
    auto started = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!*sender && std::chrono::steady_clock::now() < started) std::this_thread::yield();
    check(*sender && sleepsInFutex(*sender), "a send from another thread waits for the user-interface thread");

    KstUserShutdown();

    check(queued.wait_for(std::chrono::seconds(5)) == std::future_status::ready,
          "the send queued before the shutdown returns");

    check(!IsWindow(h), "no window is left");
    check(KstTrayIconWindow(h, 1) == 0, "no tray icon is left");
    check(juce::MessageManager::getInstanceWithoutCreating() == nullptr, "JUCE's message manager is gone");
    check(!hasThread("JUCE Timer"), "JUCE's timer thread has ended");
    // A thread that sends to the user-interface thread now is answered at once, not left waiting
    // for a loop that no longer runs.
    auto answered = std::make_shared<std::promise<void>>();
    auto sent = answered->get_future();
    std::thread([h, answered] {
        SendMessageA(h, WM_NULL, 0, 0);
        answered->set_value();
    }).detach();  // left behind if it hangs: the check below fails instead
    check(sent.wait_for(std::chrono::seconds(5)) == std::future_status::ready, "a send from another thread returns");
    return failures == 0 ? 0 : 1;
}
