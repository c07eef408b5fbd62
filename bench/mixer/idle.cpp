// What an idle KestrunMixer costs: CPU time and context switches of the whole process (every
// thread) over a quiet period, in three situations one after another: after the start, after a
// click on pair 0's "Link" and after a drag of pair 0's left fader (so the linked pair has
// followed). The driver stand-in runs for the mixer. The same figures for an empty window of the
// toolkit (a JUCE program with one window and nothing else) come next to them.
//
// The mixer's windows stop JUCE's refresh timer while nothing changes (kst/IdlePeer.h); the empty
// window keeps JUCE's own peer. What still wakes an idle mixer is JUCE's floor: its timer thread
// waits at most 100 ms at a time (10 wake-ups/s), the image cache checks its images every 2 s
// for as long as it holds any, and the message loop's poll returns after 2 s at the latest.
//
// Runs on the current X display (use scripts/with-desktop.sh) and drives the pointer with xdotool.
//
//   bench_mixer_idle [--seconds N] [--mixer PATH] [--driverd PATH] [--driverctl PATH] [--empty PATH]
#include <kst/test/TempDir.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const mixerTitle = "Orvandel Kestrun Mixer";
const char* const emptyTitle = "Empty JUCE window";

struct Options
{
    int seconds = 10;
    std::string mixer, driverd, driverctl, empty;
};

//==============================================================================
// Child processes.

std::vector<char*> argvOf (std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    return argv;
}

// Starts a program with extra environment entries ("NAME=value"); its output goes to logFile.
pid_t spawn (std::vector<std::string> args, const std::vector<std::string>& extraEnv, const std::string& logFile)
{
    std::vector<std::string> envStrings (extraEnv);
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        const auto name = entry.substr (0, entry.find ('=') + 1);
        if (std::none_of (extraEnv.begin(), extraEnv.end(),
                          [&] (const std::string& x) { return x.rfind (name, 0) == 0; }))
            envStrings.push_back (entry);
    }
    auto env = argvOf (envStrings);
    auto argv = argvOf (args);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

// Runs a program to its end and returns its standard output, or nothing if it failed.
std::optional<std::string> capture (std::vector<std::string> args)
{
    int fds[2];
    if (pipe2 (fds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], 1);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    auto argv = argvOf (args);
    pid_t pid = -1;
    const bool started = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    close (fds[1]);

    std::string out;
    char buffer[4096];
    ssize_t n;
    while (started && ((n = read (fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
        if (n > 0)
            out.append (buffer, (size_t) n);
    close (fds[0]);

    int status = 0;
    if (! started || waitpid (pid, &status, 0) != pid || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return std::nullopt;
    return out;
}

void stop (pid_t pid)
{
    if (pid <= 0)
        return;
    kill (pid, SIGTERM);
    for (int i = 0; i < 100; ++i)
    {
        if (waitpid (pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for (50ms);
    }
    kill (pid, SIGKILL);
    waitpid (pid, nullptr, 0);
}

// Tries until the check succeeds or the time is up.
template <typename Check>
bool waitFor (std::chrono::milliseconds limit, Check check)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (! check())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (50ms);
    }
    return true;
}

//==============================================================================
// The process's threads, as /proc shows them.

struct Usage
{
    double cpuMs = 0;     // time on a CPU, all threads
    long voluntary = 0;   // a thread went to sleep (and later woke up)
    long involuntary = 0; // a thread was preempted
    int threads = 0;
};

long statusField (const std::string& text, const char* name)
{
    const auto at = text.find (name);
    return at == std::string::npos ? 0 : std::atol (text.c_str() + at + std::strlen (name));
}

Usage usageOf (pid_t pid)
{
    Usage u;
    const auto taskDir = "/proc/" + std::to_string (pid) + "/task";
    std::error_code ec;
    for (const auto& task : fs::directory_iterator (taskDir, ec))
    {
        std::ifstream schedstat (task.path() / "schedstat");
        double ns = 0;
        if (! (schedstat >> ns))
            continue;
        std::stringstream status;
        status << std::ifstream (task.path() / "status").rdbuf();
        const auto text = status.str();
        u.cpuMs += ns / 1.0e6;
        u.voluntary += statusField (text, "voluntary_ctxt_switches:");
        u.involuntary += statusField (text, "nonvoluntary_ctxt_switches:");
        ++u.threads;
    }
    return u;
}

struct Figures
{
    std::string program, situation;
    double cpuPercent = 0, wakeupsPerSecond = 0, switchesPerSecond = 0;
    int threadsBefore = 0, threadsAfter = 0;
};

Figures measure (pid_t pid, int seconds, std::string program, std::string situation)
{
    const auto before = usageOf (pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for (std::chrono::seconds (seconds));
    const auto after = usageOf (pid);
    const double s = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();

    Figures f { std::move (program), std::move (situation) };
    f.cpuPercent = (after.cpuMs - before.cpuMs) / (s * 10.0);
    f.wakeupsPerSecond = (double) (after.voluntary - before.voluntary) / s;
    f.switchesPerSecond = (double) (after.voluntary + after.involuntary - before.voluntary - before.involuntary) / s;
    f.threadsBefore = before.threads;
    f.threadsAfter = after.threads;
    return f;
}

//==============================================================================
// The window and the pointer.

struct Window
{
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;
};

std::optional<Window> findWindow (const std::string& title)
{
    const auto ids = capture ({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" });
    if (! ids || ids->empty())
        return std::nullopt;
    Window w;
    w.id = ids->substr (0, ids->find ('\n'));
    const auto geometry = capture ({ "xdotool", "getwindowgeometry", "--shell", w.id });
    if (! geometry)
        return std::nullopt;
    std::istringstream lines (*geometry);
    for (std::string line; std::getline (lines, line);)
    {
        const auto value = std::atoi (line.c_str() + line.find ('=') + 1);
        if (line.rfind ("X=", 0) == 0)
            w.x = value;
        else if (line.rfind ("Y=", 0) == 0)
            w.y = value;
        else if (line.rfind ("WIDTH=", 0) == 0)
            w.width = value;
        else if (line.rfind ("HEIGHT=", 0) == 0)
            w.height = value;
    }
    return w;
}

// The mixer's panel lies at (0, 30) in its window; the same offsets are used in the empty one.
std::string at (int value) { return std::to_string (value); }

bool click (const Window& w, int panelX, int panelY)
{
    return capture (
               { "xdotool", "mousemove", at (w.x + panelX), at (w.y + 30 + panelY), "sleep", "0.05", "click", "1" })
        .has_value();
}

bool drag (const Window& w, int panelX, int fromY, int toY)
{
    const int x = w.x + panelX, y = w.y + 30 + fromY, y2 = w.y + 30 + toY;
    std::vector<std::string> args { "xdotool", "mousemove", at (x), at (y), "sleep", "0.05", "mousedown", "1" };
    for (int i = 1; i <= 10; ++i)
        for (const auto& a : { std::string ("mousemove"), at (x), at (y + (y2 - y) * i / 10), std::string ("sleep"),
                               std::string ("0.02") })
            args.push_back (a);
    args.push_back ("mouseup");
    args.push_back ("1");
    return capture (args).has_value();
}

//==============================================================================
// One program through the three situations.

struct Session
{
    const Options& options;
    fs::path work;
    pid_t driver = -1, program = -1;
    std::string socket;

    Session (const Options& o, fs::path dir)
        : options (o),
          work (std::move (dir))
    {
    }
    ~Session()
    {
        stop (program);
        stop (driver);
    }

    std::optional<std::string> unitState() const
    {
        return capture ({ options.driverctl, "--socket", socket, "state" });
    }

    bool startDriver()
    {
        socket = (work / "driver.sock").string();
        driver = spawn ({ options.driverd, "--socket", socket }, {}, (work / "driverd.log").string());
        return driver > 0 && waitFor (5s, [this] { return unitState().has_value(); });
    }
};

bool fail (const std::string& why)
{
    std::fprintf (stderr, "%s\n", why.c_str());
    return false;
}

// Starts the program, waits for its window and lets the start-up settle for two seconds.
std::optional<Window> startAndSettle (Session& s, std::vector<std::string> args, std::vector<std::string> env,
                                      const std::string& title)
{
    s.program = spawn (std::move (args), env, (s.work / "program.log").string());
    if (s.program <= 0)
        return std::nullopt;
    std::optional<Window> w;
    if (! waitFor (20s, [&] { return (w = findWindow (title)) && w->width == 641 && w->height == 448; }))
        return std::nullopt;
    std::this_thread::sleep_for (2s);
    return w;
}

bool runMixer (const Options& o, fs::path work, std::vector<Figures>& out)
{
    Session s (o, std::move (work));
    if (! s.startDriver())
        return fail ("the driver stand-in did not start");

    // A private copy (the state file lies beside the executable) and a private runtime folder.
    const auto exe = s.work / "KestrunMixer";
    const auto runtime = s.work / "run";
    std::error_code ec;
    fs::copy_file (o.mixer, exe, ec);
    fs::create_directory (runtime, ec);
    fs::permissions (runtime, fs::perms::owner_all, ec);
    if (ec)
        return fail ("cannot prepare " + s.work.string() + ": " + ec.message());

    const auto w =
        startAndSettle (s, { exe.string() },
                        { "XDG_RUNTIME_DIR=" + runtime.string(), "KESTRUN_DRIVER_SOCKET=" + s.socket }, mixerTitle);
    if (! w)
        return fail ("the mixer's window did not appear (is another KestrunMixer running?)");
    const auto program = "KestrunMixer";
    out.push_back (measure (s.program, o.seconds, program, "fresh start"));

    // Pair 0's link toggle at (56, 240, 33, 18) of the panel: the pans go out 10 ms later.
    auto before = s.unitState();
    if (! click (*w, 56 + 16, 240 + 9) || ! waitFor (2s, [&] { return s.unitState() != before; }))
        return fail ("the link click did not reach the unit");
    std::this_thread::sleep_for (1s);
    out.push_back (measure (s.program, o.seconds, program, "after a link click"));

    // Pair 0's left fader at (25, 21, 22, 170), its thumb at the top: the right one follows.
    before = s.unitState();
    if (! drag (*w, 36, 40, 140) || ! waitFor (2s, [&] { return s.unitState() != before; }))
        return fail ("the fader drag did not reach the unit");
    std::this_thread::sleep_for (1s);
    out.push_back (measure (s.program, o.seconds, program, "after a fader drag"));
    return true;
}

bool runEmptyWindow (const Options& o, fs::path work, std::vector<Figures>& out)
{
    Session s (o, std::move (work));
    const auto w = startAndSettle (s, { o.empty }, {}, emptyTitle);
    if (! w)
        return fail ("the empty window did not appear");
    const auto program = "empty JUCE window";
    out.push_back (measure (s.program, o.seconds, program, "fresh start"));
    if (! click (*w, 56 + 16, 240 + 9))
        return fail ("xdotool failed");
    std::this_thread::sleep_for (1s);
    out.push_back (measure (s.program, o.seconds, program, "after a click"));
    if (! drag (*w, 36, 40, 140))
        return fail ("xdotool failed");
    std::this_thread::sleep_for (1s);
    out.push_back (measure (s.program, o.seconds, program, "after a drag"));
    return true;
}

bool parse (int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string flag = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (flag == "--seconds")
            o.seconds = std::max (1, std::atoi (value.c_str()));
        else if (flag == "--mixer")
            o.mixer = value;
        else if (flag == "--driverd")
            o.driverd = value;
        else if (flag == "--driverctl")
            o.driverctl = value;
        else if (flag == "--empty")
            o.empty = value;
        else
            return false;
    }
    return ! (o.mixer.empty() || o.driverd.empty() || o.driverctl.empty() || o.empty.empty());
}
} // namespace

int main (int argc, char** argv)
{
    Options o;
#if defined(KESTRUN_MIXER_PATH) && defined(KESTRUN_DRIVERD_PATH) && defined(KESTRUN_DRIVERCTL_PATH) \
    && defined(KESTRUN_EMPTY_WINDOW_PATH)
    o.mixer = KESTRUN_MIXER_PATH;
    o.driverd = KESTRUN_DRIVERD_PATH;
    o.driverctl = KESTRUN_DRIVERCTL_PATH;
    o.empty = KESTRUN_EMPTY_WINDOW_PATH;
#endif
    if (! parse (argc, argv, o))
    {
        std::fprintf (stderr,
                      "usage: %s [--seconds N] [--mixer PATH] [--driverd PATH] [--driverctl PATH] [--empty PATH]\n",
                      argv[0]);
        return 2;
    }
    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::fprintf (stderr, "no X display: run under scripts/with-desktop.sh\n");
        return 1;
    }

    std::vector<Figures> figures;
    for (auto run : { &runMixer, &runEmptyWindow })
    {
        const kst::test::TempDir work { "kst-idle" };
        if (! run (o, work.path(), figures))
            return 1;
    }

    std::printf ("%-18s %-20s %12s %12s %15s %8s\n", "program", "situation", "CPU % core", "wake-ups/s",
                 "ctx switches/s", "threads");
    for (const auto& f : figures)
        std::printf ("%-18s %-20s %12.2f %12.1f %15.1f %5d/%d\n", f.program.c_str(), f.situation.c_str(), f.cpuPercent,
                     f.wakeupsPerSecond, f.switchesPerSecond, f.threadsBefore, f.threadsAfter);
    std::printf ("(%d s each; wake-ups = voluntary context switches of all threads)\n", o.seconds);
    return 0;
}
