// Device files against a fake driver: opening, request framing, immediate and pending
// completion, event binding and broken connections.
#include "fake_driver.h"

#include <windows.h>

#include <kst/test/ScopedEnv.h>
#include <kst/test/SocketPeer.h>
#include <kst/test/TempDir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using kst::test::fake::Answer;
using kst::test::fake::FakeDriver;
using kst::test::fake::Request;

namespace {

// The device name that SetUp registers with the fake driver; openDevice always opens this name.
const char* kPath = "\\\\.\\{5BAEE048-7BC9-4da5-A6FA-8424429E36C5}";
// The control code used by requests whose code the driver's handler ignores.
constexpr DWORD kCode = 0x80882804;

HANDLE openDevice(bool overlapped)
{
    // Opened read-write with shared access. Only the overlapped flag varies, so both kinds of
    // handle can be compared on the same device.
    return CreateFileA(kPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
}

std::vector<uint8_t> bytes(std::initializer_list<int> v)
{
    std::vector<uint8_t> out;
    // Narrows each int to a byte, so literals like {1, 2, 3, 4} compare directly with request and
    // reply buffers.
    for (int b : v) out.push_back(static_cast<uint8_t>(b));
    return out;
}

// The transport's way of issuing one request: overlapped with a wait for completion when the
// handle is overlapped, plain otherwise.
struct Outcome {
    BOOL ok;
    // Zero on success; otherwise the last error seen after the call or after waiting for
    // completion.
    DWORD error;
    // The byte count reported as transferred.
    DWORD count;
};

Outcome issue(HANDLE h, bool overlapped, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize)
{
    // Preset to a marker so the sync path shows whether DeviceIoControl writes the count. The
    // error rows expect 0, so a failing call must still store it.
    DWORD count = 0xDEAD;
    if (!overlapped) {
        BOOL ok = DeviceIoControl(h, code, in, inSize, out, outSize, &count, nullptr);
        return {ok, ok ? 0u : GetLastError(), count};
    }
    OVERLAPPED ov{};
    // Auto-reset and initially unsignalled, so any signal seen below can only come from this
    // request.
    ov.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    count = 0;
    BOOL ok = DeviceIoControl(h, code, in, inSize, out, outSize, &count, &ov);
    DWORD error = ok ? 0 : GetLastError();
    // A pending request is finished through a waiting GetOverlappedResult. That call must leave
    // the auto-reset event signalled, because the check after this block expects WAIT_OBJECT_0 on
    // both paths.
    if (!ok && error == ERROR_IO_PENDING) {
        ok = GetOverlappedResult(h, &ov, &count, TRUE);
        error = ok ? 0 : GetLastError();
    }
    // However it completed, the event tells completion.
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);
    // On either path, Internal ends up holding the final status and InternalHigh the byte count.
    EXPECT_EQ(ov.Internal, error);
    EXPECT_EQ(ov.InternalHigh, count);
    CloseHandle(ov.hEvent);
    return {ok, error, count};
}

class DeviceTest : public ::testing::Test {
protected:
    // Each test starts with kPath registered and the driver running. Tests that need the driver
    // gone call driver.stop() themselves.
    void SetUp() override
    {
        driver.addDevice(kPath);
        driver.start();
    }
    FakeDriver driver;
};

TEST_F(DeviceTest, OpenFailuresCarryTheirErrors)
{
    // A well-formed device name that the driver was never given. The open reaches the driver, and
    // the driver's not-found status becomes the last error.
    EXPECT_EQ(CreateFileA("\\\\.\\{00000000-0000-0000-0000-000000000000}", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                          nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));  // the driver's status

    // Ordinary file paths are not device names; they fail with ERROR_PATH_NOT_FOUND, a different
    // code from the driver's not-found.
    EXPECT_EQ(CreateFileA("/etc/passwd", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(CreateFileA("C:\\kestrun.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    // With the driver stopped, opening kPath reports not found rather than a connection error.
    driver.stop();
    EXPECT_EQ(openDevice(false), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(DeviceTest, EveryHandleIsItsOwnConnection)
{
    HANDLE a = openDevice(false);
    HANDLE b = openDevice(true);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    EXPECT_NE(a, b);
    // Handles fit in 32 bits, since the handle table's values all stay below 2^31.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) >> 32, 0u);
    // An empty Answer makes every request succeed with no reply bytes.
    driver.setHandler([](const Request&) { return Answer{}; });
    EXPECT_TRUE(DeviceIoControl(a, kCode, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(issue(b, true, kCode, nullptr, 0, nullptr, 0).ok, TRUE);
    auto reqs = driver.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // Distinct tokens show that each handle opened its own connection to the driver.
    EXPECT_NE(reqs[0].token, reqs[1].token);
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_TRUE(CloseHandle(b));
    // The second close of the same handle fails, because its table entry is already gone.
    EXPECT_FALSE(CloseHandle(a));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(DeviceTest, RequestCarriesCodeInputAndOutputLength)
{
    driver.setHandler([](const Request&) { return Answer{}; });
    HANDLE h = openDevice(false);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    uint8_t in[4] = {1, 2, 3, 4};
    uint8_t out[12];
    // Preset so the check below shows that the call stored 0 instead of leaving the old value.
    DWORD count = 77;
    EXPECT_TRUE(DeviceIoControl(h, 0x808828c4, in, 4, out, sizeof out, &count, nullptr));
    EXPECT_EQ(count, 0u);  // the driver wrote nothing
    EXPECT_TRUE(DeviceIoControl(h, 0x80882a00, nullptr, 0, nullptr, 0, &count, nullptr));
    auto reqs = driver.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].code, 0x808828c4u);
    // outLength is the caller's buffer size, 12, even though the driver returned nothing into that
    // buffer.
    EXPECT_EQ(reqs[0].outLength, 12u);
    EXPECT_EQ(reqs[0].input, bytes({1, 2, 3, 4}));
    EXPECT_EQ(reqs[1].outLength, 0u);
    // A null input of length 0 reaches the driver as empty input.
    EXPECT_TRUE(reqs[1].input.empty());
    CloseHandle(h);
}

TEST_F(DeviceTest, NullBufferWithLengthIsRefusedBeforeTheDriver)
{
    HANDLE h = openDevice(false);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    uint8_t buf[4];
    DWORD count;
    // A null pointer paired with a non-zero length is refused with ERROR_INVALID_USER_BUFFER, for
    // the input side here and the output side next.
    EXPECT_FALSE(DeviceIoControl(h, kCode, nullptr, 4, buf, 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    EXPECT_FALSE(DeviceIoControl(h, kCode, buf, 4, nullptr, 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    // Neither refusal reached the driver.
    EXPECT_TRUE(driver.requests().empty());
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // An event handle is valid in the table but is not a device, so DeviceIoControl rejects it as
    // an invalid handle.
    EXPECT_FALSE(DeviceIoControl(e, kCode, nullptr, 0, nullptr, 0, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(e);
    CloseHandle(h);
}

// One row of the completion matrix: the kind of handle, whether the driver holds its answer, the
// status and reply, the caller's buffer size and the count the caller should see.
struct CompletionCase {
    const char* name;
    bool overlapped;
    bool pending;
    uint32_t status;
    std::vector<uint8_t> reply;
    DWORD outSize;
    DWORD wantCount;
};

class CompletionTest : public DeviceTest, public ::testing::WithParamInterface<CompletionCase> {};

// Whether the driver answers at once or later, and on either kind of handle, the caller sees
// the same result, byte count and output.
TEST_P(CompletionTest, SameResultWhetherImmediateOrPending)
{
    const CompletionCase& c = GetParam();
    // The test never calls releasePending, so pending rows complete only because auto-release is
    // on.
    driver.setAutoRelease(true);
    // Answer fields in order: status, reply bytes, whether to hold the request pending, and a bind
    // value that the binding tests use (0 here).
    driver.setHandler([&](const Request&) { return Answer{c.status, c.reply, c.pending, 0}; });
    HANDLE h = openDevice(c.overlapped);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Four guard bytes past outSize, filled with 0xEE, reveal any write beyond the caller's
    // buffer.
    std::vector<uint8_t> out(c.outSize + 4, 0xEE);
    Outcome r = issue(h, c.overlapped, kCode, nullptr, 0, out.data(), c.outSize);
    EXPECT_EQ(r.ok, c.status == 0 ? TRUE : FALSE);
    EXPECT_EQ(r.error, c.status);
    EXPECT_EQ(r.count, c.wantCount);
    // For example, in SyncLongReplyCut a 12-byte reply into a 4-byte buffer gives count 4, the
    // first 4 reply bytes, and 0xEE still at indices 4 to 7.
    for (DWORD i = 0; i < c.wantCount; ++i) EXPECT_EQ(out[i], c.reply[i]) << i;
    for (size_t i = c.wantCount; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written past the reply at " << i;
    CloseHandle(h);
}

// The twelve-byte reply for the success rows; its bytes only need to be recognisable in the
// output.
const std::vector<uint8_t> kTwelve = bytes({2, 13, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9});

// Error rows send no reply and expect a count of 0 whatever the buffer size. The two cut rows
// check that a reply longer than the buffer is truncated, not failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionTest,
    ::testing::Values(CompletionCase{"SyncImmediate", false, false, 0, kTwelve, 12, 12},
                      CompletionCase{"SyncPending", false, true, 0, kTwelve, 12, 12},
                      CompletionCase{"OverlappedImmediate", true, false, 0, kTwelve, 12, 12},
                      CompletionCase{"OverlappedPending", true, true, 0, kTwelve, 12, 12},
                      CompletionCase{"SyncError", false, false, ERROR_GEN_FAILURE, {}, 12, 0},
                      CompletionCase{"SyncPendingError", false, true, ERROR_NO_MORE_ITEMS, {}, 12, 0},
                      CompletionCase{"OverlappedError", true, false, ERROR_NOT_SUPPORTED, {}, 4, 0},
                      CompletionCase{"OverlappedPendingError", true, true, ERROR_NOT_SUPPORTED, {}, 4, 0},
                      CompletionCase{"SyncLongReplyCut", false, false, 0, kTwelve, 4, 4},
                      CompletionCase{"OverlappedPendingLongReplyCut", true, true, 0, kTwelve, 4, 4}),
    [](const ::testing::TestParamInfo<CompletionCase>& i) { return std::string(i.param.name); });

TEST_F(DeviceTest, PendingRequestIsIncompleteUntilTheDriverAnswers)
{
    // The driver holds the request, then answers with three bytes once it is released.
    driver.setHandler([](const Request&) { return Answer{0, bytes({7, 8, 9}), true, 0}; });
    HANDLE h = openDevice(true);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, FALSE, TRUE, nullptr);  // starts signalled: a request resets it
    uint8_t out[3] = {};
    DWORD count = 5;
    ASSERT_FALSE(DeviceIoControl(h, kCode, nullptr, 0, out, 3, &count, &ov));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    // While the request is pending, Internal reads ERROR_IO_PENDING and the event stays
    // unsignalled.
    EXPECT_EQ(ov.Internal, static_cast<ULONG_PTR>(ERROR_IO_PENDING));
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_TIMEOUT);
    // A non-waiting result query on an unfinished request fails with ERROR_IO_INCOMPLETE and
    // leaves the request pending.
    EXPECT_FALSE(GetOverlappedResult(h, &ov, &count, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));

    // Waits until the driver actually holds the request, so releasePending has something to
    // release.
    ASSERT_TRUE(kst::test::fake::waitUntil([&] { return driver.heldCount() == 1; }, 2000));
    driver.releasePending();
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 2000), WAIT_OBJECT_0);
    // The event has been consumed by the wait; the result is still there to collect.
    EXPECT_TRUE(GetOverlappedResult(h, &ov, &count, FALSE));
    // The count and bytes come from the stored result, independent of the event the wait already
    // consumed.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[2], 9);
    CloseHandle(ov.hEvent);
    CloseHandle(h);
}

TEST_F(DeviceTest, SynchronousHandleWaitsThroughPending)
{
    driver.setHandler([](const Request&) { return Answer{0, bytes({1, 2, 3, 4}), true, 0}; });
    HANDLE h = openDevice(false);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::atomic<bool> returned{false};
    uint32_t word = 0;
    DWORD count = 0;
    BOOL ok = FALSE;
    std::thread t([&] {
        // Blocks on the pending request, because the handle is not overlapped.
        ok = DeviceIoControl(h, kCode, nullptr, 0, &word, 4, &count, nullptr);
        returned = true;
    });
    ASSERT_TRUE(kst::test::fake::waitUntil([&] { return driver.heldCount() == 1; }, 2000));
    // The driver holds the request and the call has not returned: a synchronous handle waits
    // instead of failing with ERROR_IO_PENDING.
    EXPECT_FALSE(returned.load());
    driver.releasePending();
    t.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(count, 4u);
    // On a little-endian host, the reply bytes 1, 2, 3, 4 read back as 0x04030201.
    EXPECT_EQ(word, 0x04030201u);
    CloseHandle(h);
}

TEST_F(DeviceTest, RequestsOnOneHandleGoOneAtATime)
{
    // The driver echoes each input and holds every request pending, so each reply shows which
    // request a thread got back.
    driver.setHandler([](const Request& r) { return Answer{0, r.input, true, 0}; });
    HANDLE h = openDevice(false);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    uint32_t outA = 0, outB = 0;
    uint32_t inA = 0xAAAA, inB = 0xBBBB;
    std::thread a([&] { DeviceIoControl(h, kCode, &inA, 4, &outA, 4, nullptr, nullptr); });
    std::thread b([&] { DeviceIoControl(h, kCode, &inB, 4, &outB, 4, nullptr, nullptr); });
    // Only one request reaches the driver while the first is held.
    ASSERT_TRUE(kst::test::fake::waitUntil([&] { return driver.heldCount() == 1; }, 2000));
    // While the first request is held, no second request arrives within 50 ms.
    EXPECT_FALSE(driver.waitForRequests(2, 50));
    driver.releasePending();
    // After the first release, the second request reaches the driver and is held in turn.
    ASSERT_TRUE(kst::test::fake::waitUntil([&] { return driver.heldCount() == 1; }, 2000));
    driver.releasePending();
    a.join();
    b.join();
    // Each thread got back its own input, so the replies were not swapped between the two callers.
    EXPECT_EQ(outA, inA);
    EXPECT_EQ(outB, inB);
    CloseHandle(h);
}

TEST_F(DeviceTest, ThreadsOnDifferentHandlesRunTogether)
{
    driver.setHandler([](const Request& r) { return Answer{0, r.input, false, 0}; });
    // Odd-numbered threads use overlapped handles and even-numbered ones plain handles.
    constexpr int kThreads = 4, kRounds = 100;
    // Failures are counted instead of asserted inside the threads, and the counts are checked once
    // every thread has joined.
    std::atomic<int> mismatches{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            HANDLE h = openDevice(t % 2 == 1);
            if (h == INVALID_HANDLE_VALUE) {
                ++failures;
                return;
            }
            for (int i = 0; i < kRounds; ++i) {
                // The value is unique per thread and round (thread 3, round 7 sends 3007), so a
                // reply delivered to the wrong handle shows up as a mismatch.
                uint32_t in = static_cast<uint32_t>(t * 1000 + i), out = 0;
                Outcome r = issue(h, t % 2 == 1, kCode, &in, 4, &out, 4);
                if (!r.ok) ++failures;
                if (out != in || r.count != 4) ++mismatches;
            }
            CloseHandle(h);
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(DeviceTest, BoundEventIsSignalledByTheDriver)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // The bind value is the event's handle value narrowed to 32 bits, which loses nothing for
    // table handles.
    const uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(event));
    // The driver reads the first four input bytes as the value to bind and names that value in its
    // answer.
    driver.setHandler([&](const Request& r) {
        uint32_t v = 0;
        std::memcpy(&v, r.input.data(), 4);
        return Answer{0, {}, false, v};
    });
    HANDLE h = openDevice(false);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD count;
    // The request carries the event's handle value as its four input bytes.
    ASSERT_TRUE(DeviceIoControl(h, 0x80882820, const_cast<uint32_t*>(&value), 4, nullptr, 0, &count, nullptr));
    uint32_t token = driver.requests().at(0).token;
    // Waits until the binding is in place on the driver side for this connection's token.
    ASSERT_TRUE(driver.waitForAttach(token, 2000));
    // Binding alone does not signal the event.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    // A driver-side signal of the bound value sets the event.
    ASSERT_TRUE(driver.signal(token, value));
    EXPECT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // auto-reset: consumed
    ASSERT_TRUE(driver.signal(token, value));
    EXPECT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);
    // Closing the device ends the channel.
    EXPECT_TRUE(CloseHandle(h));
    // With false, waitForAttach waits for the binding to be removed, which closing the device
    // handle must cause.
    EXPECT_TRUE(driver.waitForAttach(token, 2000, false));
    CloseHandle(event);
}

struct BindCase {
    const char* name;
    bool overlapped;
    bool pending;
};

class BindTest : public DeviceTest, public ::testing::WithParamInterface<BindCase> {};

// The binding takes effect however the registering request completes.
TEST_P(BindTest, BindingWorksOnEveryCompletionPath)
{
    // Lets the pending rows complete without releasePending.
    driver.setAutoRelease(true);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(event));
    // Every path answers with the event's value, held pending or not as the row says.
    driver.setHandler([&](const Request&) { return Answer{0, {}, GetParam().pending, value}; });
    HANDLE h = openDevice(GetParam().overlapped);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Outcome r = issue(h, GetParam().overlapped, 0x80882820, &value, 4, nullptr, 0);
    ASSERT_TRUE(r.ok);
    uint32_t token = driver.requests().at(0).token;
    // The binding must exist whether the registering request completed at once or after being
    // held.
    ASSERT_TRUE(driver.waitForAttach(token, 2000));
    ASSERT_TRUE(driver.signal(token, value));
    EXPECT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);
    CloseHandle(h);
    CloseHandle(event);
}

INSTANTIATE_TEST_SUITE_P(Paths, BindTest,
                         ::testing::Values(BindCase{"SyncImmediate", false, false},
                                           BindCase{"SyncPending", false, true},
                                           BindCase{"OverlappedImmediate", true, false},
                                           BindCase{"OverlappedPending", true, true}),
                         [](const ::testing::TestParamInfo<BindCase>& i) { return std::string(i.param.name); });

TEST_F(DeviceTest, OverlappedRequestWithoutAnEventCompletesThroughTheResult)
{
    driver.setHandler([](const Request&) { return Answer{0, bytes({5, 6}), true, 0}; });
    HANDLE h = openDevice(true);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // There is no hEvent, so completion can only be learned through GetOverlappedResult.
    OVERLAPPED ov{};
    uint8_t out[2] = {};
    // A null count pointer is accepted here; the count is collected later from the result.
    ASSERT_FALSE(DeviceIoControl(h, kCode, nullptr, 0, out, 2, nullptr, &ov));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_TRUE(kst::test::fake::waitUntil([&] { return driver.heldCount() == 1; }, 2000));
    // Released from another thread, because the waiting GetOverlappedResult below blocks this one.
    std::thread release([&] { driver.releasePending(); });
    DWORD count = 0;
    EXPECT_TRUE(GetOverlappedResult(h, &ov, &count, TRUE));
    release.join();
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(out[1], 6);
    CloseHandle(h);
}

TEST_F(DeviceTest, BoundEventOutlivesItsHandle)
{
    // Manual-reset, so a signal leaves it set instead of being consumed by a wait.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(event));
    driver.setHandler([&](const Request&) { return Answer{0, {}, false, value}; });
    HANDLE h = openDevice(false);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(DeviceIoControl(h, 0x80882820, const_cast<uint32_t*>(&value), 4, nullptr, 0, nullptr, nullptr));
    uint32_t token = driver.requests().at(0).token;
    ASSERT_TRUE(driver.waitForAttach(token, 2000));
    // Closes the only handle to the event while the event is still bound.
    CloseHandle(event);
    // The channel still holds the event: a signal now is harmless.
    ASSERT_TRUE(driver.signal(token, value));
    ASSERT_TRUE(driver.signal(token, value + 4));  // a value never bound: ignored
    // Closing the device still succeeds after its bound event's handle is gone.
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(DeviceTest, BindingAnUnknownHandleFails)
{
    // 0x7FFFFF00 is a multiple of 4 below the handle limit, so it passes the handle-shape check
    // yet names no live handle in this test.
    driver.setHandler([&](const Request&) { return Answer{0, {}, false, 0x7FFFFF00u}; });
    HANDLE h = openDevice(false);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    uint32_t value = 0x7FFFFF00u;
    // The driver answers with success, yet the call fails with ERROR_INVALID_HANDLE because the
    // value it names resolves to no event.
    EXPECT_FALSE(DeviceIoControl(h, 0x80882820, &value, 4, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(h);
}

TEST_F(DeviceTest, BrokenConnectionFailsRequests)
{
    driver.setHandler([](const Request&) { return Answer{}; });
    HANDLE h = openDevice(false);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(DeviceIoControl(h, kCode, nullptr, 0, nullptr, 0, nullptr, nullptr));
    // Drops this handle's connection, found through the token of its first request.
    driver.dropConnection(driver.requests().at(0).token);
    // Tried twice, to show that the failure persists on later requests.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(DeviceIoControl(h, kCode, nullptr, 0, nullptr, 0, nullptr, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    }
    // Closing still succeeds on a broken connection.
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(DeviceTest, DriverGoingAwayFailsAPendingRequest)
{
    driver.setHandler([](const Request&) { return Answer{0, {}, true, 0}; });
    HANDLE h = openDevice(true);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_FALSE(DeviceIoControl(h, kCode, nullptr, 0, nullptr, 0, nullptr, &ov));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_TRUE(kst::test::fake::waitUntil([&] { return driver.heldCount() == 1; }, 2000));
    // Stopping the driver while it holds a request completes that request with an error.
    driver.stop();
    // Preset so the check below shows that the failed result stores 0.
    DWORD count = 9;
    EXPECT_FALSE(GetOverlappedResult(h, &ov, &count, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(count, 0u);
    // The event is signalled even though the request failed.
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);
    CloseHandle(ov.hEvent);
    CloseHandle(h);
}

TEST_F(DeviceTest, ClosingAHandleAbortsItsPendingRequest)
{
    driver.setHandler([](const Request&) { return Answer{0, {}, true, 0}; });
    HANDLE h = openDevice(true);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    OVERLAPPED ov{};
    // Manual-reset, so its state can still be checked after the close without anything consuming
    // it.
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_FALSE(DeviceIoControl(h, kCode, nullptr, 0, nullptr, 0, nullptr, &ov));
    ASSERT_TRUE(kst::test::fake::waitUntil([&] { return driver.heldCount() == 1; }, 2000));
    EXPECT_TRUE(CloseHandle(h));
    // Closing completes the pending request itself: its status already reads
    // ERROR_OPERATION_ABORTED when CloseHandle returns.
    EXPECT_EQ(ov.Internal, static_cast<ULONG_PTR>(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);
    CloseHandle(ov.hEvent);
}

}  // namespace

namespace {

// A socket that is not our driver's: another user's in a sticky folder, or one in a folder
// others can write to (where anyone could have put it).
TEST(DeviceSocketPath, ATooLongDriverSocketPathIsNamedOnceAndNotTruncated)
{
    kst::test::TempDir dir("kst-long");
    // Its first 107 bytes name a socket that does listen: a truncated path would reach it.
    const std::string fits = dir.path() + "/" + std::string(kst::wire::kMaxSocketPath - dir.path().size() - 1, 's');
    // Listens at the path that just fits and hangs up at once. Any connection here would mean the
    // long path had been cut down to this one.
    kst::test::SocketPeer truncated(fits, ::geteuid(), kst::test::SocketPeer::Mode::hangUpAtOnce);
    // The full path exceeds the limit, and its leading part is exactly the path of the listening
    // socket above.
    const std::string path = fits + "/../driver.sock";
    kst::test::ScopedEnv env("KESTRUN_DRIVER_SOCKET", path);
    ::testing::internal::CaptureStderr();
    // Three opens, each one refused as not found.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(openDevice(false), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    // The too-long path is reported on stderr only once across all three opens.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(path + " is too long"), std::string::npos) << said;
    EXPECT_EQ(truncated.connections(), 0);
}

// folderMode is applied to the socket's folder, and otherUser serves the socket as kNobody instead
// of the current user.
struct StrangeSocket {
    const char* name;
    mode_t folderMode;
    bool otherUser;
};

class StrangeSocketTest : public ::testing::TestWithParam<StrangeSocket> {};

constexpr uid_t kNobody = 65534;

TEST_P(StrangeSocketTest, OpenFailsWithAccessDeniedBeforeAnythingIsSent)
{
    const StrangeSocket& c = GetParam();
    // Serving as another uid requires root, so that row is skipped for other users.
    if (c.otherUser && ::geteuid() != 0) GTEST_SKIP() << "serving a socket as another user needs root";
    kst::test::TempDir dir("kst-strange");
    // Sets the folder to the row's mode; for example, 0777 lets every user write to it.
    ASSERT_EQ(::chmod(dir.path().c_str(), c.folderMode), 0);
    const std::string path = dir.file("driver.sock");
    kst::test::ScopedEnv env("KESTRUN_DRIVER_SOCKET", path);
    // The peer counts the connections and bytes it receives and hangs up after bytes arrive.
    kst::test::SocketPeer peer(path, c.otherUser ? kNobody : ::geteuid(),
                               kst::test::SocketPeer::Mode::hangUpAfterBytes);

    EXPECT_EQ(openDevice(false), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    std::string refusal;
    // The lower-level connect refuses the same socket, setting errno to EACCES and filling in a
    // message that says why.
    EXPECT_EQ(kst::wire::connectDriver(path, &refusal), -1);
    EXPECT_EQ(errno, EACCES);
    // The message names the foreign uid or the writable folder, depending on the row.
    EXPECT_NE(refusal.find(c.otherUser ? "uid 65534" : "other users can change " + dir.path()), std::string::npos)
        << refusal;
    // A refused peer may see the connection (the kernel completes it before the check), never a
    // byte. Bytes would have been sent before the open returned; the peer counts them on its own
    // time, which 100 ms leave it.
    if (!c.otherUser) {
        EXPECT_EQ(peer.connections(), 0) << "connected despite the folder";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(peer.bytes(), 0);
}

INSTANTIATE_TEST_SUITE_P(DeviceTest, StrangeSocketTest,
                         ::testing::Values(StrangeSocket{"AnotherUsersSocketInAStickyFolder", 01777, true},
                                           StrangeSocket{"OurSocketInAFolderOthersCanWrite", 0777, false}),
                         [](const ::testing::TestParamInfo<StrangeSocket>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
