// KestrunMixer start-up: time from exec to its window being mapped at full size, and resident
// memory one second after that. Runs the real program several times on the current X display
// (use scripts/with-desktop.sh) and prints each run and the median.
//
//   bench_mixer_startup [PATH/TO/KestrunMixer] [RUNS]
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn, so the mixer inherits this process's environment, including the display
// to use.
extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

// Compared byte for byte with the window's WM_NAME.
const char* const title = "Orvandel Kestrun Mixer";

bool isMixerWindow (Display* d, Window w)
{
    // WM_NAME as JUCE sets it (UTF8_STRING), read raw.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* name = nullptr;
    bool match = false;
    // Reads up to 256 four-byte units of the property; with format 8, count is the number of
    // bytes.
    if (XGetWindowProperty (d, w, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format, &count, &remaining, &name)
            == Success
        && name != nullptr && format == 8)
        match = std::string (reinterpret_cast<const char*> (name), count) == title;
    // Freed whether or not the name matched.
    if (name != nullptr)
        XFree (name);
    if (! match)
        return false;
    XWindowAttributes a {};
    // Only a viewable window at exactly 641 by 448 counts, so one first mapped at another size is
    // found only once it has been resized.
    return XGetWindowAttributes (d, w, &a) && a.map_state == IsViewable && a.width == 641 && a.height == 448;
}

// Looks through the whole tree (the window manager reparents top-level windows into frames).
bool findMixer (Display* d, Window w)
{
    if (isMixerWindow (d, w))
        return true;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    // A window that has gone away fails the query and counts as not found.
    if (! XQueryTree (d, w, &root, &parent, &children, &n))
        return false;
    bool found = false;
    // Depth first; the search stops at the first match.
    for (unsigned int i = 0; i < n && ! found; ++i)
        found = findMixer (d, children[i]);
    if (children != nullptr)
        XFree (children);
    return found;
}

long residentKiB (pid_t pid)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::atol (line.c_str() + 6);
    return -1;
}

struct Run
{
    // -1 marks a value that was not measured.
    double mappedMs = -1;
    long rssKiB = -1;
};

Run runOnce (Display* d, const char* exe)
{
    Run run;
    // Every structural change anywhere on the screen wakes us; we then look for the window.
    XSelectInput (d, DefaultRootWindow (d), SubstructureNotifyMask | PropertyChangeMask);
    // Discards queued events, so nothing from before this run wakes the loop.
    XSync (d, True);

    pid_t pid = 0;
    char* const argv[] = { const_cast<char*> (exe), nullptr };
    // Taken before the spawn, so the measured time includes it.
    const auto start = Clock::now();
    // A failed spawn returns both values as -1, which main reports as a window that never
    // appeared.
    if (posix_spawn (&pid, exe, nullptr, nullptr, argv, environ) != 0)
        return run;

    const auto deadline = start + std::chrono::seconds (20);
    bool found = false;
    while (! found && Clock::now() < deadline)
    {
        // Events are drained only to empty the queue; after each wake the whole tree is searched
        // again.
        while (XPending (d))
        {
            XEvent e;
            XNextEvent (d, &e);
        }
        found = findMixer (d, DefaultRootWindow (d));
        if (found)
            break;
        pollfd p { ConnectionNumber (d), POLLIN, 0 };
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        // Waits for X traffic for at most 50 ms and at least 1 ms: with 30 ms left it waits 30;
        // past the deadline the negative count becomes 1.
        poll (&p, 1, (int) std::max<long> (1, std::min<long> (left, 50)));
    }
    if (found)
    {
        run.mappedMs = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
        // Resident memory is read one second after the window is found.
        std::this_thread::sleep_for (std::chrono::seconds (1));
        run.rssKiB = residentKiB (pid);
    }

    // The mixer is stopped and reaped whether or not its window appeared.
    kill (pid, SIGTERM);
    int status = 0;
    waitpid (pid, &status, 0);
    // Stops root events so nothing queues up between runs.
    XSelectInput (d, DefaultRootWindow (d), NoEventMask);
    return run;
}
} // namespace

int main (int argc, char** argv)
{
#ifdef KESTRUN_MIXER_PATH
    const char* exe = argc > 1 ? argv[1] : KESTRUN_MIXER_PATH;
#else
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s PATH/TO/KestrunMixer [RUNS]\n", argv[0]);
        return 2;
    }
    const char* exe = argv[1];
#endif
    // A count that is not a number gives atoi 0, which max raises to 1.
    const int runs = argc > 2 ? std::max (1, std::atoi (argv[2])) : 5;

    Display* d = XOpenDisplay (nullptr);
    if (d == nullptr)
    {
        std::fprintf (stderr, "no X display: run under scripts/with-desktop.sh\n");
        return 1;
    }

    std::vector<double> times;
    std::vector<long> rss;
    for (int i = 0; i < runs; ++i)
    {
        const auto r = runOnce (d, exe);
        if (r.mappedMs < 0)
        {
            std::fprintf (stderr, "run %d: the window did not appear\n", i + 1);
            // One failed run ends the benchmark without a median.
            return 1;
        }
        std::printf ("run %d: window mapped after %.1f ms, resident %ld KiB\n", i + 1, r.mappedMs, r.rssKiB);
        times.push_back (r.mappedMs);
        rss.push_back (r.rssKiB);
    }
    // The two lists are sorted separately, so the median time and median memory may come from
    // different runs; index size / 2 picks the upper middle, so with 4 runs it is the third
    // smallest.
    std::sort (times.begin(), times.end());
    std::sort (rss.begin(), rss.end());
    std::printf ("median of %d: window mapped after %.1f ms, resident %.1f MiB\n", runs, times[times.size() / 2],
                 rss[rss.size() / 2] / 1024.0);
    XCloseDisplay (d);
    return 0;
}
