// kestrun-driverd under hostile local clients: what a well-behaved client waits, what `state`
// costs after heavy traffic, and the daemon's memory around clients that half-send frames.
//
//   bench_driver_robustness [--driverd PATH] [--half-senders N] [--only latency|state|memory]
//
// Each measurement runs on a fresh daemon (by default the one built with this program).
//   latency  a client asks GET_DRIVER_VERSION every 5 ms for 3 s while 30 clients ask `state`
//            (8 times each, full logs) and never read, 4 clients flood 64 KiB frames and
//            500 clients hold all but one byte of a 64 KiB frame; then one `state` of its own
//   state    20,000 requests with 64 KiB inputs, then `state`
//   memory   N clients (default 5000) each send all but one byte of a 64 KiB frame, then leave
#include <KstIoctl.h>
#include <kst/test/TempDir.h>
#include <kst/wire.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Lets posix_spawn pass this process's environment on to the daemon.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
const std::string kControlV2 = std::string("\\\\.\\") + KST_INTERFACE_V2_TEXT;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Parses the number that follows field on its line of /proc/PID/status. Returns -1 when no line
// starts with field.
long rssKb(pid_t pid, const char* field = "VmRSS:")
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// The constructor blocks until the daemon writes its first newline on stdout, reaches end of file,
// or stays silent for 5 s. That first line is taken as the sign it is ready. pid_ stays -1 when
// the pipe or the spawn fails.
class Daemon {
public:
    Daemon(const std::string& path, const std::string& sock) : sock_(sock)
    {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::string p = path, flag = "--socket", s = sock;
        std::vector<char*> args = {p.data(), flag.data(), s.data(), nullptr};
        if (posix_spawn(&pid_, p.c_str(), &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        pollfd pf{out[0], POLLIN, 0};
        char ch;
        while (pid_ > 0 && ::poll(&pf, 1, 5000) == 1 && ::read(out[0], &ch, 1) == 1 && ch != '\n') {
        }
        ::close(out[0]);
    }
    // SIGTERM and then a blocking wait, so each measurement ends with its daemon reaped.
    ~Daemon()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    const std::string& sock() const { return sock_; }

private:
    std::string sock_;
    pid_t pid_ = -1;
};

// A raw connection; every wait is bounded.
class Conn {
public:
    // fd_ is -1 when the connection fails, and send then returns false without writing.
    explicit Conn(const std::string& sock) : fd_(kst::wire::connectDriver(sock)) {}
    ~Conn()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool send(uint32_t type, uint32_t seq, uint32_t code, uint32_t arg, const void* p, uint32_t n)
    {
        return fd_ >= 0 && kst::wire::writeFrame(fd_, kst::wire::makeHeader(type, seq, code, 0, arg, n), p, n);
    }
    bool recv(kst::wire::Frame& f, int timeoutMs = 60000)
    {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) == 1 && kst::wire::readFrame(fd_, f);
    }
    // Sends the path bytes without a terminating NUL, using sequence number 1. Success means the
    // one reply read has status 0.
    bool open(const std::string& path)
    {
        kst::wire::Frame f;
        return send(kst::wire::kOpen, 1, 0, 0, path.data(), static_cast<uint32_t>(path.size())) && recv(f) &&
               f.h.status == 0;
    }
    // seq_ starts at 2 so it never collides with open's sequence number 1. outSize travels in the
    // header's arg. Frames with another sequence number or type are skipped until the matching
    // reply arrives or recv fails.
    bool ioctl(uint32_t code, const void* in, uint32_t inSize, uint32_t outSize, kst::wire::Frame& f)
    {
        uint32_t seq = seq_++;
        if (!send(kst::wire::kIoctl, seq, code, outSize, in, inSize)) return false;
        while (recv(f))
            if (f.h.seq == seq && f.h.type == kst::wire::kReply) return true;
        return false;
    }
    // The whole `state` answer; empty when the driver closed or refused.
    std::string state()
    {
        // The answer may span several reply frames; bit 0 of arg set means more frames follow. Any
        // other frame type or a nonzero status gives an empty string.
        if (!send(kst::wire::kControl, 1, 0, 0, "state", 5)) return {};
        std::string text;
        kst::wire::Frame f;
        while (recv(f)) {
            if (f.h.type != kst::wire::kReply || f.h.status != 0) return {};
            text.append(f.payload.begin(), f.payload.end());
            if (!(f.h.arg & 1u)) return text;
        }
        return {};
    }
    // All but the last byte of an ioctl frame with a 64 KiB input.
    bool halfSend()
    {
        // A complete frame is encoded and its last byte dropped, so the daemon holds a partial 64
        // KiB frame that never completes.
        std::vector<uint8_t> b =
            kst::wire::encode(kst::wire::makeHeader(kst::wire::kIoctl, 1, 0x80889000u, 0, 0),
                              std::vector<uint8_t>(kst::wire::kMaxPayload, 0x6B).data(), kst::wire::kMaxPayload);
        b.pop_back();
        return kst::wire::writeAll(fd_, b.data(), b.size());
    }

private:
    int fd_;
    uint32_t seq_ = 2;
};

// Raises the soft limit to the hard limit, capped at 65536, and only when the soft limit is lower.
// The memory run needs one descriptor per client, 5000 by default. A failure here is ignored;
// memory() reports how many clients could connect.
void raiseFileLimit()
{
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = std::min<rlim_t>(rl.rlim_max, 65536);
        ::setrlimit(RLIMIT_NOFILE, &rl);
    }
}

// Takes the first NUL-terminated name from the interface list for the v2 interface and opens it on
// a second connection. It then sends 4096 maximum-length AV/C commands so the daemon's logs are
// full. If the list request fails, itf is empty and the open fails.
void fillLogs(Daemon& d)
{
    Conn c(d.sock());
    kst::wire::Frame f;
    std::string itf;
    if (c.send(kst::wire::kListInterfaces, 1, 0, 0, &GUID_KST_INTERFACE_V2, sizeof(GUID)) && c.recv(f))
        itf.assign(reinterpret_cast<const char*>(f.payload.data()),
                   strnlen(reinterpret_cast<const char*>(f.payload.data()), f.payload.size()));
    Conn u(d.sock());
    _KST_AVC_REQUEST req{};
    req.dwParam = KST_AVC_PARAM;
    req.dwFrameLength = KST_AVC_MAX_FRAME;
    std::memset(req.Frame, 0x5A, sizeof req.Frame);
    if (!u.open(itf)) {
        std::fprintf(stderr, "cannot open the unit's interface\n");
        return;
    }
    for (int i = 0; i < 4096; ++i) u.ioctl(IOCTL_KST_AVC_COMMAND, &req, sizeof req, 516, f);
}

void latency(const std::string& driverd, const std::string& dir)
{
    // Each measurement uses its own socket name in the shared folder.
    Daemon d(driverd, dir + "/latency.sock");
    fillLogs(d);
    {
        Conn probe(d.sock());
        std::printf("  state with full logs: %zu bytes\n", probe.state().size());
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> hostile;
    // Ask for state and never read; once dropped, come back.
    for (int i = 0; i < 30; ++i)
        hostile.emplace_back([&] {
            // A receive buffer shrunk to 4096 bytes makes the 8 state answers back up at the
            // daemon. The thread then checks for a hang-up every 50 ms. Once the daemon drops it,
            // the connection is destroyed at the end of the pass and a new one is made.
            while (!stop) {
                Conn c(d.sock());
                int small = 4096;
                ::setsockopt(c.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
                for (int k = 0; k < 8; ++k) c.send(kst::wire::kControl, static_cast<uint32_t>(k + 1), 0, 0, "state", 5);
                pollfd p{c.fd(), POLLRDHUP, 0};
                while (!stop && ::poll(&p, 1, 50) == 0) {
                }
            }
        });
    // Four flooders send 64 KiB ioctls back to back until stop is set or a request fails.
    for (int i = 0; i < 4; ++i)
        hostile.emplace_back([&] {
            Conn c(d.sock());
            c.open(kControlV2);
            std::vector<uint8_t> big(kst::wire::kMaxPayload, 0x3C);
            kst::wire::Frame f;
            while (!stop && c.ioctl(0x80889000u, big.data(), kst::wire::kMaxPayload, 0, f)) {
            }
        });
    // 500 connections opened 2 ms apart take about 1 s, so most are added while the probe is
    // timing. All of them stay open until stop.
    hostile.emplace_back([&] {
        std::vector<std::unique_ptr<Conn>> held;
        for (int i = 0; i < 500 && !stop; ++i) {
            held.push_back(std::make_unique<Conn>(d.sock()));
            held.back()->halfSend();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    // Gives the hostile threads 200 ms to get going before the well-behaved client starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    Conn good(d.sock());
    std::vector<double> ms;
    // At most about 600 samples: one every 5 ms or more over 3 s. A failed request is still timed,
    // and then the loop ends.
    bool ok = good.open(kControlV2);
    kst::wire::Frame f;
    auto end = Clock::now() + std::chrono::seconds(3);
    while (ok && Clock::now() < end) {
        auto t = Clock::now();
        ok = good.ioctl(IOCTL_KST_GET_DRIVER_VERSION, nullptr, 0, 12, f) && f.h.status == 0;
        ms.push_back(msSince(t));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The timing includes connecting as well as the whole state answer.
    auto t = Clock::now();
    Conn asker(d.sock());
    size_t stateSize = asker.state().size();
    double stateMs = msSince(t);
    // RSS is read before stop is set, while the hostile clients are still active.
    long rss = rssKb(d.pid());
    stop = true;
    for (auto& th : hostile) th.join();
    std::sort(ms.begin(), ms.end());
    // Keeps the indexing below valid when nothing was timed. For 600 samples, p99 is index 594.
    if (ms.empty()) ms.push_back(0);
    std::printf("  well-behaved GET_DRIVER_VERSION under attack: %zu answers%s, median %.2f ms, p99 %.2f ms, "
                "max %.2f ms\n",
                ms.size(), ok ? "" : " (then failed)", ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
    std::printf("  well-behaved state under attack: %s, %zu bytes in %.0f ms\n", stateSize ? "answered" : "FAILED",
                stateSize, stateMs);
    std::printf("  daemon RSS under attack: %ld kB (peak %ld kB)\n", rss, rssKb(d.pid(), "VmHWM:"));
}

void stateAfterTraffic(const std::string& driverd, const std::string& dir)
{
    Daemon d(driverd, dir + "/state.sock");
    Conn c(d.sock());
    c.open(kControlV2);
    std::vector<uint8_t> big(kst::wire::kMaxPayload, 0x3C);
    kst::wire::Frame f;
    auto t = Clock::now();
    int sent = 0;
    // Sequential requests on one connection, stopping at the first failure, so sent counts the
    // answered ones.
    for (; sent < 20000 && c.ioctl(0x80889000u, big.data(), kst::wire::kMaxPayload, 0, f); ++sent) {
    }
    std::printf("  20,000 requests of 64 KiB: %d answered in %.0f ms, daemon RSS %ld kB (peak %ld kB)\n", sent,
                msSince(t), rssKb(d.pid()), rssKb(d.pid(), "VmHWM:"));
    t = Clock::now();
    Conn asker(d.sock());
    std::string s = asker.state();
    std::printf("  then state: %s, %zu bytes in %.0f ms\n", s.empty() ? "FAILED" : "answered", s.size(), msSince(t));
}

void memory(const std::string& driverd, const std::string& dir, int n)
{
    Daemon d(driverd, dir + "/memory.sock");
    // The 200 ms pause lets the fresh daemon settle before the baseline RSS is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    long before = rssKb(d.pid());
    // Well-behaved clients come and stay meanwhile, as a mixer or a control panel would.
    std::vector<std::unique_ptr<Conn>> slow, stay;
    kst::wire::Frame f;
    for (int i = 0; i < n; ++i) {
        // One staying client for every 500 half-senders, at i = 250, 750 and so on, which gives 10
        // for the default 5000.
        if (i % 500 == 250) {
            stay.push_back(std::make_unique<Conn>(d.sock()));
            stay.back()->open(kControlV2);
        }
        auto c = std::make_unique<Conn>(d.sock());
        if (!c->ok() || !c->halfSend()) {
            std::printf("  (only %d clients could connect)\n", i);
            break;
        }
        slow.push_back(std::move(c));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long during = rssKb(d.pid());
    // Closes every half-sending connection. The reading 1 s later shows how much of their memory
    // the daemon gave back.
    slow.clear();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long after = rssKb(d.pid());
    bool served = true;
    // The && stops asking the remaining staying clients after the first failure.
    for (auto& c : stay)
        served = served && c->ioctl(IOCTL_KST_GET_DRIVER_VERSION, nullptr, 0, 12, f) && f.h.status == 0;
    std::printf("  %d half-sent 64 KiB frames (and %zu clients that stay): daemon RSS %ld kB before, %ld kB with "
                "them, %ld kB 1 s after they left%s\n",
                n, stay.size(), before, during, after, served ? "" : " (a staying client was not served)");
}

}  // namespace

int main(int argc, char** argv)
{
    std::string driverd = KST_DRIVERD_PATH;
    int halfSenders = 5000;
    std::string only;
    // Options are read in pairs; an unknown option skips its value, and a trailing lone argument
    // is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--driverd")
            driverd = argv[i + 1];
        else if (a == "--half-senders")
            halfSenders = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--only")
            only = argv[i + 1];
    }
    ::signal(SIGPIPE, SIG_IGN);
    // With SIGPIPE ignored just above, writing to a connection the daemon has closed returns an
    // error instead of ending this program.
    raiseFileLimit();
    const kst::test::TempDir folder("kstdrv-bench");
    const std::string& dir = folder.path();
    std::printf("kestrun-driverd under hostile clients (%s, %u cores)\n", driverd.c_str(),
                std::thread::hardware_concurrency());
    // An empty --only runs all three measurements in this order; any other unmatched value runs
    // none.
    if (only.empty() || only == "latency") {
        std::printf("latency:\n");
        latency(driverd, dir);
    }
    if (only.empty() || only == "state") {
        std::printf("state:\n");
        stateAfterTraffic(driverd, dir);
    }
    if (only.empty() || only == "memory") {
        std::printf("memory:\n");
        memory(driverd, dir, halfSenders);
    }
    return 0;
}
