// The in-process driver reached the way the programs reach it: CreateFileA, DeviceIoControl,
// GetOverlappedResult, SetupAPI and the device-change listener of the platform layer.
#include "RequestCases.h"

#include <kst/devnotify.h>
#include <kst/driver/Server.h>
#include <kst/test/TempDir.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn below passes this environment on, including the KESTRUN_DRIVER_SOCKET that SetUp
// sets, so the helper reaches the same server.
extern char** environ;

using namespace kst::driver;
using namespace kst::driver::test;

namespace {

// The version-2 control path is the "\\.\" device prefix followed by the interface text.
const std::string kControlV1 = KST_CONTROL_DEVICE_PATH_V1;
const std::string kControlV2 = std::string("\\\\.\\") + KST_INTERFACE_V2_TEXT;

// Result of one request: the BOOL, the last error (0 on success), the bytes returned, and whether
// the call went through ERROR_IO_PENDING.
struct Outcome {
    BOOL ok = FALSE;
    DWORD error = 0;
    DWORD bytes = 0;
    bool pending = false;
};

// One request the way the device library makes it: plain on a control device, overlapped with a
// wait for completion on a device interface.
Outcome request(HANDLE h, bool overlapped, DWORD code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out)
{
    Outcome o;
    // An empty buffer is passed as a null pointer with length zero, not as a pointer into an empty
    // vector.
    void* inPtr = in.empty() ? nullptr : const_cast<uint8_t*>(in.data());
    void* outPtr = out.empty() ? nullptr : out.data();
    if (!overlapped) {
        o.ok = DeviceIoControl(h, code, inPtr, static_cast<DWORD>(in.size()), outPtr, static_cast<DWORD>(out.size()),
                               &o.bytes, nullptr);
        o.error = o.ok ? 0 : GetLastError();
        return o;
    }
    OVERLAPPED ov{};
    // An auto-reset event is created for each call and closed before returning.
    ov.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    o.ok = DeviceIoControl(h, code, inPtr, static_cast<DWORD>(in.size()), outPtr, static_cast<DWORD>(out.size()),
                           &o.bytes, &ov);
    o.error = o.ok ? 0 : GetLastError();
    // Only ERROR_IO_PENDING leads to the wait. An immediate failure keeps its own error and leaves
    // pending false.
    if (!o.ok && o.error == ERROR_IO_PENDING) {
        o.pending = true;
        // With bWait TRUE this blocks until completion, and bytes and error then come from the
        // completed request.
        o.ok = GetOverlappedResult(h, &ov, &o.bytes, TRUE);
        o.error = o.ok ? 0 : GetLastError();
    }
    CloseHandle(ov.hEvent);
    return o;
}

// Opens an existing device for reading and writing, shared both ways. Only interface handles pass
// FILE_FLAG_OVERLAPPED.
HANDLE openPath(const std::string& path, bool overlapped)
{
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
}

// Collects the device paths of every present interface of one GUID, the way an application finds
// units through SetupAPI.
std::vector<std::string> setupApiPaths(const GUID& guid)
{
    std::vector<std::string> paths;
    HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    EXPECT_NE(set, INVALID_HANDLE_VALUE);
    if (set == INVALID_HANDLE_VALUE) return paths;
    for (DWORD i = 0;; ++i) {
        SP_DEVICE_INTERFACE_DATA ifd{};
        ifd.cbSize = sizeof ifd;
        // Enumeration stops at the first failure, which must be ERROR_NO_MORE_ITEMS; any other
        // error fails the test.
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &ifd)) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
            break;
        }
        DWORD required = 0;
        // This call has no buffer and only reports the required size, so its failure is expected
        // and ignored.
        SetupDiGetDeviceInterfaceDetailA(set, &ifd, nullptr, 0, &required, nullptr);
        std::vector<char> buf(required);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buf.data());
        // cbSize holds the fixed struct size, not the buffer size, which SetupAPI requires.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        SP_DEVINFO_DATA info{};
        info.cbSize = sizeof info;
        EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &ifd, detail, required, nullptr, &info));
        paths.emplace_back(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

// Each test gets a fresh in-process server whose socket lives in a temporary folder. Handles
// opened through open() are recorded and closed before the server is destroyed.
class ClientTest : public ::testing::Test {
protected:
    kst::test::TempDir dir{"kstdrv-client"};
    std::unique_ptr<Server> server;
    std::vector<HANDLE> opened;

    void SetUp() override
    {
        server = std::make_unique<Server>(dir.file("driver.sock"));
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
        ::setenv("KESTRUN_DRIVER_SOCKET", server->socketPath().c_str(), 1);
    }
    void TearDown() override
    {
        // Handles are closed while the server still exists, before reset destroys it.
        for (HANDLE h : opened) CloseHandle(h);
        server.reset();
        ::unsetenv("KESTRUN_DRIVER_SOCKET");
    }
    Engine& engine() { return server->engine(); }
    // Control devices have fixed paths, and interface paths come from the first unit. A failed
    // open is reported, but not recorded for closing.
    HANDLE open(HandleKind k)
    {
        std::string path;
        switch (k) {
        case HandleKind::ControlV1: path = kControlV1; break;
        case HandleKind::ControlV2: path = kControlV2; break;
        case HandleKind::InterfaceV1: path = engine().units().at(0).pathV1; break;
        case HandleKind::InterfaceV2: path = engine().units().at(0).pathV2; break;
        }
        HANDLE h = openPath(path, isOverlapped(k));
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << path << ": " << GetLastError();
        if (h != INVALID_HANDLE_VALUE) opened.push_back(h);
        return h;
    }
    // Interface handles are overlapped and control handles are not, so request() waits for
    // completion only on interfaces.
    static bool isOverlapped(HandleKind k) { return k == HandleKind::InterfaceV1 || k == HandleKind::InterfaceV2; }
};

}  // namespace

// Every request case is tried on all four handle kinds. A kind not in rc.on must fail with
// ERROR_INVALID_FUNCTION. A kind that carries the request must succeed with exactly rc.out bytes,
// fail with ERROR_INVALID_PARAMETER when the input has one byte too many, and fail with
// ERROR_INSUFFICIENT_BUFFER when the output is one byte short.
TEST_F(ClientTest, EveryRequestThroughDeviceIoControl)
{
    const HandleKind kinds[] = {HandleKind::ControlV1, HandleKind::ControlV2, HandleKind::InterfaceV1,
                                HandleKind::InterfaceV2};
    std::map<HandleKind, HANDLE> handles;
    for (HandleKind k : kinds) handles[k] = open(k);
    const uint32_t unit = engine().units().at(0).id;
    for (const auto& rc : requestCases()) {
        for (HandleKind k : kinds) {
            const bool carries = std::find(rc.on.begin(), rc.on.end(), k) != rc.on.end();
            // GET_NOTIFICATION needs an event registered on this handle and an event queued, so
            // that it has something to return.
            if (rc.code == IOCTL_KST_GET_NOTIFICATION && carries) {
                HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
                std::vector<uint8_t> none;
                Outcome reg = request(handles[k], false, IOCTL_KST_REGISTER_EVENT,
                                      word(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ev))), none);
                ASSERT_TRUE(reg.ok) << reg.error;
                engine().queueEvent(6);
            }
            auto in = rc.input(unit);
            if (rc.code == IOCTL_KST_REGISTER_EVENT) {
                // The platform layer binds the value to an event of this process.
                HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
                in = word(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ev)));
            }
            std::vector<uint8_t> out(rc.out, 0xCC);
            Outcome o = request(handles[k], isOverlapped(k), rc.code, in, out);
            if (!carries) {
                EXPECT_FALSE(o.ok) << rc.name << " on " << handleKindName(k);
                EXPECT_EQ(o.error, static_cast<DWORD>(ERROR_INVALID_FUNCTION)) << rc.name;
                continue;
            }
            EXPECT_TRUE(o.ok) << rc.name << " on " << handleKindName(k) << ": " << o.error;
            EXPECT_EQ(o.bytes, rc.out) << rc.name;
            // One trailing byte makes the input size wrong, and the request must then be refused.
            in.push_back(0);
            o = request(handles[k], isOverlapped(k), rc.code, in, out);
            EXPECT_FALSE(o.ok);
            EXPECT_EQ(o.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << rc.name;
            in.pop_back();
            if (rc.out) {
                // For a case with rc.out of 4, this buffer holds 3 bytes.
                std::vector<uint8_t> small(rc.out - 1);
                o = request(handles[k], isOverlapped(k), rc.code, in, small);
                EXPECT_EQ(o.error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) << rc.name;
            }
        }
    }
    std::vector<uint8_t> out(4);
    // A code absent from the request cases is rejected as an unknown function.
    Outcome o = request(handles[HandleKind::ControlV2], false, 0x80882FFCu, {}, out);
    EXPECT_EQ(o.error, static_cast<DWORD>(ERROR_INVALID_FUNCTION));
}

// Each case runs twice on an overlapped interface handle: once completed at once, once made
// pending by the engine. Both runs must give the same ok, error, byte count and output buffer,
// including a failure injected with failRequest and a wrong input size.
TEST_F(ClientTest, PendingAndImmediateCompletionGiveTheSameResult)
{
    HANDLE itf = open(HandleKind::InterfaceV2);
    struct Case {
        const char* name;
        DWORD code;
        std::vector<uint8_t> in;
        DWORD out;
        DWORD failWith;
    } cases[] = {
        {"avc", IOCTL_KST_AVC_COMMAND, avcBlock(kSetVolumeMic1), 516, 0},
        {"version", IOCTL_KST_GET_DRIVER_VERSION, {}, 12, 0},
        {"capabilities", IOCTL_KST_GET_CAPABILITIES, {}, 4, 0},
        {"failed avc", IOCTL_KST_AVC_COMMAND, avcBlock(kSetVolumeMic1), 516, ERROR_GEN_FAILURE},
        {"bad size", IOCTL_KST_GET_CAPABILITIES, {1}, 4, 0},
    };
    for (const auto& c : cases) {
        // The injected failure applies to both calls of the case and is cleared after them.
        if (c.failWith) engine().failRequest(c.code, c.failWith);
        std::vector<uint8_t> now(c.out), later(c.out);
        engine().setPending(false);
        Outcome a = request(itf, true, c.code, c.in, now);
        engine().setPending(true);
        Outcome b = request(itf, true, c.code, c.in, later);
        // Pending is switched off again, so the next case's first call completes at once.
        engine().setPending(false);
        engine().clearFailures();
        EXPECT_FALSE(a.pending) << c.name;
        EXPECT_TRUE(b.pending) << c.name;
        EXPECT_EQ(a.ok, b.ok) << c.name;
        EXPECT_EQ(a.error, b.error) << c.name;
        EXPECT_EQ(a.bytes, b.bytes) << c.name;
        EXPECT_EQ(now, later) << c.name;
    }
}

// The helper runs with argument 3 and its stdout on a pipe. It prints "ready", then a line of
// event types and a line of wakes, and its exit status must be 0.
TEST_F(ClientTest, EventsAreSignalledAcrossProcesses)
{
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // The child keeps only the write end. The parent closes its own copy of that end, so reads see
    // end of file once the helper exits.
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string helper = KST_EVENT_CLIENT_PATH;
    char count[] = "3";
    char* argv[] = {helper.data(), count, nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, helper.c_str(), &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);

    auto readLine = [&](int ms) {
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        char ch;
        while (::poll(&p, 1, ms) == 1 && ::read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
        return line;
    };
    // Waiting for "ready" before changing anything keeps the helper from missing the events that
    // follow.
    ASSERT_EQ(readLine(5000), "ready");
    // Settings changed through this process's own handle, and an event from the driver itself.
    HANDLE ctl = open(HandleKind::ControlV2);
    std::vector<uint8_t> none;
    ASSERT_TRUE(request(ctl, false, IOCTL_KST_SET_SAMPLE_RATE, words({0, 44100}), none).ok);
    ASSERT_TRUE(request(ctl, false, IOCTL_KST_SET_SYNC_OPTION, words({0, 1}), none).ok);
    engine().queueEvent(7);
    std::string types = readLine(5000);
    std::string wakes = readLine(1000);
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << types;
    // Two events come from the two setting changes and one from queueEvent(7), in that order.
    EXPECT_EQ(types, "types: 2 3 7");
    // Only the "wakes: " prefix is checked, not the count.
    EXPECT_EQ(wakes.rfind("wakes: ", 0), 0u) << wakes;
}

TEST_F(ClientTest, SetupApiFollowsPlugAndUnplug)
{
    // One unit exists at start, so exactly one V2 interface is present.
    auto v2 = setupApiPaths(GUID_KST_INTERFACE_V2);
    ASSERT_EQ(v2.size(), 1u);
    EXPECT_EQ(v2[0], engine().units()[0].pathV2);
    // The second unit appears under both GUIDs, listed after the first one.
    uint32_t id = engine().plug("Kestrun 2", "KS0002");
    v2 = setupApiPaths(GUID_KST_INTERFACE_V2);
    auto v1 = setupApiPaths(GUID_KST_INTERFACE_V1);
    ASSERT_EQ(v2.size(), 2u);
    ASSERT_EQ(v1.size(), 2u);
    EXPECT_EQ(v1[1], engine().units()[1].pathV1);

    // The path from SetupAPI opens that unit's interface.
    HANDLE h = openPath(v2[1], true);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    opened.push_back(h);
    std::vector<uint8_t> cap(4);
    EXPECT_TRUE(request(h, true, IOCTL_KST_GET_CAPABILITIES, {}, cap).ok);

    ASSERT_TRUE(engine().unplug(id));
    EXPECT_EQ(setupApiPaths(GUID_KST_INTERFACE_V2).size(), 1u);
    // Once the unit is unplugged, a handle opened earlier fails with ERROR_DEVICE_NOT_CONNECTED,
    // and a new open of its path fails with ERROR_FILE_NOT_FOUND.
    Outcome o = request(h, true, IOCTL_KST_GET_CAPABILITIES, {}, cap);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(openPath(v2[1], true), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Two notifications arrive before any change, one for each interface of the unit already present.
// Plug then adds two arrivals and unplug two removals, V1 before V2 each time.
TEST_F(ClientTest, TheDeviceChangeListenerSeesPlugAndUnplug)
{
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<kst::DeviceChange, std::string>> seen;
    kst::DeviceChangeListener listener;
    ASSERT_TRUE(listener.start([&](kst::DeviceChange change, const GUID&, const std::string& path) {
        std::lock_guard<std::mutex> g(m);
        seen.emplace_back(change, path);
        cv.notify_all();
    }));
    // Waits up to five seconds for at least n notifications, and returns false on timeout.
    auto waitCount = [&](size_t n) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return seen.size() >= n; });
    };
    ASSERT_TRUE(waitCount(2));
    uint32_t id = engine().plug("Kestrun 2", "KS0002");
    // A copy, so the paths outlive the unit's removal from units().
    auto unit = engine().units().back();
    ASSERT_TRUE(waitCount(4));
    ASSERT_TRUE(engine().unplug(id));
    ASSERT_TRUE(waitCount(6));
    listener.stop();
    std::lock_guard<std::mutex> g(m);
    // Exactly six notifications, so none were repeated.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[2], std::make_pair(kst::DeviceChange::arrival, unit.pathV1));
    EXPECT_EQ(seen[3], std::make_pair(kst::DeviceChange::arrival, unit.pathV2));
    EXPECT_EQ(seen[4], std::make_pair(kst::DeviceChange::removal, unit.pathV1));
    EXPECT_EQ(seen[5], std::make_pair(kst::DeviceChange::removal, unit.pathV2));
}
