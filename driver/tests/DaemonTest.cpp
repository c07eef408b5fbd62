// kestrun-driverd and kestrun-driverctl as processes.
#include "WireClient.h"

#include <KstIoctl.h>
#include <kst/test/Sanitizer.h>
#include <kst/test/SocketPeer.h>
#include <kst/test/TempDir.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using kst::driver::test::WireClient;

namespace {

// Exit status, or 128 plus the signal number for a killed program, and the captured stdout and
// stderr.
struct Result {
    int status = -1;
    std::string out, err;
};

// Whole file contents, or an empty string if the file cannot be opened.
std::string slurp(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Every test has its own folder and socket path. daemon holds the pid of a running daemon, or -1
// when there is none, so TearDown can kill and reap one a test left behind.
class DaemonTest : public ::testing::Test {
protected:
    kst::test::TempDir dir{"kstdrv-daemon"};
    std::string sock = dir.file("driver.sock");
    pid_t daemon = -1;

    void TearDown() override
    {
        if (daemon > 0) {
            ::kill(daemon, SIGKILL);
            ::waitpid(daemon, nullptr, 0);
        }
    }

    // Runs a program to its end; output goes through files, so a long answer cannot block it.
    // With a limit, a program still running then is ended by SIGALRM.
    Result run(std::vector<std::string> args, unsigned limitSeconds = 0)
    {
        Result r;
        // Every call reuses and truncates the same two files, so only the latest run's output is
        // read back.
        std::string out = dir.file("out"), err = dir.file("err");
        pid_t pid = ::fork();
        if (pid == 0) {
            int o = ::open(out.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
            int e = ::open(err.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
            ::dup2(o, 1);
            ::dup2(e, 2);
            // The alarm survives execv. SIGALRM's default action ends the program, and the status
            // becomes 128 plus SIGALRM.
            if (limitSeconds) ::alarm(limitSeconds);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }
    Result ctl(std::vector<std::string> args)
    {
        // The client path and this test's --socket go in front of the command words.
        args.insert(args.begin(), {KST_DRIVERCTL_PATH, "--socket", sock});
        return run(args);
    }

    // Starts the daemon and waits (bounded) for its "listening" line.
    pid_t startDaemon(std::vector<std::string> extra, std::string* firstLine = nullptr, rlim_t maxFiles = 0)
    {
        int pipefd[2];
        // Returns -1 only when the pipe cannot be made. If no line arrives within the poll
        // timeouts, the pid is still returned and firstLine stays empty.
        if (::pipe(pipefd) != 0) return -1;
        std::vector<std::string> args = {KST_DRIVERD_PATH, "--socket", sock};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(pipefd[1], 1);
            ::close(pipefd[0]);
            if (maxFiles) {
                // Soft and hard limits are both set, so the daemon cannot raise its own.
                rlimit rl{maxFiles, maxFiles};
                ::setrlimit(RLIMIT_NOFILE, &rl);
            }
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(pipefd[1]);
        std::string line;
        pollfd p{pipefd[0], POLLIN, 0};
        char ch;
        while (::poll(&p, 1, 5000) == 1 && ::read(pipefd[0], &ch, 1) == 1 && ch != '\n') line += ch;
        ::close(pipefd[0]);
        if (firstLine) *firstLine = line;
        return pid;
    }
    int stopDaemon(int sig)
    {
        ::kill(daemon, sig);
        int status = 0;
        ::waitpid(daemon, &status, 0);
        // Reset so that TearDown does not signal a process that is already reaped.
        daemon = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

// Resident memory of a process in kB: VmRSS now, or VmHWM, its peak.
long memoryKb(pid_t pid, const std::string& field = "VmRSS:")
{
    // Reads the value after the field label, in kB, from /proc. Returns -1 when the field is
    // absent or the file cannot be read.
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    return -1;
}

// Resident figures mean nothing under a sanitizer, whose shadow memory and kept-aside blocks
// dwarf the program's own.
constexpr bool kMeasuresMemory = kst::test::sanitizer() == nullptr;

// The voluntary context switches summed over every thread of a process (each time one went to
// sleep), and whether every thread sleeps now.
struct Threads {
    long switches = 0;
    bool allAsleep = true;
};
Threads threadsOf(pid_t pid)
{
    std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
    Threads t;
    // Each output line of ls names one thread's folder under /proc/PID/task.
    std::unique_ptr<FILE, int (*)(FILE*)> ls(::popen(("ls " + taskDir).c_str(), "r"), ::pclose);
    char buf[64];
    while (ls && std::fgets(buf, sizeof buf, ls.get())) {
        // strcspn cuts off the newline that fgets keeps.
        std::ifstream f(taskDir + "/" + std::string(buf, std::strcspn(buf, "\n")) + "/status");
        std::string line;
        while (std::getline(f, line)) {
            if (line.rfind("State:", 0) == 0) t.allAsleep = t.allAsleep && line.find("(sleeping)") != std::string::npos;
            // "voluntary_ctxt_switches:" is 24 characters long, so the number starts right after
            // it.
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) t.switches += std::stol(line.substr(24));
        }
    }
    return t;
}

}  // namespace

TEST_F(DaemonTest, ServesUntilSigtermAndRemovesItsSocket)
{
    std::string line;
    // With two units, GET_DEVICE_IDS reports a count of 2 in its first four bytes.
    daemon = startDaemon({"--units", "2"}, &line);
    ASSERT_GT(daemon, 0);
    EXPECT_NE(line.find(sock), std::string::npos) << line;
    WireClient c(sock);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.open(std::string("\\\\.\\") + KST_INTERFACE_V2_TEXT), 0u);
    kst::wire::Frame f;
    ASSERT_TRUE(c.ioctl(IOCTL_KST_GET_DEVICE_IDS, nullptr, 0, 260, f));
    uint32_t count = 0;
    std::memcpy(&count, f.payload.data(), 4);
    EXPECT_EQ(count, 2u);

    // A second daemon on the same socket refuses and leaves the first alone.
    Result second = run({KST_DRIVERD_PATH, "--socket", sock});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("already listening"), std::string::npos) << second.err;
    ASSERT_TRUE(c.ioctl(IOCTL_KST_GET_DEVICE_IDS, nullptr, 0, 260, f));
    EXPECT_EQ(f.h.status, 0u);

    EXPECT_EQ(stopDaemon(SIGTERM), 0);
    // After SIGTERM the socket file is gone and the open connection is closed within the answer
    // timeout.
    EXPECT_NE(::access(sock.c_str(), F_OK), 0);
    EXPECT_TRUE(c.closedWithin(kst::driver::test::kAnswerTimeoutMs));
}

TEST_F(DaemonTest, SigintEndsItToo)
{
    daemon = startDaemon({});
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(::access(sock.c_str(), F_OK), 0);
    EXPECT_EQ(stopDaemon(SIGINT), 0);
    EXPECT_NE(::access(sock.c_str(), F_OK), 0);
}

TEST_F(DaemonTest, BadArgumentsExitWithStatus2)
{
    for (std::vector<std::string> args : {std::vector<std::string>{"--units"},
                                          {"--units", "65"},
                                          {"--units", "x"},
                                          {"--units", "-1"},
                                          {"--frobnicate"},
                                          {"--socket"}}) {
        args.insert(args.begin(), KST_DRIVERD_PATH);
        Result r = run(args);
        // args.back() identifies the failing case in the test output.
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_FALSE(r.err.empty());
    }
}

TEST_F(DaemonTest, ControlClientDrivesTheDaemon)
{
    daemon = startDaemon({});
    ASSERT_GT(daemon, 0);
    Result r = ctl({"plug", "Stage box", "KS0815"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The plug command prints the new unit's id on stdout.
    uint32_t id = static_cast<uint32_t>(std::stoul(r.out));
    EXPECT_EQ(ctl({"version", "2.12"}).status, 0);
    EXPECT_EQ(ctl({"fail", "0x80882860", "31"}).status, 0);
    EXPECT_EQ(ctl({"pending", "on"}).status, 0);

    WireClient c(sock);
    ASSERT_EQ(c.open(std::string("\\\\.\\") + KST_INTERFACE_V2_TEXT), 0u);
    kst::wire::Frame f;
    uint32_t flag = 1;
    ASSERT_TRUE(c.ioctl(IOCTL_KST_SET_DEVICE_FLAG, &flag, 4, 0, f));
    ASSERT_TRUE(c.ioctl(IOCTL_KST_GET_DEVICE_IDS, nullptr, 0, 260, f));
    // The "fail" command made this request complete with status 31.
    EXPECT_EQ(f.h.status, 31u);
    {
        WireClient itf(sock);
        ASSERT_EQ(itf.open("\\\\?\\1394#orvandel_kestrun#KS0815#{5baee048-7bc9-4da5-a6fa-8424429e36c5}"), 0u);
        _KST_AVC_REQUEST req{};
        req.dwParam = KST_AVC_PARAM;
        req.dwFrameLength = 9;
        // A 9-byte AV/C frame. The state check below shows its effect: selector 4 is 4 on the new
        // unit and stays 0 on the first.
        const uint8_t sel[] = {0x00, 0x08, 0xB8, 0x80, 0x04, 0x10, 0x02, 0x04, 0x01};
        std::memcpy(req.Frame, sel, sizeof sel);
        bool pending = false;
        ASSERT_TRUE(itf.ioctl(IOCTL_KST_AVC_COMMAND, &req, sizeof req, 516, f, &pending));
        // Because of "pending on", this request went through the pending path.
        EXPECT_TRUE(pending);
        EXPECT_EQ(f.h.status, 0u);
    }

    r = ctl({"state"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["version"], "2.12");
    EXPECT_EQ(j["device_flag"], 1);
    EXPECT_EQ(j["pending"], true);
    EXPECT_EQ(j["failures"]["0x80882860"], 31);
    ASSERT_EQ(j["units"].size(), 2u);
    EXPECT_EQ(j["units"][1]["name"], "Stage box");
    EXPECT_EQ(j["units"][1]["serial"], "KS0815");
    EXPECT_EQ(j["units"][1]["id"], id);
    EXPECT_EQ(j["units"][1]["mixer"]["selector"]["4"], 4);
    EXPECT_EQ(j["units"][0]["mixer"]["selector"]["4"], 0);
    // Three requests are logged: the flag set with input 1, the failed ID query and the AV/C
    // command. Their input bytes appear in hex.
    ASSERT_EQ(j["requests"].size(), 3u);
    EXPECT_EQ(j["requests"][0]["code"], "0x80882814");
    EXPECT_EQ(j["requests"][0]["input"], "01 00 00 00");
    EXPECT_EQ(j["requests"][1]["status"], 31);
    ASSERT_EQ(j["avc"].size(), 1u);
    EXPECT_EQ(j["avc"][0], "00 08 B8 80 04 10 02 04 01");

    EXPECT_EQ(ctl({"clear-log"}).status, 0);
    EXPECT_EQ(ctl({"fail", "clear"}).status, 0);
    EXPECT_EQ(ctl({"unplug", std::to_string(id)}).status, 0);
    // The unit was already unplugged, so a second unplug exits with 1 and reports that there is no
    // such unit.
    r = ctl({"unplug", std::to_string(id)});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no unit"), std::string::npos) << r.err;
    j = nlohmann::json::parse(ctl({"state"}).out);
    EXPECT_TRUE(j["requests"].empty());
    EXPECT_TRUE(j["avc"].empty());
    EXPECT_TRUE(j["failures"].empty());
    EXPECT_EQ(j["units"].size(), 1u);

    // An event reaches a registered handle through the daemon.
    uint32_t value = 0x99;
    // Registers an event value on the control connection, so the "event 3" command can reach it.
    // The type is in the first four bytes of the 12-byte answer.
    ASSERT_TRUE(c.ioctl(IOCTL_KST_REGISTER_EVENT, &value, 4, 0, f));
    EXPECT_EQ(ctl({"event", "3"}).status, 0);
    ASSERT_TRUE(c.ioctl(IOCTL_KST_GET_NOTIFICATION, nullptr, 0, 12, f));
    ASSERT_EQ(f.h.status, 0u);
    int32_t type = 0;
    std::memcpy(&type, f.payload.data(), 4);
    EXPECT_EQ(type, 3);
}

TEST_F(DaemonTest, ControlClientCommandLineErrorsAndAMissingDaemon)
{
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{}, "no command"},
        {{"bogus"}, "unknown command"},
        {{"unplug"}, "wrong number of arguments"},
        {{"unplug", "1", "2"}, "wrong number of arguments"},
        {{"fail", "1"}, "wrong number of arguments"},
        {{"fail", "clear", "now"}, "wrong number of arguments"},
        {{"unplug", "x"}, "bad unit id"},
        {{"version", "2"}, "MAJOR.MINOR"},
        {{"pending", "perhaps"}, "on or off"},
        {{"--frob", "state"}, "unknown option"},
        // 20 two-byte characters: the name field counts bytes.
        {{"plug", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                  "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
         "plug: name longer than 39 bytes"},
    };
    for (const auto& c : cases) {
        Result r = ctl(c.args);
        EXPECT_EQ(r.status, 2) << (c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // With no daemon started in this test, the socket has no listener.
    Result r = ctl({"state"});  // nothing listens at the socket
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no driver daemon"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

TEST_F(DaemonTest, TheControlClientsAdviceFitsWhyNoDaemonAnswers)
{
    // A runtime folder whose path leaves no room for "/kestrun/driver.sock" in a socket address.
    std::string longRuntime = dir.path() + "/" + std::string(100, 'r');
    longRuntime.resize(100);
    ASSERT_EQ(::mkdir(longRuntime.c_str(), 0700), 0);
    const std::string longSocket = dir.path() + "/" + std::string(120, 's');
    const std::string missing = dir.file("missing");
    ASSERT_EQ(::mkdir(dir.file("empty").c_str(), 0700), 0);
    struct Case {
        const char* name;
        std::vector<std::string> env;  // for env(1): NAME=VALUE, or -u NAME
        std::string names;             // what the advice names
        const char* says;
        bool startTheDaemon;  // whether starting kestrun-driverd is the advice
    };
    const Case cases[] = {
        {"a missing runtime folder",
         {"-u", "KESTRUN_DRIVER_SOCKET", "XDG_RUNTIME_DIR=" + missing},
         missing,
         "no runtime folder",
         false},
        {"a runtime folder path too long",
         {"-u", "KESTRUN_DRIVER_SOCKET", "XDG_RUNTIME_DIR=" + longRuntime},
         longRuntime + "/kestrun/driver.sock",
         "is too long",
         false},
        {"a socket path too long", {"KESTRUN_DRIVER_SOCKET=" + longSocket}, longSocket, "is too long", false},
        {"no daemon started",
         {"-u", "KESTRUN_DRIVER_SOCKET", "XDG_RUNTIME_DIR=" + dir.file("empty")},
         dir.file("empty") + "/kestrun/driver.sock",
         "no driver daemon",
         true},
    };
    for (const auto& c : cases) {
        // env(1) sets or unsets the variables and then runs the client, so the default socket path
        // comes from them.
        std::vector<std::string> args = {"/usr/bin/env"};
        args.insert(args.end(), c.env.begin(), c.env.end());
        args.insert(args.end(), {KST_DRIVERCTL_PATH, "state"});
        Result r = run(args);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.names), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
        // Only the case where nothing listens should advise starting the daemon.
        EXPECT_EQ(r.err.find("start kestrun-driverd") != std::string::npos, c.startTheDaemon)
            << c.name << ": " << r.err;
    }
}

TEST_F(DaemonTest, AnIdleDaemonSleeps)
{
    if (const char* s = kst::test::sanitizer()) GTEST_SKIP() << "the daemon's wake-ups are the sanitizer's under " << s;
    daemon = startDaemon({});
    ASSERT_GT(daemon, 0);
    WireClient c(sock);  // an idle client connection too
    ASSERT_EQ(c.open(KST_CONTROL_DEVICE_PATH_V1), 0u);
    // Once its answer is sent every thread sleeps, with no timeout and no timer armed: from then
    // on nothing wakes it. Settled first: asleep, and no switch in 100 ms.
    Threads before;
    bool settled = false;
    // Up to 50 tries, about five seconds, to find a 100 ms window in which every thread sleeps and
    // the switch count does not move.
    for (int i = 0; i < 50 && !settled; ++i) {
        before = threadsOf(daemon);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Threads now = threadsOf(daemon);
        settled = before.allAsleep && now.allAsleep && now.switches == before.switches;
    }
    ASSERT_TRUE(settled) << "the daemon never slept";
    // Long enough for a loop that wakes every second or more often to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(threadsOf(daemon).switches - before.switches, 0) << "the daemon woke up while idle";
}

namespace {
long cpuTicks(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The command name in parentheses may contain spaces or ')'. Searching from the last ')' and
    // skipping ") " makes the state the next field, number 3.
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        // utime and stime are fields 14 and 15, in clock ticks, and their sum is returned.
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}
}  // namespace

TEST_F(DaemonTest, RunningOutOfDescriptorsNeitherSpinsNorLosesPeers)
{
    // A soft and hard limit of 24 descriptors, so most of the 40 clients below connect beyond what
    // the daemon can accept.
    daemon = startDaemon({}, nullptr, 24);
    ASSERT_GT(daemon, 0);
    std::vector<std::unique_ptr<WireClient>> clients;
    for (int i = 0; i < 40; ++i) clients.push_back(std::make_unique<WireClient>(sock));
    ASSERT_TRUE(clients[0]->ok());
    EXPECT_EQ(clients[0]->open(KST_CONTROL_DEVICE_PATH_V1), 0u);
    long t0 = cpuTicks(daemon);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // At most 5 ticks of CPU in 300 ms.
    EXPECT_LE(cpuTicks(daemon) - t0, 5) << "the daemon spins while out of descriptors";
    // Peers beyond the limit wait; as connections end they are served in turn.
    for (int i = 0; i < 10; ++i) clients[i].reset();
    ASSERT_TRUE(clients[20]->ok());
    EXPECT_EQ(clients[20]->open(KST_CONTROL_DEVICE_PATH_V1), 0u);
    clients.clear();
    // After every client has left, a new connection is still served.
    WireClient later(sock);
    EXPECT_EQ(later.open(KST_CONTROL_DEVICE_PATH_V1), 0u);
}

TEST_F(DaemonTest, AnExplicitSocketInAFolderOthersCanWriteIsRefused)
{
    const std::string open = dir.file("open");
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    // A folder anyone can write to: neither the daemon nor the client may use a socket inside it.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    // The 10-second limit ends the program if it hangs instead of refusing.
    Result r = run({KST_DRIVERD_PATH, "--socket", open + "/driver.sock"}, 10);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("other users can change " + open), std::string::npos) << r.err;
    ::setenv("KESTRUN_DRIVER_SOCKET", (open + "/env.sock").c_str(), 1);
    r = run({KST_DRIVERD_PATH}, 10);
    ::unsetenv("KESTRUN_DRIVER_SOCKET");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("other users"), std::string::npos) << r.err;
    EXPECT_NE(::access((open + "/driver.sock").c_str(), F_OK), 0);
    EXPECT_NE(::access((open + "/env.sock").c_str(), F_OK), 0);

    // The control client keeps the same rule: a socket there is not connected to at all.
    kst::test::SocketPeer peer(open + "/peer.sock", ::geteuid(), kst::test::SocketPeer::Mode::hangUpAfterBytes);
    r = run({KST_DRIVERCTL_PATH, "--socket", open + "/peer.sock", "state"}, 10);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("other users can change " + open), std::string::npos) << r.err;
    // The client refused before connecting, so the peer saw no connection.
    EXPECT_EQ(peer.connections(), 0);
}

// A socket another user serves in a sticky folder such as /tmp: the control client says whose
// it is and ends without sending a byte.
TEST_F(DaemonTest, TheControlClientRefusesAnotherUsersSocket)
{
    // Serving a socket as uid 65534 requires changing user.
    if (::geteuid() != 0) GTEST_SKIP() << "serving a socket as another user needs root";
    kst::test::TempDir stickyDir("kstdrv-sticky");  // of its own: the other user reaches it through /tmp
    const std::string& sticky = stickyDir.path();
    // World-writable with the sticky bit, like /tmp.
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    kst::test::SocketPeer peer(sticky + "/driver.sock", 65534, kst::test::SocketPeer::Mode::hangUpAfterBytes);
    Result r = run({KST_DRIVERCTL_PATH, "--socket", sticky + "/driver.sock", "state"}, 10);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("served by"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("uid 65534"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the peer counts on its own time
    EXPECT_EQ(peer.bytes(), 0);
}

// 20,000 requests of 64 KiB each: the log keeps its bounds, and state still comes whole.
TEST_F(DaemonTest, StateStillComesAfterManyLargeRequests)
{
    daemon = startDaemon({});
    ASSERT_GT(daemon, 0);
    WireClient c(sock);
    ASSERT_EQ(c.open(std::string("\\\\.\\") + KST_INTERFACE_V2_TEXT), 0u);
    std::vector<uint8_t> big(kst::wire::kMaxPayload, 0x3C);
    kst::wire::Frame f;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        // A code the driver does not know: every request fails with ERROR_INVALID_FUNCTION but is
        // still logged.
        ASSERT_TRUE(c.ioctl(0x80889000u, big.data(), kst::wire::kMaxPayload, 0, f)) << i;
        ASSERT_EQ(f.h.status, static_cast<uint32_t>(ERROR_INVALID_FUNCTION));
    }
    Result r = ctl({"state"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    ASSERT_FALSE(j["requests"].empty());
    // The log keeps only some entries, yet kept plus dropped accounts for each of the n requests.
    EXPECT_EQ(j["requests"].size() + j["requests_dropped"].get<size_t>(), static_cast<size_t>(n));
    EXPECT_EQ(j["requests"].back()["input_length"], kst::wire::kMaxPayload);
    if (kMeasuresMemory) {
        // Peak resident memory must stay below 128 MiB.
        EXPECT_LT(memoryKb(daemon, "VmHWM:"), 128 * 1024) << "kB at the peak";
    }
}

// Clients that each send all but one byte of a 64 KiB frame, then leave; well-behaved clients
// that came meanwhile stay. The daemon gives the memory back.
TEST_F(DaemonTest, MemoryComesBackWhenHalfSentFramesLeave)
{
    if (!kMeasuresMemory) GTEST_SKIP() << "resident memory is not the program's under " << kst::test::sanitizer();
    rlimit rl{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &rl), 0);
    const rlim_t want = 2200;
    // The soft limit is raised to 2200 only when the hard limit allows it.
    if (rl.rlim_cur < want && rl.rlim_max >= want) {
        rl.rlim_cur = want;
        ::setrlimit(RLIMIT_NOFILE, &rl);
    }
    // 200 descriptors are left for the test itself, so a limit of 2200 gives 2000 clients and a
    // limit of 1024 gives 824, which skips the test.
    const int n = static_cast<int>(std::min<rlim_t>(2000, rl.rlim_cur > 200 ? rl.rlim_cur - 200 : 0));
    if (n < 1000) GTEST_SKIP() << "too few descriptors for the attack";
    daemon = startDaemon({});
    ASSERT_GT(daemon, 0);
    const long before = memoryKb(daemon);
    ASSERT_GT(before, 0);

    std::vector<uint8_t> half =
        kst::wire::encode(kst::wire::makeHeader(kst::wire::kIoctl, 1, 0x80889000u, 0, 0),
                          std::vector<uint8_t>(kst::wire::kMaxPayload, 0x6B).data(), kst::wire::kMaxPayload);
    // A complete ioctl frame with a maximal payload, minus its last byte, so the daemon keeps
    // waiting for the rest.
    half.pop_back();
    std::vector<std::unique_ptr<WireClient>> slow, stay;
    for (int i = 0; i < n; ++i) {
        // One well-behaved client joins at i = 250, 750, 1250 and 1750. That is four when n is
        // 2000, and at least two for any n of 1000 or more.
        if (i % 500 == 250) {
            stay.push_back(std::make_unique<WireClient>(sock));
            ASSERT_EQ(stay.back()->open(KST_CONTROL_DEVICE_PATH_V1), 0u);
        }
        slow.push_back(std::make_unique<WireClient>(sock));
        ASSERT_TRUE(slow.back()->ok()) << i;
        ASSERT_TRUE(slow.back()->sendRaw(half.data(), half.size())) << i;
    }
    // The daemon held them (its peak shows it), until they leave.
    kst::wire::Frame f;
    ASSERT_TRUE(stay.back()->ioctl(IOCTL_KST_GET_DEVICE_IDS_V1, nullptr, 0, 260, f));
    // The peak rose by more than 32 MiB over the starting figure, showing the partial frames were
    // held.
    EXPECT_GT(memoryKb(daemon, "VmHWM:") - before, 32 * 1024) << "kB";
    slow.clear();

    const long limitKb = 20 * 1024;
    long now = memoryKb(daemon);
    // Allows up to 400 × 50 ms, about 20 seconds, for resident memory to fall below 20 MiB.
    for (int i = 0; i < 400 && now >= limitKb; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        now = memoryKb(daemon);
    }
    EXPECT_LT(now, limitKb) << "kB resident after the slow clients left (" << before << " kB before)";
    // Every well-behaved client that connected meanwhile must still be answered successfully.
    for (auto& c : stay) {
        ASSERT_TRUE(c->ioctl(IOCTL_KST_GET_DEVICE_IDS_V1, nullptr, 0, 260, f));
        EXPECT_EQ(f.h.status, 0u);
    }
}
