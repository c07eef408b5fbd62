// The in-process server over a temporary socket, with raw wire frames.
#include "RequestCases.h"
#include "WireClient.h"

#include <kst/driver/Control.h>
#include <kst/driver/Server.h>
#include <kst/test/Sanitizer.h>
#include <kst/test/TempDir.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kst::driver;
using namespace kst::driver::test;
using kst::wire::Frame;

namespace {

// The V2 control path is built the same way the event client builds it, the device prefix followed
// by the interface text.
const std::string kControlV1 = KST_CONTROL_DEVICE_PATH_V1;
const std::string kControlV2 = std::string("\\\\.\\") + KST_INTERFACE_V2_TEXT;

using kst::test::TempDir;

// Each test gets a fresh temporary folder and a one-unit server on driver.sock; tests that need
// other options call startServer again, which replaces the running server on the same socket path.
class ServerTest : public ::testing::Test {
protected:
    TempDir dir{"kstdrv-test"};
    // Initialised from dir, which works only because dir is declared first and so is constructed
    // first.
    std::string sock = dir.file("driver.sock");
    std::unique_ptr<Server> server;

    void SetUp() override { startServer(1); }
    void startServer(int units)
    {
        Server::Options o;
        o.units = units;
        startServer(o);
    }
    void startServer(const Server::Options& o)
    {
        // The old server is destroyed before the new one starts; otherwise the new server would
        // find a live server on the path and refuse to start, as the socket test shows.
        server.reset();
        server = std::make_unique<Server>(sock, o);
        std::string error;
        // A fatal assertion here returns only from this helper; gtest records the failure, but the
        // caller's body keeps running.
        ASSERT_TRUE(server->start(&error)) << error;
    }
    Engine& engine() { return server->engine(); }

    // Interface paths are always those of the first unit, so per-kind tests address unit 0.
    std::string pathOf(HandleKind k)
    {
        switch (k) {
        case HandleKind::ControlV1: return kControlV1;
        case HandleKind::ControlV2: return kControlV2;
        case HandleKind::InterfaceV1: return engine().units().at(0).pathV1;
        case HandleKind::InterfaceV2: return engine().units().at(0).pathV2;
        }
        // Reached only for a value outside the four enumerators; it yields an empty path.
        return {};
    }
    // Every client is its own connection, and a connection holds at most one handle; the client is
    // returned even if the open failed, so the failure shows as a recorded expectation.
    std::unique_ptr<WireClient> openClient(const std::string& path, uint32_t* token = nullptr)
    {
        auto c = std::make_unique<WireClient>(sock);
        EXPECT_TRUE(c->ok());
        EXPECT_EQ(c->open(path, token), 0u) << path;
        return c;
    }
    // A server that still answers a fresh client.
    void expectServing()
    {
        auto c = openClient(kControlV2);
        Frame f;
        ASSERT_TRUE(c->ioctl(IOCTL_KST_GET_DRIVER_VERSION, nullptr, 0, 12, f));
        EXPECT_EQ(f.h.status, 0u);
        EXPECT_EQ(f.payload.size(), 12u);
    }
    // Polls every millisecond until the deadline, then checks once more, so a condition that turns
    // true right at the deadline still counts.
    bool waitFor(const std::function<bool()>& cond, int ms = kAnswerTimeoutMs)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (cond()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return cond();
    }
};

using Ms = std::chrono::milliseconds;
using std::chrono::steady_clock;

// Full logs of the largest valid AV/C requests: each state answer is about 13 MB.
void fillLogs(Engine& e)
{
    // Goes straight to the engine, not over the socket, and sends kMaxLogEntries requests with the
    // largest 512-byte frame, so every later state answer carries full logs.
    uint32_t h = e.open(e.units().at(0).pathV2).handle;
    auto big = avcBlock(std::vector<uint8_t>(512, 0x5A));
    for (size_t i = 0; i < kMaxLogEntries; ++i) e.ioctl(h, IOCTL_KST_AVC_COMMAND, big.data(), big.size(), 516);
}

// Whole frames as bytes, so tests can send several frames in one write or cut a frame at any byte.
std::vector<uint8_t> frameBytes(uint32_t type, uint32_t seq, uint32_t code, uint32_t arg,
                                const std::vector<uint8_t>& payload)
{
    return kst::wire::encode(kst::wire::makeHeader(type, seq, code, 0, arg), payload.data(),
                             static_cast<uint32_t>(payload.size()));
}
// The command words are joined into one line and carried as the payload of a kControl frame with
// code and arg 0.
std::vector<uint8_t> controlBytes(uint32_t seq, const std::vector<std::string>& words)
{
    std::string line = joinCommandLine(words);
    return frameBytes(kst::wire::kControl, seq, 0, 0, std::vector<uint8_t>(line.begin(), line.end()));
}

// A peer that asks and never reads: the smallest receive buffer, so answers back up at once.
std::unique_ptr<WireClient> nonReader(const std::string& sock)
{
    auto c = std::make_unique<WireClient>(sock);
    // The receive buffer is shrunk before any answer arrives, so the server's writes to this peer
    // back up after a few kilobytes.
    int small = 4096;
    ::setsockopt(c->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    return c;
}

uint32_t rd32(const std::vector<uint8_t>& b, size_t off = 0)
{
    uint32_t v = 0;
    // A payload too short for a word at off yields 0, so a short reply fails the comparison
    // instead of reading past the end.
    if (b.size() >= off + 4) std::memcpy(&v, b.data() + off, 4);
    return v;
}

}  // namespace

// ---- requests over the wire -------------------------------------------------------------------

TEST_F(ServerTest, EveryRequestIsAnsweredWithItsSizes)
{
    // Each case runs on each handle kind that carries it, every time over a fresh connection.
    for (const auto& rc : requestCases()) {
        for (HandleKind k : rc.on) {
            auto c = openClient(pathOf(k));
            Frame f;
            // GetNotification only returns its 12 bytes when an event is registered and one is
            // queued; without them the answer would be ERROR_NO_MORE_ITEMS.
            if (rc.code == IOCTL_KST_GET_NOTIFICATION) {
                auto v = word(9);
                ASSERT_TRUE(c->ioctl(IOCTL_KST_REGISTER_EVENT, v.data(), 4, 0, f));
                engine().queueEvent(4);
            }
            auto in = rc.input(engine().units().at(0).id);
            ASSERT_TRUE(c->ioctl(rc.code, in.data(), static_cast<uint32_t>(in.size()), rc.out, f)) << rc.name;
            EXPECT_EQ(f.h.status, 0u) << rc.name << " on " << handleKindName(k);
            EXPECT_EQ(f.payload.size(), rc.out) << rc.name;
            // Wrong sizes and the wrong kind of handle are refused over the wire too.
            in.push_back(0);
            ASSERT_TRUE(c->ioctl(rc.code, in.data(), static_cast<uint32_t>(in.size()), rc.out, f));
            EXPECT_EQ(f.h.status, static_cast<uint32_t>(ERROR_INVALID_PARAMETER)) << rc.name;
            EXPECT_TRUE(f.payload.empty());
            // One extra input byte must be refused with ERROR_INVALID_PARAMETER and an empty
            // payload, even for requests that take no input, whose input then becomes a single
            // byte.
            in.pop_back();
            // Only for requests with output: with out 0, out - 1 would wrap to 0xFFFFFFFF.
            if (rc.out) {
                ASSERT_TRUE(c->ioctl(rc.code, in.data(), static_cast<uint32_t>(in.size()), rc.out - 1, f));
                EXPECT_EQ(f.h.status, static_cast<uint32_t>(ERROR_INSUFFICIENT_BUFFER)) << rc.name;
            }
        }
        for (HandleKind k :
             {HandleKind::ControlV1, HandleKind::ControlV2, HandleKind::InterfaceV1, HandleKind::InterfaceV2}) {
            // Every kind not listed in rc.on gets the same valid input and sizes, so
            // ERROR_INVALID_FUNCTION can only come from the handle kind.
            if (std::find(rc.on.begin(), rc.on.end(), k) != rc.on.end()) continue;
            auto c = openClient(pathOf(k));
            auto in = rc.input(engine().units().at(0).id);
            Frame f;
            ASSERT_TRUE(c->ioctl(rc.code, in.data(), static_cast<uint32_t>(in.size()), rc.out, f));
            EXPECT_EQ(f.h.status, static_cast<uint32_t>(ERROR_INVALID_FUNCTION))
                << rc.name << " on " << handleKindName(k);
        }
    }
}

TEST_F(ServerTest, OpenRulesAndHandlelessRequests)
{
    WireClient c(sock);
    Frame f;
    // A request before any open has no handle.
    ASSERT_TRUE(c.ioctl(IOCTL_KST_GET_DRIVER_VERSION, nullptr, 0, 12, f));
    EXPECT_EQ(f.h.status, static_cast<uint32_t>(ERROR_INVALID_HANDLE));
    // A well-formed path that names no device interface is refused with ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(c.open("\\\\.\\{DEADBEEF-0000-0000-0000-000000000000}"), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    uint32_t token = 0;
    EXPECT_EQ(c.open(kControlV2, &token), 0u);
    EXPECT_NE(token, 0u);
    // One handle per connection.
    EXPECT_EQ(c.open(kControlV1), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
    ASSERT_TRUE(c.ioctl(IOCTL_KST_GET_DEVICE_IDS, nullptr, 0, 260, f));
    EXPECT_EQ(f.h.status, 0u);
    // With the fixture's single unit, the first word of the device ids answer is 1.
    EXPECT_EQ(rd32(f.payload), 1u);
}

TEST_F(ServerTest, InterfacesAreListedPerGeneration)
{
    // A second unit, so the list for one generation has two entries to check in order.
    engine().plug("Kestrun 2");
    WireClient c(sock);
    Frame f;
    // The payload is the GUID of one interface generation; the answer lists that generation's
    // paths in unit order, each followed by a NUL.
    ASSERT_TRUE(c.send(kst::wire::kListInterfaces, 1, 0, 0, &GUID_KST_INTERFACE_V1, sizeof(GUID)));
    ASSERT_TRUE(c.recv(f));
    EXPECT_EQ(f.h.type, static_cast<uint32_t>(kst::wire::kReply));
    EXPECT_EQ(f.h.status, 0u);
    auto units = engine().units();
    std::string expected = units[0].pathV1 + '\0' + units[1].pathV1 + '\0';
    EXPECT_EQ(std::string(f.payload.begin(), f.payload.end()), expected);
    // A payload that is not exactly one GUID long is refused.
    ASSERT_TRUE(c.send(kst::wire::kListInterfaces, 2, 0, 0, "short", 5));
    ASSERT_TRUE(c.recv(f));
    EXPECT_EQ(f.h.status, static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
    // A GUID of no generation is not an error: the answer succeeds with an empty list.
    GUID other{};
    ASSERT_TRUE(c.send(kst::wire::kListInterfaces, 3, 0, 0, &other, sizeof other));
    ASSERT_TRUE(c.recv(f));
    EXPECT_EQ(f.h.status, 0u);
    EXPECT_TRUE(f.payload.empty());
}

// ---- events -----------------------------------------------------------------------------------

TEST_F(ServerTest, RegisteredEventsAreSignalledOnTheAttachedChannel)
{
    uint32_t token = 0;
    auto h = openClient(kControlV2, &token);
    Frame f;
    auto v = word(0x4242);
    // The reply marks the event binding in arg and returns the registered value in code.
    ASSERT_TRUE(h->ioctl(IOCTL_KST_REGISTER_EVENT, v.data(), 4, 0, f));
    ASSERT_EQ(f.h.status, 0u);
    EXPECT_TRUE(f.h.arg & kst::wire::kReplyBindEvent);
    EXPECT_EQ(f.h.code, 0x4242u);

    WireClient ev(sock);
    // A separate connection becomes the event channel by sending the handle's token; waiting for
    // the server to count both connections makes sure the attach is processed before anything is
    // queued.
    ASSERT_TRUE(ev.send(kst::wire::kAttachEvents, 0, 0, token));
    ASSERT_TRUE(waitFor([&] { return server->connectionCount() == 2; }));
    EXPECT_FALSE(ev.readable(20)) << "nothing queued yet, nothing signalled";

    // A setting changed through another handle, and an event queued from outside.
    auto other = openClient(kControlV2);
    auto rate = words({0, 44100});
    // A sample-rate change made through another control handle is enough to signal this handle's
    // event, with the registered value in code.
    ASSERT_TRUE(other->ioctl(IOCTL_KST_SET_SAMPLE_RATE, rate.data(), 8, 0, f));
    ASSERT_EQ(f.h.status, 0u);
    ASSERT_TRUE(ev.recv(f));
    EXPECT_EQ(f.h.type, static_cast<uint32_t>(kst::wire::kSignal));
    EXPECT_EQ(f.h.code, 0x4242u);
    // An event queued from outside signals the channel a second time.
    engine().queueEvent(3);
    ASSERT_TRUE(ev.recv(f));
    EXPECT_EQ(f.h.type, static_cast<uint32_t>(kst::wire::kSignal));

    std::vector<int32_t> types;
    // Drains until ERROR_NO_MORE_ITEMS; the ASSERT_LT stops the loop at four entries, so a server
    // that never runs out cannot hang the test.
    for (;;) {
        ASSERT_TRUE(h->ioctl(IOCTL_KST_GET_NOTIFICATION, nullptr, 0, 12, f));
        if (f.h.status) {
            EXPECT_EQ(f.h.status, static_cast<uint32_t>(ERROR_NO_MORE_ITEMS));
            break;
        }
        types.push_back(static_cast<int32_t>(rd32(f.payload)));
        ASSERT_LT(types.size(), 5u);
    }
    EXPECT_EQ(types, (std::vector<int32_t>{kEventFormatChanged, kEventClockChanged}));

    // The channel ends with its handle.
    h.reset();
    EXPECT_TRUE(ev.closedWithin(kAnswerTimeoutMs));
    expectServing();
}

TEST_F(ServerTest, AnEventQueuedBeforeTheAttachmentIsSignalledOnAttach)
{
    uint32_t token = 0;
    auto h = openClient(kControlV2, &token);
    Frame f;
    auto v = word(77);
    ASSERT_TRUE(h->ioctl(IOCTL_KST_REGISTER_EVENT, v.data(), 4, 0, f));
    // Queued before any channel exists, the signal is held and sent as soon as the channel
    // attaches.
    engine().queueEvent(2);
    WireClient ev(sock);
    ASSERT_TRUE(ev.send(kst::wire::kAttachEvents, 0, 0, token));
    ASSERT_TRUE(ev.recv(f));
    EXPECT_EQ(f.h.type, static_cast<uint32_t>(kst::wire::kSignal));
    EXPECT_EQ(f.h.code, 77u);
}

TEST_F(ServerTest, AttachingWithAnUnknownTokenIsRefused)
{
    uint32_t token = 0;
    auto h = openClient(kControlV2, &token);
    WireClient ev(sock);
    // XOR with a non-zero constant always gives a token different from the real one; the refusal
    // comes as a reply, and then the connection is closed.
    ASSERT_TRUE(ev.send(kst::wire::kAttachEvents, 0, 0, token ^ 0x5A5A5A5Au));
    Frame f;
    ASSERT_TRUE(ev.recv(f));
    EXPECT_EQ(f.h.type, static_cast<uint32_t>(kst::wire::kReply));
    EXPECT_EQ(f.h.status, static_cast<uint32_t>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(ev.closedWithin(kAnswerTimeoutMs));
    // A device connection cannot turn into an event channel.
    ASSERT_TRUE(h->send(kst::wire::kAttachEvents, 5, 0, token));
    ASSERT_TRUE(h->recv(f));
    EXPECT_EQ(f.h.status, static_cast<uint32_t>(ERROR_INVALID_HANDLE));
}

// ---- device changes ---------------------------------------------------------------------------

TEST_F(ServerTest, SubscribersSeeEveryInterfaceArriveAndLeave)
{
    // A change frame's payload is a GUID followed by a NUL-terminated path; the NUL is checked and
    // dropped.
    auto decode = [](const Frame& f, GUID& g, std::string& path) {
        ASSERT_GE(f.payload.size(), sizeof(GUID));
        std::memcpy(&g, f.payload.data(), sizeof g);
        path.assign(reinterpret_cast<const char*>(f.payload.data()) + sizeof g, f.payload.size() - sizeof g);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(path.back(), '\0');
        path.pop_back();
    };
    WireClient a(sock), b(sock);
    // Subscribing first replays the interfaces already present: the single unit gives a V1
    // arrival, then a V2 arrival.
    ASSERT_TRUE(a.send(kst::wire::kSubscribe));
    Frame f;
    GUID g;
    std::string p;
    auto first = engine().units().at(0);
    ASSERT_TRUE(a.recv(f));
    EXPECT_EQ(f.h.type, static_cast<uint32_t>(kst::wire::kArrival));
    decode(f, g, p);
    EXPECT_TRUE(g == GUID_KST_INTERFACE_V1);
    EXPECT_EQ(p, first.pathV1);
    ASSERT_TRUE(a.recv(f));
    decode(f, g, p);
    EXPECT_TRUE(g == GUID_KST_INTERFACE_V2);
    EXPECT_EQ(p, first.pathV2);
    EXPECT_FALSE(a.readable(20));
    // b consumes its two replayed arrivals, so its later frames are only the new changes.
    ASSERT_TRUE(b.send(kst::wire::kSubscribe));
    ASSERT_TRUE(b.recv(f));
    ASSERT_TRUE(b.recv(f));

    // Each subscriber sees the new unit's two arrivals in V1, V2 order, and after unplug its two
    // removals in the same order.
    uint32_t id = engine().plug("Booth", "KS4711");
    std::string v1 = engine().units().back().pathV1, v2 = engine().units().back().pathV2;
    for (WireClient* c : {&a, &b}) {
        ASSERT_TRUE(c->recv(f));
        EXPECT_EQ(f.h.type, static_cast<uint32_t>(kst::wire::kArrival));
        decode(f, g, p);
        EXPECT_EQ(p, v1);
        ASSERT_TRUE(c->recv(f));
        decode(f, g, p);
        EXPECT_EQ(p, v2);
    }
    // A device-interface handle of the unit fails once it has left.
    auto itf = openClient(v2);
    ASSERT_TRUE(engine().unplug(id));
    for (WireClient* c : {&a, &b}) {
        ASSERT_TRUE(c->recv(f));
        EXPECT_EQ(f.h.type, static_cast<uint32_t>(kst::wire::kRemoval));
        decode(f, g, p);
        EXPECT_TRUE(g == GUID_KST_INTERFACE_V1);
        EXPECT_EQ(p, v1);
        ASSERT_TRUE(c->recv(f));
        EXPECT_EQ(f.h.type, static_cast<uint32_t>(kst::wire::kRemoval));
        decode(f, g, p);
        EXPECT_EQ(p, v2);
    }
    ASSERT_TRUE(itf->ioctl(IOCTL_KST_GET_CAPABILITIES, nullptr, 0, 4, f));
    EXPECT_EQ(f.h.status, static_cast<uint32_t>(ERROR_DEVICE_NOT_CONNECTED));
    WireClient late(sock);
    EXPECT_EQ(late.open(v2), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

// ---- pending and immediate completion ---------------------------------------------------------

TEST_F(ServerTest, PendingAndImmediateRepliesCarryTheSameResult)
{
    auto itf = openClient(pathOf(HandleKind::InterfaceV2));
    auto ctl = openClient(kControlV2);
    auto block = avcBlock(kSetVolumeMic1);
    struct Req {
        uint32_t code;
        std::vector<uint8_t> in;
        uint32_t out;
    } reqs[] = {{IOCTL_KST_AVC_COMMAND, block, 516},
                {IOCTL_KST_GET_CAPABILITIES, {}, 4},
                {IOCTL_KST_GET_DRIVER_VERSION, {}, 12},
                {IOCTL_KST_GET_DEVICE_IDS, {}, 260}};
    for (const auto& r : reqs) {
        Frame now, later;
        // Each flag starts at the opposite of the expected value, so the ioctl call must be the
        // one that sets it.
        bool pendingNow = true, pendingLater = false;
        ASSERT_TRUE(itf->ioctl(r.code, r.in.data(), static_cast<uint32_t>(r.in.size()), r.out, now, &pendingNow));
        engine().setPending(true);
        auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(itf->ioctl(r.code, r.in.data(), static_cast<uint32_t>(r.in.size()), r.out, later, &pendingLater));
        auto took = std::chrono::steady_clock::now() - t0;
        engine().setPending(false);
        EXPECT_FALSE(pendingNow);
        EXPECT_TRUE(pendingLater) << std::hex << r.code;
        // A pending reply arrives no sooner than 2 ms after the request.
        EXPECT_GE(took, std::chrono::milliseconds(2));
        // Whether pending or immediate, the final status and payload are the same bytes.
        EXPECT_EQ(now.h.status, later.h.status);
        EXPECT_EQ(now.payload, later.payload);
    }
    // The control device answers at once, pending or not.
    engine().setPending(true);
    Frame f;
    bool pending = true;
    ASSERT_TRUE(ctl->ioctl(IOCTL_KST_GET_DEVICE_IDS, nullptr, 0, 260, f, &pending));
    EXPECT_FALSE(pending);
    EXPECT_EQ(f.h.status, 0u);
}

TEST_F(ServerTest, AHandleClosedWhileARequestIsPendingHarmsNothing)
{
    engine().setPending(true);
    {
        auto itf = openClient(pathOf(HandleKind::InterfaceV1));
        auto block = avcBlock(kSetVolumeMic1);
        // Sends the 520-byte block asking for 516 bytes of output, reads only the kPending frame,
        // and leaves the scope, closing the connection before the final reply is due.
        ASSERT_TRUE(itf->send(kst::wire::kIoctl, 9, IOCTL_KST_AVC_COMMAND, 516, block.data(), 520));
        Frame f;
        ASSERT_TRUE(itf->recv(f));
        EXPECT_EQ(f.h.type, static_cast<uint32_t>(kst::wire::kPending));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // past the reply's due time
    expectServing();
    // The request is logged once, although its reply has nowhere to go.
    EXPECT_EQ(engine().avcLog().size(), 1u);
}

// ---- malformed traffic ------------------------------------------------------------------------

TEST_F(ServerTest, MalformedTrafficClosesOnlyThatConnection)
{
    auto bystander = openClient(kControlV2);
    // Builds a valid header and then overwrites its magic, so only the field under test is wrong.
    auto header = [](uint32_t magic, uint32_t type, uint32_t length) {
        kst::wire::Header h = kst::wire::makeHeader(type, 1, 0, 0, 0, length);
        h.magic = magic;
        return h;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    auto hb = [](const kst::wire::Header& h) {
        std::vector<uint8_t> b(sizeof h);
        std::memcpy(b.data(), &h, sizeof h);
        return b;
    };
    // A wrong magic, a length one past kMaxPayload, and the largest 32-bit length must each close
    // that connection; the bystander's request after every case proves the others are untouched.
    cases.push_back({"bad magic", hb(header(0x12345678, kst::wire::kOpen, 0))});
    cases.push_back({"oversize length", hb(header(kst::wire::kMagic, kst::wire::kIoctl, kst::wire::kMaxPayload + 1))});
    cases.push_back({"huge length", hb(header(kst::wire::kMagic, kst::wire::kIoctl, 0xFFFFFFFFu))});
    std::vector<uint8_t> garbage(4096);
    // A fixed, repeatable byte pattern.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 131 + 7);
    cases.push_back({"garbage", garbage});
    for (const auto& c : cases) {
        WireClient bad(sock);
        ASSERT_TRUE(bad.sendRaw(c.bytes.data(), c.bytes.size()));
        EXPECT_TRUE(bad.closedWithin(kAnswerTimeoutMs)) << c.name;
        Frame f;
        ASSERT_TRUE(bystander->ioctl(IOCTL_KST_GET_DEVICE_IDS, nullptr, 0, 260, f)) << c.name;
        EXPECT_EQ(f.h.status, 0u);
    }

    // A truncated frame waits for its rest; the peer leaving drops it.
    {
        WireClient cut(sock);
        // The header promises 100 payload bytes but only 4 arrive; the server waits silently, and
        // leaving the scope closes the peer with the frame still incomplete.
        kst::wire::Header h = kst::wire::makeHeader(kst::wire::kOpen, 1, 0, 0, 0, 100);
        ASSERT_TRUE(cut.sendRaw(&h, sizeof h));
        ASSERT_TRUE(cut.sendRaw("\\\\.\\", 4));
        EXPECT_FALSE(cut.readable(20));
    }
    {
        WireClient cut(sock);
        ASSERT_TRUE(cut.sendRaw("KSTW", 3));  // not even a whole header
    }
    // Unknown frame types, and driver-side types sent by a client, are answered and survived.
    WireClient odd(sock);
    for (uint32_t type :
         {0u, 7u, static_cast<uint32_t>(kst::wire::kReply), static_cast<uint32_t>(kst::wire::kSignal), 0xFFFFFFFFu}) {
        // Each type is answered with a kReply carrying the same seq and ERROR_INVALID_FUNCTION,
        // and the connection stays open for the next one.
        ASSERT_TRUE(odd.send(type, 3, 0, 0, "xyz", 3));
        Frame f;
        ASSERT_TRUE(odd.recv(f)) << type;
        EXPECT_EQ(f.h.type, static_cast<uint32_t>(kst::wire::kReply));
        EXPECT_EQ(f.h.seq, 3u);
        EXPECT_EQ(f.h.status, static_cast<uint32_t>(ERROR_INVALID_FUNCTION));
    }
    // A subscription only receives.
    WireClient sub(sock);
    ASSERT_TRUE(sub.send(kst::wire::kSubscribe));
    // Any request on a subscription closes it.
    ASSERT_TRUE(sub.send(kst::wire::kOpen, 1, 0, 0, kControlV2.data(), static_cast<uint32_t>(kControlV2.size())));
    EXPECT_TRUE(sub.closedWithin(kAnswerTimeoutMs));

    expectServing();
    // Only bystander and odd remain open: every malformed, cut and subscribing peer is gone, and
    // expectServing's client has closed.
    ASSERT_TRUE(waitFor([&] { return server->connectionCount() == 2; })) << server->connectionCount();
}

TEST_F(ServerTest, APeerThatNeverReadsIsDroppedNotWaitedFor)
{
    WireClient hog(sock);
    ASSERT_EQ(hog.open(kControlV2), 0u);
    // Shrunk after the open, so the open's own reply has already been read.
    int small = 4096;
    ::setsockopt(hog.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // Requests whose replies pile up unread: 260 bytes each, far past the server's output limit.
    std::vector<uint8_t> burst;
    // 30000 requests asking for 260 bytes each: 7,800,000 bytes of reply payload plus headers,
    // none of which is read.
    for (int i = 0; i < 30000; ++i) {
        auto b = kst::wire::encode(
            kst::wire::makeHeader(kst::wire::kIoctl, static_cast<uint32_t>(i + 2), IOCTL_KST_GET_DEVICE_IDS, 0, 260),
            nullptr, 0);
        burst.insert(burst.end(), b.begin(), b.end());
    }
    // The burst is written on its own thread, so the main thread can check that another client is
    // answered while the server deals with the hog.
    std::thread writer([&] { hog.sendRaw(burst.data(), burst.size()); });
    expectServing();
    writer.join();
    // Dropped while the client still has read nothing.
    EXPECT_TRUE(waitFor([&] { return server->connectionCount() == 0; })) << server->connectionCount();
    EXPECT_TRUE(hog.closedWithin(kAnswerTimeoutMs));
    expectServing();
}

// ---- hostile peers ----------------------------------------------------------------------------

TEST_F(ServerTest, AWellBehavedClientIsAnsweredWhileOthersFloodHalfSendAndNeverRead)
{
    Server::Options o;
    // Short limits, so every hostile peer must be closed well within the time the test waits for
    // it.
    o.frameTimeout = Ms(1000);
    o.drainTimeout = Ms(2000);
    startServer(o);
    fillLogs(engine());
    // The slowest of a good client's 40 answers, 5 ms apart, its open first: alone, then under
    // attack.
    auto slowestAnswer = [&] {
        auto t0 = steady_clock::now();
        auto good = openClient(kControlV2);
        auto worst = steady_clock::duration::zero();
        for (int i = 0; i < 40; ++i) {
            Frame f;
            if (i) t0 = steady_clock::now();
            EXPECT_TRUE(good->ioctl(IOCTL_KST_GET_DRIVER_VERSION, nullptr, 0, 12, f)) << i;
            worst = std::max(worst, steady_clock::now() - t0);
            EXPECT_EQ(f.h.status, 0u);
            std::this_thread::sleep_for(Ms(5));
        }
        return worst;
    };
    const auto alone = slowestAnswer();

    // A max-size ioctl frame minus its last byte: each of the 50 connections holds an incomplete
    // frame that only the frame limit can end.
    auto half = frameBytes(kst::wire::kIoctl, 1, 0x80889000u, 0, std::vector<uint8_t>(kst::wire::kMaxPayload, 0x6B));
    half.pop_back();
    std::vector<std::unique_ptr<WireClient>> halfSenders;
    for (int i = 0; i < 50; ++i) {
        halfSenders.push_back(std::make_unique<WireClient>(sock));
        ASSERT_TRUE(halfSenders.back()->sendRaw(half.data(), half.size()));
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> hostile;
    // Two flooders send max-size payloads back to back, each waiting for its reply before sending
    // the next.
    for (int i = 0; i < 2; ++i)
        hostile.emplace_back([&] {
            WireClient f(sock);
            if (f.open(kControlV2) != 0) return;
            std::vector<uint8_t> big(kst::wire::kMaxPayload, 0x3C);
            Frame r;
            while (!stop && f.ioctl(0x80889000u, big.data(), kst::wire::kMaxPayload, 0, r)) {
            }
        });
    // Peers that ask for state again and again, and never read.
    std::vector<std::unique_ptr<WireClient>> nonReaders;
    // Up to 100 connections, each sending 8 state requests in one write and never reading, 10 ms
    // apart.
    hostile.emplace_back([&] {
        while (!stop && nonReaders.size() < 100) {
            auto c = nonReader(sock);
            for (uint32_t k = 1; k <= 8; ++k) {
                auto b = controlBytes(k, {"state"});
                c->sendRaw(b.data(), b.size());
            }
            nonReaders.push_back(std::move(c));
            std::this_thread::sleep_for(Ms(10));
        }
    });
    // Gives the hostile peers 100 ms to load the server before the good client starts.
    std::this_thread::sleep_for(Ms(100));

    const auto attacked = slowestAnswer();
    stop = true;
    for (auto& t : hostile) t.join();
    // Under attack an answer waits while the loop serves the other peers' frames in turn, each in
    // a fraction of a millisecond (bench_driver_robustness gives the figures): a few times the
    // slowest answer alone, at least 200 ms for a loaded machine (the slowest seen with a load of
    // 36 on 8 cores was 57 ms), three times that under a sanitizer (212 ms was seen under
    // ThreadSanitizer beside 16 busy loops). Frames that stalled the loop for 200 ms each made it
    // about 1 s.
    const auto floor = kst::test::sanitizer() ? Ms(600) : Ms(200);
    // For example, an alone time of 3 ms gives 12 ms, so the 200 ms floor sets the bound; only a
    // slow machine's alone time raises it.
    const auto bound = std::max<steady_clock::duration>(floor, 4 * alone);
    EXPECT_LT(attacked, bound) << std::chrono::duration_cast<Ms>(attacked).count() << " ms under attack, "
                               << std::chrono::duration_cast<std::chrono::microseconds>(alone).count() << " us alone";

    // Each hostile peer is closed in time: the half-senders by the frame limit, the others by the
    // drain limit.
    for (size_t i = 0; i < halfSenders.size(); ++i) EXPECT_TRUE(halfSenders[i]->hungUpWithin(kAnswerTimeoutMs)) << i;
    for (size_t i = 0; i < nonReaders.size(); ++i) EXPECT_TRUE(nonReaders[i]->hungUpWithin(kAnswerTimeoutMs)) << i;
    expectServing();
}

TEST_F(ServerTest, AFrameMustArriveWholeInTime)
{
    Server::Options o;
    o.frameTimeout = Ms(1000);
    startServer(o);
    auto c = openClient(kControlV2);
    // A 4-byte SET_DEVICE_FLAG request, split below after its first 10 bytes.
    auto set = frameBytes(kst::wire::kIoctl, 7, IOCTL_KST_SET_DEVICE_FLAG, 0, word(1));
    // Six frames, each in two parts 200 ms apart: each arrives whole in time, even when a loaded
    // machine delays its second part by 800 ms; together they take longer than the limit.
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(c->sendRaw(set.data(), 10));
        std::this_thread::sleep_for(Ms(200));
        ASSERT_TRUE(c->sendRaw(set.data() + 10, set.size() - 10));
        Frame f;
        ASSERT_TRUE(c->recv(f)) << i;
        EXPECT_EQ(f.h.seq, 7u);
        EXPECT_EQ(f.h.status, 0u);
    }

    // A frame trickled a byte at a time: sending more does not buy more time.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t atOnce;  // sent before the trickle
    };
    // The header case trickles from the first byte; the payload case sends the whole header at
    // once and then trickles the 40-byte payload.
    const Case cases[] = {
        {"header", set, 0},
        {"payload", frameBytes(kst::wire::kOpen, 1, 0, 0, std::vector<uint8_t>(40, 'x')), sizeof(kst::wire::Header)}};
    for (const auto& k : cases) {
        WireClient slow(sock);
        const auto t0 = steady_clock::now();
        ASSERT_TRUE(slow.sendRaw(k.bytes.data(), k.atOnce));
        size_t sent = k.atOnce;
        bool closed = false;
        // About one byte per 100 ms, always stopping one byte short of a whole frame; the 40-byte
        // payload would need about 4 s, far past the 1 s limit counted from the frame's first
        // byte.
        for (; sent + 1 < k.bytes.size() && !closed; ++sent) {
            if (!slow.sendRaw(k.bytes.data() + sent, 1)) break;
            closed = slow.hungUpWithin(100);
        }
        EXPECT_TRUE(closed || slow.hungUpWithin(kAnswerTimeoutMs)) << k.name;
        EXPECT_LT(sent + 1, k.bytes.size()) << k.name << ": closed only once the frame was nearly whole";
        // At least 900 ms, so the close is the frame limit and not an early drop.
        EXPECT_GE(steady_clock::now() - t0, Ms(900)) << k.name;
    }
    // Only c remains; both trickling peers are gone.
    ASSERT_TRUE(waitFor([&] { return server->connectionCount() == 1; })) << server->connectionCount();
    expectServing();
}

TEST_F(ServerTest, AStateAnswerComesBeforeLaterFramesAndAPeerThatNeverReadsItIsClosedInTime)
{
    // A peer that reads takes its 40 MB of answers in a few tens of milliseconds, but on a loaded
    // machine its output can wait for seconds without a break: no drain limit while it reads.
    Server::Options o;
    // The drain limit is set as long as the test's own answer timeout, so a reading peer on a
    // loaded machine is never cut off.
    o.drainTimeout = Ms(kAnswerTimeoutMs);
    startServer(o);
    fillLogs(engine());

    // In one write: state, plug, state. The answers come in that order, the second state after
    // the plug.
    WireClient c(sock);
    std::vector<uint8_t> burst;
    for (const auto& b :
         {controlBytes(1, {"state"}), controlBytes(2, {"plug", "Booth", "KS77"}), controlBytes(3, {"state"})})
        burst.insert(burst.end(), b.begin(), b.end());
    ASSERT_TRUE(c.sendRaw(burst.data(), burst.size()));
    std::string text[4];
    for (uint32_t seq = 1; seq <= 3; ++seq) {
        Frame f;
        // One command's answer can span several frames with the same seq, all but the last flagged
        // kControlMore in arg; asserting the seq on every frame proves the answers never
        // interleave.
        do {
            ASSERT_TRUE(c.recv(f)) << seq;
            ASSERT_EQ(f.h.seq, seq);
            ASSERT_EQ(f.h.status, 0u);
            text[seq].append(f.payload.begin(), f.payload.end());
        } while (f.h.arg & kControlMore);
    }
    // The first state precedes the plug and sees one unit; the third follows it and sees two.
    EXPECT_EQ(nlohmann::json::parse(text[1])["units"].size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(text[3])["units"].size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(text[3])["avc"].size(), kMaxLogEntries);

    // The restarted server has a fresh engine, so its logs are filled again.
    o.drainTimeout = Ms(1000);
    startServer(o);
    fillLogs(engine());
    auto hog = nonReader(sock);
    auto b = controlBytes(1, {"state"});
    ASSERT_TRUE(hog->sendRaw(b.data(), b.size()));
    // Not closed within 300 ms of the 1000 ms drain limit, but closed within the answer timeout.
    EXPECT_FALSE(hog->hungUpWithin(300)) << "closed before its time";
    EXPECT_TRUE(hog->hungUpWithin(kAnswerTimeoutMs));
    expectServing();
}

TEST_F(ServerTest, ControlCommandsAndLongAnswers)
{
    // Under a sanitizer the server restarts with a 60 s drain limit and still one unit.
    if (kst::test::sanitizer()) {
        // Read several times slower, the many-megabyte answer below outlasts the default drain time.
        Server::Options o;
        o.units = 1;
        o.drainTimeout = Ms(60000);
        startServer(o);
    }
    // Each command uses a fresh connection and reads until a frame without kControlMore; status is
    // that of the last frame read.
    auto control = [&](const std::vector<std::string>& words, uint32_t& status) {
        WireClient c(sock);
        std::string line = joinCommandLine(words);
        EXPECT_TRUE(c.send(kst::wire::kControl, 1, 0, 0, line.data(), static_cast<uint32_t>(line.size())));
        std::string text;
        Frame f;
        int frames = 0;
        while (c.recv(f)) {
            ++frames;
            status = f.h.status;
            text.append(f.payload.begin(), f.payload.end());
            if (!(f.h.arg & kControlMore)) break;
        }
        return std::make_pair(text, frames);
    };
    uint32_t st = 1;
    auto [id, n1] = control({"plug", "Stage box", "KS0815"}, st);
    EXPECT_EQ(st, 0u);
    EXPECT_EQ(engine().units().back().name, "Stage box");
    control({"bogus"}, st);
    EXPECT_EQ(st, static_cast<uint32_t>(ERROR_INVALID_PARAMETER));

    // Enough AV/C traffic for the state to need several frames.
    auto itf = openClient(pathOf(HandleKind::InterfaceV1));
    auto block = avcBlock(kSetVolumeMic1);
    // 100 AV/C requests through the V1 interface give 100 entries in both the avc and requests
    // logs; units is 2 because of the unit plugged above.
    for (int i = 0; i < 100; ++i) {
        Frame f;
        ASSERT_TRUE(itf->ioctl(IOCTL_KST_AVC_COMMAND, block.data(), 520, 516, f));
    }
    auto [text, frames] = control({"state"}, st);
    EXPECT_EQ(st, 0u);
    EXPECT_GT(frames, 1);
    auto j = nlohmann::json::parse(text);
    EXPECT_EQ(j["avc"].size(), 100u);
    EXPECT_EQ(j["requests"].size(), 100u);
    EXPECT_EQ(j["units"].size(), 2u);
    (void)n1;

    // Full logs of the largest frames: an answer of many megabytes still arrives whole.
    uint32_t h = engine().open(engine().units().at(0).pathV2).handle;
    auto big = avcBlock(std::vector<uint8_t>(512, 0x5A));
    for (size_t i = 0; i < kMaxLogEntries; ++i) engine().ioctl(h, IOCTL_KST_AVC_COMMAND, big.data(), big.size(), 516);
    auto [huge, hugeFrames] = control({"state"}, st);
    EXPECT_EQ(st, 0u);
    // 8 << 20 is 8,388,608 bytes, so the answer is known to need many frames.
    EXPECT_GT(huge.size(), size_t{8} << 20);
    j = nlohmann::json::parse(huge);
    EXPECT_EQ(j["avc"].size(), kMaxLogEntries);
    (void)hugeFrames;
}

// ---- the socket itself ------------------------------------------------------------------------

TEST_F(ServerTest, TheSocketIsPrivateAndALiveServerIsNotReplaced)
{
    struct stat st {};
    ASSERT_EQ(::stat(sock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Read and write for the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second server on a path a live server answers on must refuse, and the first keeps serving.
    Server second(sock);
    std::string error;
    EXPECT_FALSE(second.start(&error));
    EXPECT_NE(error.find("already"), std::string::npos) << error;
    expectServing();

    server->stop();
    EXPECT_NE(::access(sock.c_str(), F_OK), 0) << "stop removes the socket";
    WireClient none(sock);
    EXPECT_FALSE(none.ok());
}

TEST(ServerSocket, AStaleSocketIsReplacedAndOtherFilesAreKept)
{
    TempDir dir{"kstdrv-test"};
    std::string sock = dir.file("driver.sock");
    {
        // A socket file whose daemon is gone.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, sock.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    {
        Server s(sock);
        std::string error;
        ASSERT_TRUE(s.start(&error)) << error;
        WireClient c(sock);
        EXPECT_EQ(c.open(KST_CONTROL_DEVICE_PATH_V1), 0u);
    }
    std::string file = dir.path() + "/plain";
    int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // A path that exists but is not a socket is refused and left in place.
    Server s(file);
    std::string error;
    EXPECT_FALSE(s.start(&error));
    EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
    EXPECT_EQ(::access(file.c_str(), F_OK), 0);

    // A missing parent folder is created with mode 0700.
    Server nested(dir.path() + "/new/driver.sock");
    ASSERT_TRUE(nested.start(&error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() + "/new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ServerSocket, AFolderOtherUsersCanChangeIsRefused)
{
    TempDir dir;
    const std::string d = dir.path();
    // Created 0700 and then chmod-ed, so the umask cannot change the mode under test.
    auto folder = [&](const std::string& name, mode_t mode) {
        ASSERT_EQ(::mkdir((d + "/" + name).c_str(), 0700), 0) << name;
        ASSERT_EQ(::chmod((d + "/" + name).c_str(), mode), 0) << name;
    };
    folder("private", 0700);
    folder("shared", 0755);
    folder("sticky", 01777);
    folder("open", 0777);
    folder("group", 0770);
    folder("open/inner", 0700);
    ASSERT_EQ(::symlink((d + "/open").c_str(), (d + "/to-open").c_str()), 0);
    ASSERT_EQ(::symlink((d + "/private").c_str(), (d + "/to-private").c_str()), 0);
    ASSERT_EQ(::symlink((d + "/private").c_str(), (d + "/open/to-private").c_str()), 0);
    ASSERT_EQ(::symlink((d + "/open/inner").c_str(), (d + "/to-inner").c_str()), 0);  // private, in an open one
    struct Case {
        std::string folder;
        bool accepted;
    };
    // Accepted are folders only the owner can write to, including through a symlink, and a sticky
    // world-writable one; refused is any folder writable by group or others, one inside such a
    // folder, a missing one inside it, or a symlink through it.
    std::vector<Case> cases = {
        {"private", true}, {"shared", true},      {"sticky", true},   {"to-private", true},       {"open", false},
        {"group", false},  {"open/inner", false}, {"to-open", false}, {"open/to-private", false}, {"open/new", false},
        {"to-inner", false},
    };
    // Only root can chown the folder to uid 65534; such a folder is then refused for being owned
    // by another user.
    if (::geteuid() == 0) {
        folder("others", 0700);
        ASSERT_EQ(::chown((d + "/others").c_str(), 65534, 65534), 0);
        cases.push_back({"others", false});
    }
    for (const auto& c : cases) {
        const std::string path = d + "/" + c.folder + "/driver.sock";
        Server s(path);
        std::string error;
        EXPECT_EQ(s.start(&error), c.accepted) << c.folder << ": " << error;
        if (!c.accepted) {
            EXPECT_NE(error.find("other users"), std::string::npos) << error;
            // A refused start leaves no socket file behind.
            EXPECT_NE(::access(path.c_str(), F_OK), 0) << c.folder;
        }
    }
}

TEST_F(ServerTest, PeersOfAnotherUserAreRefused)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // Let another user reach the socket file, so only the peer check stands in the way.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(sock.c_str(), 0666), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // setgid must come before setuid, since after dropping the user the process can no longer
        // change its group; exit codes 3 and 4 tell a failed setup apart from the test's own 1 and
        // 0.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        int fd = kst::wire::connectDriver(sock);
        if (fd < 0) ::_exit(4);
        kst::wire::writeFrame(fd, kst::wire::makeHeader(kst::wire::kOpen, 1), kControlV2.data(),
                              static_cast<uint32_t>(kControlV2.size()));
        kst::wire::Frame f;
        ::_exit(kst::wire::readFrame(fd, f) ? 1 : 0);  // 0: closed without an answer
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expectServing();
}

TEST_F(ServerTest, ClientsUnitChangesAndEventsAtOnce)
{
    std::atomic<bool> failed{false};
    WireClient sub(sock);
    ASSERT_TRUE(sub.send(kst::wire::kSubscribe));
    // The present unit's two arrivals: the subscription is in place before the changes start.
    size_t changes = 0;
    Frame f;
    while (changes < 2 && sub.recv(f)) ++changes;
    ASSERT_EQ(changes, 2u);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads of 20 rounds each: odd threads use the V2 control device, register an
        // event, attach a channel and poll notifications; even threads use the V1 control device
        // and its device ids only.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20 && !failed; ++round) {
                WireClient c(sock);
                uint32_t token = 0;
                if (c.open(t % 2 ? kControlV2 : kControlV1, &token) != 0) failed = true;
                WireClient ev(sock);
                Frame f;
                auto v = word(100 + static_cast<uint32_t>(t));
                if (t % 2 && c.ioctl(IOCTL_KST_REGISTER_EVENT, v.data(), 4, 0, f))
                    ev.send(kst::wire::kAttachEvents, 0, 0, token);
                for (int i = 0; i < 10; ++i) {
                    uint32_t code = t % 2 ? IOCTL_KST_GET_DEVICE_IDS : IOCTL_KST_GET_DEVICE_IDS_V1;
                    if (!c.ioctl(code, nullptr, 0, 260, f) || f.h.status != 0) failed = true;
                    if (t % 2) c.ioctl(IOCTL_KST_GET_NOTIFICATION, nullptr, 0, 12, f);
                }
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 30; ++i) {
            // Each round plugs, queues an event, flips pending mode and unplugs, giving the
            // subscriber two arrivals and two removals: 30 × 4 = 120 frames after the 2 replayed
            // ones.
            uint32_t id = engine().plug();
            engine().queueEvent(2);
            engine().setPending(i % 2 == 0);
            if (id) engine().unplug(id);
        }
        // Pending mode is cleared, so the expectServing call at the end gets an immediate reply.
        engine().setPending(false);
    });
    while (changes < 2 + 30 * 4 && sub.recv(f)) ++changes;
    for (auto& th : threads) th.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(changes, 2u + 30 * 4);
    // Every plugged unit was unplugged again, leaving only the fixture's unit.
    EXPECT_EQ(engine().units().size(), 1u);
    expectServing();
}
