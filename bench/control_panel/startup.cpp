// KESTRUNv2 start-up: time from exec to its dialog window being mapped at full size on the
// screen, and resident memory one second after that, over several runs; prints each run and
// the medians. The program runs against a driver stand-in of its own on a private runtime
// folder, on the current X display (use scripts/with-desktop.sh), and is ended with "-e".
//
//   bench_control_panel_startup [RUNS]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Declared here so that posix_spawn hands every child this process's environment, including the
// XDG variables that main sets before spawning.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// 258 x 214 dialog units at 6 x 13, with our frame and caption.
const char* const kTitle = "Orvandel KESTRUN";
const int kWidth = 393, kHeight = 374;

// posix_spawn does not search PATH, so args[0] must be a path to the executable. The argv pointers
// stay valid because args outlives the call. Returns -1 when the spawn fails.
pid_t spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Returns the number after the first line of /proc/PID/status that starts with field. For example,
// "VmRSS:\t  12345 kB" gives 12345, because atol skips the blanks and stops at " kB". Returns -1
// when the process is gone or the field is absent.
long statusKiB(pid_t pid, const char* field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return -1;
}

// Follows the window manager's list of managed windows until one is the dialog, mapped at its
// size. Each client on the list is watched for its mapping and its name.
class DialogWatch {
public:
    // Root property events wake the wait whenever _NET_CLIENT_LIST changes. XSync makes that
    // selection take effect before the snapshot, so no client added afterwards goes unnoticed.
    explicit DialogWatch(Display* d) : d_(d), root_(DefaultRootWindow(d))
    {
        clientList_ = XInternAtom(d, "_NET_CLIENT_LIST", False);
        XSelectInput(d, root_, PropertyChangeMask);
        XSync(d, False);
        for (Window w : clients()) known_.insert(w);  // what was there before the start
    }
    // Only the root's selection is undone; selections made on client windows are left as they are.
    ~DialogWatch() { XSelectInput(d_, root_, NoEventMask); }

    // Each pass adds newly listed clients to known_ and selects mapping, resize and property
    // events on them, so a map, a resize or a title change wakes the loop. Every known window is
    // then re-checked. Returns true on the first match and false once the deadline passes.
    bool waitUntilMapped(Clock::time_point deadline)
    {
        for (;;) {
            for (Window w : clients())
                if (known_.insert(w).second) XSelectInput(d_, w, StructureNotifyMask | PropertyChangeMask);
            for (Window w : known_)
                if (isDialog(w)) return true;
            // The remaining time is recomputed on each pass. poll runs only when nothing is
            // already queued, and a wake-up without a whole event loops again. A timed-out poll
            // ends the wait on the next pass, when left is no longer positive.
            do {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left <= 0) return false;
                if (!XPending(d_)) {
                    pollfd p{ConnectionNumber(d_), POLLIN, 0};
                    poll(&p, 1, static_cast<int>(left));
                }
            } while (!XPending(d_));
            // The events are only wake-ups: state is queried afresh, so they are discarded.
            while (XPending(d_)) {
                XEvent e;
                XNextEvent(d_, &e);
            }
        }
    }

private:
    // With format 32, Xlib returns the items as longs, which is why they can be read as Window.
    // The list is empty when the property is missing or of another format, and up to 4096 items
    // are read.
    std::vector<Window> clients()
    {
        std::vector<Window> out;
        Atom type;
        int format;
        unsigned long n = 0, rest = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d_, root_, clientList_, 0, 4096, False, XA_WINDOW, &type, &format, &n, &rest, &data) ==
                Success &&
            data && format == 32)
            out.assign(reinterpret_cast<Window*>(data), reinterpret_cast<Window*>(data) + n);
        if (data) XFree(data);
        return out;
    }
    // The size must match exactly, so a window that is mapped at an interim size does not count
    // yet.
    bool isDialog(Window w)
    {
        XTextProperty name{};
        bool titled =
            XGetWMName(d_, w, &name) && name.value && std::string(reinterpret_cast<char*>(name.value)) == kTitle;
        if (name.value) XFree(name.value);
        XWindowAttributes a{};
        return titled && XGetWindowAttributes(d_, w, &a) && a.map_state == IsViewable && a.width == kWidth &&
               a.height == kHeight;
    }

    Display* d_;
    Window root_;
    Atom clientList_;
    // insert().second is true only the first time a window is seen, so each new client gets
    // XSelectInput once.
    std::set<Window> known_;
};

// -1 marks a value that was not measured. mappedMs stays -1 when the spawn fails or the dialog
// never appears, and main treats that as a failed run.
struct Run {
    double mappedMs = -1;
    long rssKiB = -1, peakKiB = -1;
};

Run runOnce(Display* d, const std::string& exe)
{
    Run run;
    // The watch is created before the spawn, so the snapshot of pre-existing windows cannot
    // include the new program's windows.
    DialogWatch watch(d);
    const auto start = Clock::now();
    pid_t pid = spawn({exe});
    if (pid < 0) return run;
    if (watch.waitUntilMapped(start + std::chrono::seconds(20))) {
        run.mappedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        run.rssKiB = statusKiB(pid, "VmRSS:");
        run.peakKiB = statusKiB(pid, "VmHWM:");
    }
    // A second start with "-e" ends it through its cancel path.
    pid_t closer = spawn({exe, "-e"});
    // The "-e" start is spawned even when the dialog never appeared, and it is waited for in full.
    int status = 0;
    if (closer > 0) waitpid(closer, &status, 0);
    // Gives the program 10 s to exit, checking every 20 ms. After that it is killed and reaped, so
    // the next run starts without it.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return run;
}

// Returns the upper middle element for even counts: {3,1,4,2} sorts to {1,2,3,4}, and index 2
// gives 3. v must not be empty.
template <class T>
T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    // A non-numeric argument makes atoi return 0, which is clamped to 1 run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no X display: run under scripts/with-desktop.sh\n");
        return 1;
    }
    // mkdtemp replaces the XXXXXX in place, so dir then holds the created path.
    char dir[] = "/tmp/kst-bench-cp-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    setenv("XDG_RUNTIME_DIR", dir, 1);
    setenv("XDG_CONFIG_HOME", dir, 1);
    pid_t driver = spawn({KESTRUN_DRIVERD_PATH, "--units", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    std::vector<double> times;
    std::vector<long> rss, peak;
    int rc = 0;
    for (int i = 0; i < runs; ++i) {
        Run r = runOnce(d, KESTRUNV2_PATH);
        // The first failed run ends the loop with rc 1. Medians are still printed for the runs
        // that completed.
        if (r.mappedMs < 0) {
            std::fprintf(stderr, "run %d: the dialog did not appear\n", i + 1);
            rc = 1;
            break;
        }
        std::printf("run %d: dialog mapped after %.1f ms, resident %ld KiB (peak %ld KiB)\n", i + 1, r.mappedMs,
                    r.rssKiB, r.peakKiB);
        times.push_back(r.mappedMs);
        rss.push_back(r.rssKiB);
        peak.push_back(r.peakKiB);
    }
    // Each median is taken on its own, so the time, resident and peak figures may come from
    // different runs.
    if (!times.empty())
        std::printf("median of %zu: dialog mapped after %.1f ms, resident %.1f MiB (peak %.1f MiB)\n", times.size(),
                    median(times), median(rss) / 1024.0, median(peak) / 1024.0);
    if (driver > 0) {
        kill(driver, SIGTERM);
        waitpid(driver, nullptr, 0);
    }
    XCloseDisplay(d);
    std::error_code ec;
    // The error_code overload reports a failure in ec instead of throwing.
    std::filesystem::remove_all(dir, ec);
    return rc;
}
