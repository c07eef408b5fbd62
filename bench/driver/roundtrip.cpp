// Round trips through kestrun-driverd with the platform layer's client side, and the idle
// wake-ups of the daemon and of an idle client.
//
//   bench_driver_roundtrip [N]      N requests per measurement (default 20000)
#include <KstIoctl.h>
#include <kst/devnotify.h>
#include <kst/test/TempDir.h>
#include <kst/wire.h>
#include <setupapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Returns the voluntary_ctxt_switches count from one /proc status file. The 24 characters skipped
// are the label, and std::stol skips the spaces after it. Gives 0 if the file cannot be read or
// has no such line.
long switchesOf(const std::string& statusPath)
{
    std::ifstream f(statusPath);
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return 0;
}

// Voluntary context switches of every thread of a process, optionally leaving one thread out.
long processSwitches(pid_t pid, pid_t skipThread = 0)
{
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    long total = 0;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            // Skips the "." and ".." entries of the task directory.
            if (e->d_name[0] == '.') continue;
            // Thread ids are the directory names. Passing the process id itself leaves out the
            // main thread, whose id equals the pid.
            if (skipThread && std::atoi(e->d_name) == skipThread) continue;
            total += switchesOf(dir + "/" + e->d_name + "/status");
        }
        ::closedir(d);
    }
    return total;
}

// Sorts the samples in place and takes quantiles by truncated index: with 20000 samples, p99 reads
// index 0.99 × 19999 = 19799. Calls per second is the sample count over the whole loop's wall
// time.
void report(const char* name, std::vector<double>& us, double seconds)
{
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[static_cast<size_t>(q * static_cast<double>(us.size() - 1))]; };
    std::printf("%-36s %8zu calls  %9.0f/s  median %6.1f us  p90 %6.1f us  p99 %6.1f us\n", name, us.size(),
                static_cast<double>(us.size()) / seconds, at(0.5), at(0.9), at(0.99));
}

}  // namespace

int main(int argc, char** argv)
{
    // Any argument gives at least 100 requests; a non-numeric one gives atoi 0, so 100.
    const int n = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
    const kst::test::TempDir folder("kstdrv-bench");
    // The daemon gets this path through --socket, and the environment variable is set before the
    // first handle is opened below.
    const std::string sock = folder.file("driver.sock");
    ::setenv("KESTRUN_DRIVER_SOCKET", sock.c_str(), 1);

    // The daemon's standard output goes into this pipe so the parent can wait for its first line.
    int out[2];
    if (::pipe(out) != 0) return 1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // The child closes the read end; only the parent reads it.
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string daemonPath = KST_DRIVERD_PATH;
    char socketFlag[] = "--socket";
    std::vector<char*> args = {daemonPath.data(), socketFlag, const_cast<char*>(sock.c_str()), nullptr};
    pid_t daemon = -1;
    if (posix_spawn(&daemon, daemonPath.c_str(), &fa, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", daemonPath.c_str());
        return 1;
    }
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    {
        pollfd p{out[0], POLLIN, 0};
        char ch;
        // Waits for the first newline, end of file, or 5 s without output, whichever comes first.
        // Closing out[1] before this lets read see end of file if the daemon exits.
        while (::poll(&p, 1, 5000) == 1 && ::read(out[0], &ch, 1) == 1 && ch != '\n') {
        }
        ::close(out[0]);
    }

    const std::string v2 = std::string("\\\\.\\") + KST_INTERFACE_V2_TEXT;
    // The control device is opened without FILE_FLAG_OVERLAPPED, so DeviceIoControl on it blocks
    // until the reply.
    HANDLE ctl = CreateFileA(v2.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    HDEVINFO set =
        SetupDiGetClassDevsA(&GUID_KST_INTERFACE_V1, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA ifd{};
    ifd.cbSize = sizeof ifd;
    DWORD required = 0;
    std::vector<char> detailBuf;
    HANDLE itf = INVALID_HANDLE_VALUE;
    // Uses only the first present interface of the V1 class.
    if (set != INVALID_HANDLE_VALUE && SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_KST_INTERFACE_V1, 0, &ifd)) {
        // The first call only reports the required detail size; it is expected to fail.
        SetupDiGetDeviceInterfaceDetailA(set, &ifd, nullptr, 0, &required, nullptr);
        detailBuf.resize(required);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detailBuf.data());
        // cbSize must be the fixed structure size, not the buffer size.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (SetupDiGetDeviceInterfaceDetailA(set, &ifd, detail, required, nullptr, nullptr))
            itf = CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    }
    // Stops and reaps the daemon so a failed start leaves no process behind.
    if (ctl == INVALID_HANDLE_VALUE || itf == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open the driver's handles\n");
        ::kill(daemon, SIGTERM);
        ::waitpid(daemon, nullptr, 0);
        return 1;
    }

    std::printf("driver round trips through kestrun-driverd (%d each, %u cores)\n", n,
                std::thread::hardware_concurrency());

    // The daemon's share: the same request as raw frames on a socket, without the platform layer.
    {
        int fd = kst::wire::connectDriver(sock);
        kst::wire::Frame f;
        // The open frame carries the interface path and uses request id 1. Timing starts only
        // after it succeeds.
        bool ok = fd >= 0 &&
                  kst::wire::writeFrame(fd, kst::wire::makeHeader(kst::wire::kOpen, 1), v2.data(),
                                        static_cast<uint32_t>(v2.size())) &&
                  kst::wire::readFrame(fd, f) && f.h.status == 0;
        std::vector<double> us;
        us.reserve(static_cast<size_t>(n));
        auto t0 = Clock::now();
        for (int i = 0; ok && i < n; ++i) {
            auto a = Clock::now();
            // Request ids continue from 2 so none repeats the open's id. Each sample covers one
            // write and its reply.
            ok = kst::wire::writeFrame(fd,
                                       kst::wire::makeHeader(kst::wire::kIoctl, static_cast<uint32_t>(i + 2),
                                                             IOCTL_KST_GET_DRIVER_VERSION, 0, 12),
                                       nullptr, 0) &&
                 kst::wire::readFrame(fd, f) && f.h.status == 0;
            // Samples are per request; report divides by the loop's total time from t0.
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
        }
        if (!ok) {
            std::fprintf(stderr, "raw round trip failed\n");
            return 1;
        }
        report("raw wire GET_DRIVER_VERSION", us, std::chrono::duration<double>(Clock::now() - t0).count());
        ::close(fd);
    }

    // Synchronous IOCTL_KST_GET_DRIVER_VERSION on the control device.
    {
        std::vector<double> us;
        us.reserve(static_cast<size_t>(n));
        _KST_DRIVER_VERSION v{};
        DWORD bytes = 0;
        auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) {
            auto a = Clock::now();
            // With no OVERLAPPED each call waits for the full round trip through the daemon.
            if (!DeviceIoControl(ctl, IOCTL_KST_GET_DRIVER_VERSION, nullptr, 0, &v, sizeof v, &bytes, nullptr)) {
                std::fprintf(stderr, "version request failed: %u\n", GetLastError());
                return 1;
            }
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
        }
        report("sync GET_DRIVER_VERSION", us, std::chrono::duration<double>(Clock::now() - t0).count());
    }

    // Overlapped IOCTL_KST_AVC_COMMAND on the device interface, waited for as the mixer does.
    {
        std::vector<double> us;
        us.reserve(static_cast<size_t>(n));
        OVERLAPPED ov{};
        // An auto-reset event, so the same OVERLAPPED can be reused for every request without
        // resetting it.
        ov.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        _KST_AVC_REQUEST req{};
        _KST_AVC_RESPONSE resp{};
        const uint8_t frame[] = {0x00, 0x08, 0xB8, 0x81, 0x05, 0x10, 0x02, 0x01, 0x02, 0x02, 0xF2, 0x00};
        req.dwParam = KST_AVC_PARAM;
        req.dwFrameLength = sizeof frame;
        std::memcpy(req.Frame, frame, sizeof frame);
        auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) {
            auto a = Clock::now();
            DWORD bytes = 0;
            BOOL ok = DeviceIoControl(itf, IOCTL_KST_AVC_COMMAND, &req, sizeof req, &resp, sizeof resp, &bytes, &ov);
            // A pending request is waited for with bWait TRUE. An immediate success skips the wait
            // and is timed the same way.
            if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(itf, &ov, &bytes, TRUE);
            if (!ok) {
                std::fprintf(stderr, "AV/C command failed: %u\n", GetLastError());
                return 1;
            }
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
        }
        report("overlapped AVC_COMMAND", us, std::chrono::duration<double>(Clock::now() - t0).count());
        CloseHandle(ov.hEvent);
    }

    // Idle: the client keeps its handles, a registered event (with its event channel) and a
    // device-change listener; nothing is sent for five seconds.
    {
        HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        // The event handle is passed as its low 32 bits, matching the 4-byte input length.
        DWORD value = static_cast<DWORD>(reinterpret_cast<uintptr_t>(ev)), bytes = 0;
        DeviceIoControl(ctl, IOCTL_KST_REGISTER_EVENT, &value, 4, nullptr, 0, &bytes, nullptr);
        kst::DeviceChangeListener listener;
        listener.start([](kst::DeviceChange, const GUID&, const std::string&) {});
        // Lets the listener's and registration's start-up work finish before counting begins.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // settle
        const pid_t self = ::getpid();
        // The client count leaves out the main thread, which spends the interval in sleep_for;
        // only background threads' wake-ups are counted.
        long d0 = processSwitches(daemon), c0 = processSwitches(self, self);
        std::this_thread::sleep_for(std::chrono::seconds(5));
        long d1 = processSwitches(daemon), c1 = processSwitches(self, self);
        // Each figure is the difference of two snapshots taken five seconds apart.
        std::printf("idle wake-ups over 5 s: daemon %ld, client (threads other than main) %ld\n", d1 - d0, c1 - c0);
        listener.stop();
        CloseHandle(ev);
    }

    // Handles are closed while the daemon is still running; SIGTERM and waitpid then stop and reap
    // it.
    CloseHandle(itf);
    CloseHandle(ctl);
    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
    return 0;
}
