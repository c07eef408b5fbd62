// KESTRUNv2 in the tray: time from exec to its icon docked in the desktop's tray and resident
// memory one second later, over several runs; each round first times an empty window of the
// toolkit from exec to mapped (the anchor), then the program, and the medians of both and
// their ratio are printed. Then, for the last run, CPU time and wake-ups of the whole process
// (every thread) over a quiet period while it sits hidden behind its icon and while its dialog
// is shown. A wake-up is a thread going to sleep and waking again (its voluntary context
// switches).
//
// Runs the real program against a driver stand-in of its own, on a private runtime folder, on
// the current X display with a tray (use scripts/with-desktop.sh); ends it with "-e".
//
//   bench_control_panel_tray [--runs N] [--seconds S] [--empty PATH]
#include <kst/test/TempDir.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const kDialogTitle = "Orvandel KESTRUN";
const char* const kEmptyTitle = "Empty JUCE window";

pid_t Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

bool Ended(pid_t pid, std::chrono::milliseconds within)
{
    const auto deadline = Clock::now() + within;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

long StatusKiB(pid_t pid, const char* field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// ---- the X side: the icon and the dialog, found by their properties ------------------------

// Windows come and go while the tree is walked; a request on one that has just gone fails and
// the walk goes on.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

class Desktop {
public:
    Desktop() : d_(XOpenDisplay(nullptr)) { XSetErrorHandler(IgnoreXError); }
    ~Desktop()
    {
        if (d_) XCloseDisplay(d_);
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;
    explicit operator bool() const { return d_ != nullptr; }

    // The process's tray icon, embedded by the tray (its parent is no longer the root) and
    // mapped; 0 when there is none yet.
    Window DockedIcon(pid_t pid) { return Find(DefaultRootWindow(d_), DefaultRootWindow(d_), pid, true); }
    // The process's dialog window when it is mapped, else 0.
    Window ShownDialog(pid_t pid) { return Find(DefaultRootWindow(d_), DefaultRootWindow(d_), pid, false); }
    // A mapped window of the process with the given title, else 0.
    Window ShownWindow(pid_t pid, const char* title)
    {
        return Find(DefaultRootWindow(d_), DefaultRootWindow(d_), pid, false, title);
    }

private:
    Window Find(Window w, Window parent, pid_t pid, bool icon, const char* title = kDialogTitle)
    {
        if (w != DefaultRootWindow(d_) && Matches(w, parent, pid, icon, title)) return w;
        Window root = 0, up = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d_, w, &root, &up, &children, &n)) return 0;
        Window found = 0;
        for (unsigned i = 0; i < n && !found; ++i) found = Find(children[i], w, pid, icon, title);
        if (children) XFree(children);
        return found;
    }
    bool Matches(Window w, Window parent, pid_t pid, bool icon, const char* title)
    {
        if (Pid(w) != pid) return false;
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d_, w, &a) || a.map_state != IsViewable) return false;
        XClassHint cls{};
        bool tray = XGetClassHint(d_, w, &cls) && cls.res_name && std::strcmp(cls.res_name, "kestrun-tray") == 0;
        if (cls.res_name) XFree(cls.res_name);
        if (cls.res_class) XFree(cls.res_class);
        if (icon) return tray && parent != DefaultRootWindow(d_);
        XTextProperty name{};
        bool titled =
            XGetWMName(d_, w, &name) && name.value && std::strcmp(reinterpret_cast<char*>(name.value), title) == 0;
        if (name.value) XFree(name.value);
        return !tray && titled;
    }
    pid_t Pid(Window w)
    {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, rest = 0;
        unsigned char* data = nullptr;
        pid_t pid = -1;
        if (XGetWindowProperty(d_, w, XInternAtom(d_, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                               &n, &rest, &data) == Success &&
            data && n == 1)
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return pid;
    }

    Display* d_;
};

template <class Pred>
bool WaitFor(std::chrono::milliseconds limit, Pred pred)
{
    const auto deadline = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// ---- the process's threads ------------------------------------------------------------------

struct Usage {
    double cpuMs = 0;
    long wakeups = 0;  // voluntary context switches
    long preempted = 0;
    int threads = 0;
};

long Field(const std::string& text, const char* name)
{
    auto at = text.find(name);
    return at == std::string::npos ? 0 : std::atol(text.c_str() + at + std::strlen(name));
}

Usage UsageOf(pid_t pid)
{
    Usage u;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        double ns = 0;
        if (!(std::ifstream(task.path() / "schedstat") >> ns)) continue;
        std::stringstream status;
        status << std::ifstream(task.path() / "status").rdbuf();
        u.cpuMs += ns / 1e6;
        u.wakeups += Field(status.str(), "voluntary_ctxt_switches:");
        u.preempted += Field(status.str(), "nonvoluntary_ctxt_switches:");
        ++u.threads;
    }
    return u;
}

void Quiet(pid_t pid, int seconds, const char* situation)
{
    Usage a = UsageOf(pid);
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    Usage b = UsageOf(pid);
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("%-22s CPU %.3f %% (%.1f ms in %.1f s), %.2f wake-ups/s (%ld), %ld preempted, %d threads\n", situation,
                (b.cpuMs - a.cpuMs) / (s * 10.0), b.cpuMs - a.cpuMs, s, (b.wakeups - a.wakeups) / s,
                b.wakeups - a.wakeups, b.preempted - a.preempted, b.threads);
}

template <class T>
T Median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 7, seconds = 10;
    std::string empty = KESTRUN_EMPTY_WINDOW_PATH;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--empty") == 0) empty = argv[i + 1];
    }
    Desktop desktop;
    if (!desktop) {
        std::fprintf(stderr, "no X display: run under scripts/with-desktop.sh\n");
        return 1;
    }
    kst::test::TempDir dir("kst-bench-tray");
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    unsetenv("KESTRUN_DRIVER_SOCKET");
    pid_t driver = Spawn({KESTRUN_DRIVERD_PATH, "--units", "1"});
    const std::string socket = dir.file("kestrun/driver.sock");
    if (driver < 0 || !WaitFor(5s, [&] { return std::filesystem::exists(socket); })) {
        std::fprintf(stderr, "the driver stand-in did not start\n");
        return 1;
    }

    std::vector<double> docked, anchor;
    std::vector<long> rss;
    int rc = 0;
    for (int i = 0; i < runs && rc == 0; ++i) {
        auto t0 = Clock::now();
        pid_t window = Spawn({empty});
        if (window < 0 || !WaitFor(20s, [&] { return desktop.ShownWindow(window, kEmptyTitle) != 0; })) {
            std::fprintf(stderr, "run %d: the empty window did not appear\n", i + 1);
            rc = 1;
        } else {
            anchor.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        if (window > 0) {
            kill(window, SIGTERM);
            if (!Ended(window, 10s)) {
                kill(window, SIGKILL);
                waitpid(window, nullptr, 0);
            }
        }
        if (rc != 0) break;

        t0 = Clock::now();
        pid_t panel = Spawn({KESTRUNV2_PATH});
        if (panel < 0 || !WaitFor(20s, [&] { return desktop.DockedIcon(panel) != 0; })) {
            std::fprintf(stderr, "run %d: the tray icon did not dock\n", i + 1);
            rc = 1;
        } else {
            docked.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            std::this_thread::sleep_for(1s);
            rss.push_back(StatusKiB(panel, "VmRSS:"));
            std::printf("run %d: empty window mapped after %.1f ms; icon docked after %.1f ms, resident %ld KiB\n",
                        i + 1, anchor.back(), docked.back(), rss.back());
            if (i == runs - 1) {
                WaitFor(5s, [&] { return desktop.ShownDialog(panel) == 0; });
                Quiet(panel, seconds, "hidden in the tray:");
                pid_t raiser = Spawn({KESTRUNV2_PATH});  // a second start shows the dialog
                if (raiser > 0) Ended(raiser, 10s);
                if (WaitFor(5s, [&] { return desktop.ShownDialog(panel) != 0; })) {
                    std::this_thread::sleep_for(1s);
                    Quiet(panel, seconds, "dialog shown:");
                } else {
                    std::fprintf(stderr, "the dialog did not show\n");
                    rc = 1;
                }
            }
        }
        if (panel > 0) {
            pid_t closer = Spawn({KESTRUNV2_PATH, "-e"});
            if (closer > 0) Ended(closer, 10s);
            if (!Ended(panel, 10s)) {
                kill(panel, SIGKILL);
                waitpid(panel, nullptr, 0);
            }
        }
    }
    if (!docked.empty()) {
        std::printf("median of %zu: icon docked after %.1f ms, resident %.1f MiB\n", docked.size(), Median(docked),
                    Median(rss) / 1024.0);
        std::printf("median of %zu: empty window mapped after %.1f ms; icon docked / empty window = %.2f\n",
                    anchor.size(), Median(anchor), Median(docked) / Median(anchor));
    }
    kill(driver, SIGTERM);
    waitpid(driver, nullptr, 0);
    return rc;
}
