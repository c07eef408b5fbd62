/*
 * Runs the driver engine's server on a socket in a temporary directory and puts a WireTap in front
 * of it, then points the library at the tap through KESTRUN_DRIVER_SOCKET. The tap accepts each
 * library connection, opens a matching connection to the server and runs one pump thread per pair
 * that copies frames both ways. Ioctl frames are logged and remembered by sequence number, so the
 * matching reply can be changed by failure rules or count overrides. SetUp must run before any
 * other fixture call, and TearDown stops the tap before the server.
 */
#include "DriverFixture.h"

#include <kst/driver/Server.h>
#include <kst/test/TempDir.h>
#include <kst/wire.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace kst::test {

DWORD LoggedRequest::InputWord(size_t index) const
{
    DWORD word = 0;
    // The word at `index` needs bytes index*4 through index*4+3, so index 1 needs at least 8 bytes
    // of input; with fewer, the result is 0.
    if (input.size() >= (index + 1) * 4) std::memcpy(&word, input.data() + index * 4, 4);
    return word;
}

std::string Describe(DWORD code, DWORD inSize, DWORD outSize)
{
    // The longest text is "0x" plus 8 hex digits and two 10-digit decimals with separators, 33
    // bytes with the NUL, so 48 always fits.
    char text[48];
    std::snprintf(text, sizeof text, "0x%08x/%u/%u", code, inSize, outSize);
    return text;
}

std::vector<std::string> Describe(const std::vector<LoggedRequest>& requests)
{
    std::vector<std::string> out;
    for (const LoggedRequest& r : requests) out.push_back(Describe(r.code, r.inSize, r.outSize));
    return out;
}

namespace {

// Returns a listening Unix stream socket bound to `path`, or -1 with the socket closed if any step
// fails.
int Listen(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // snprintf keeps sun_path NUL-terminated within its fixed size.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sits between the kernel layer's connections and the server, frame by frame.
class WireTap {
public:
    // A failure injection matched against a request's code and, unless anyUnit is set, the first
    // input word as unit id; error 0 leaves a matching reply as the engine gave it.
    struct Rule {
        DWORD code;
        bool anyUnit;
        DWORD unitId;
        DWORD error;
    };

    WireTap(std::string listenPath, std::string upstreamPath)
        : m_listenPath(std::move(listenPath)), m_upstreamPath(std::move(upstreamPath))
    {
    }
    ~WireTap() { Stop(); }

    bool Start()
    {
        m_listenFd = Listen(m_listenPath);
        if (m_listenFd < 0) return false;
        m_acceptor = std::thread([this] { AcceptLoop(); });
        return true;
    }

    void Stop()
    {
        // exchange makes Stop run once, so the destructor after an explicit Stop does nothing
        // more.
        if (m_stopped.exchange(true)) return;
        // Shutting down the listening socket makes the blocked accept4 fail, so AcceptLoop returns
        // and can be joined.
        if (m_listenFd >= 0) ::shutdown(m_listenFd, SHUT_RDWR);
        if (m_acceptor.joinable()) m_acceptor.join();
        // The descriptor is closed only after the join, so its number cannot be reused while
        // accept4 still waits on it.
        if (m_listenFd >= 0) ::close(m_listenFd);
        ::unlink(m_listenPath.c_str());
        std::vector<std::thread> pumps;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Shutting down both ends of each live pair makes every pump's read fail, so each Pump
            // loop ends.
            for (int fd : m_fds) ::shutdown(fd, SHUT_RDWR);
            pumps.swap(m_pumps);
        }
        // Pumps are joined outside the lock because each Pump takes m_mutex as it ends; joining
        // under it would deadlock.
        for (std::thread& t : pumps) t.join();
    }

    std::vector<LoggedRequest> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_log;
    }
    void ClearRequests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.clear();
    }
    void SetRule(const Rule& rule)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Rule& r : m_rules)
            if (r.code == rule.code && r.anyUnit == rule.anyUnit && r.unitId == rule.unitId) {
                r = rule;
                return;
            }
        m_rules.push_back(rule);
    }
    void SetReportedDeviceIdCount(DWORD count)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_idCount = count;
        m_idCountSet = true;
    }
    void SetReportedModeCount(DWORD count)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_modeCount = count;
        m_modeCountSet = true;
    }

private:
    struct InFlight {
        DWORD code;
        DWORD unitId;
    };

    void AcceptLoop()
    {
        for (;;) {
            int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Each library connection gets its own server connection; if the server cannot be
            // reached, the client is dropped and the loop goes on accepting.
            int upstream = kst::wire::connectDriver(m_upstreamPath);
            if (upstream < 0) {
                ::close(client);
                continue;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            // Checked under the lock that Stop uses to take m_pumps, so a connection accepted
            // during Stop is closed instead of getting a pump nobody joins.
            if (m_stopped) {
                ::close(client);
                ::close(upstream);
                return;
            }
            // Connection numbers start at 1 and become LoggedRequest::handle, so each opened
            // handle shows up with its own number.
            uint32_t id = ++m_nextConnection;
            m_fds.push_back(client);
            m_fds.push_back(upstream);
            m_pumps.emplace_back([this, client, upstream, id] { Pump(client, upstream, id); });
        }
    }

    void Pump(int client, int upstream, uint32_t id)
    {
        // Kept per pump thread, so it needs no lock; keys are frame sequence numbers of forwarded
        // ioctls.
        std::map<uint32_t, InFlight> inFlight;
        pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        kst::wire::Frame frame;
        for (;;) {
            // No timeout: the loop ends only when a read or write fails, as after Stop shuts the
            // sockets down.
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[0].revents) {
                if (!kst::wire::readFrame(client, frame)) break;
                // Only ioctl frames are logged and tracked; every other frame type passes through
                // untouched.
                if (frame.h.type == kst::wire::kIoctl) Record(id, frame, inFlight);
                if (!kst::wire::writeFrame(upstream, frame.h, frame.payload.data(), frame.h.length)) break;
            }
            if (fds[1].revents) {
                if (!kst::wire::readFrame(upstream, frame)) break;
                if (frame.h.type == kst::wire::kReply) {
                    // A reply with no tracked request is forwarded unchanged; a matched one is
                    // changed at most once and then forgotten.
                    auto it = inFlight.find(frame.h.seq);
                    if (it != inFlight.end()) {
                        Tamper(it->second, frame);
                        inFlight.erase(it);
                    }
                }
                // The length sent is the payload size, which stays right after Tamper empties the
                // payload.
                if (!kst::wire::writeFrame(client, frame.h, frame.payload.data(),
                                           static_cast<uint32_t>(frame.payload.size())))
                    break;
            }
        }
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(upstream, SHUT_RDWR);
        // Each descriptor leaves m_fds before it is closed, so Stop never shuts down a number the
        // system has handed out again.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int fd : {client, upstream}) {
            for (auto it = m_fds.begin(); it != m_fds.end(); ++it)
                if (*it == fd) {
                    m_fds.erase(it);
                    break;
                }
            ::close(fd);
        }
    }

    void Record(uint32_t id, const kst::wire::Frame& frame, std::map<uint32_t, InFlight>& inFlight)
    {
        LoggedRequest r;
        r.handle = id;
        r.code = frame.h.code;
        r.inSize = static_cast<DWORD>(frame.payload.size());
        r.outSize = frame.h.arg;
        r.input = frame.payload;
        // The unit id is the first input word, 0 when the input is shorter than 4 bytes, which is
        // what non-wildcard rules compare against.
        inFlight[frame.h.seq] = InFlight{r.code, r.InputWord()};
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.push_back(std::move(r));
    }

    void Tamper(const InFlight& request, kst::wire::Frame& reply)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Rule& rule : m_rules) {
            // The first rule whose code and unit match decides; a match with error 0 stops the
            // search and leaves the reply alone.
            if (rule.code != request.code || (!rule.anyUnit && rule.unitId != request.unitId)) continue;
            if (rule.error == 0) break;
            reply.h.status = rule.error;
            // A failed reply carries no output: status set, output count and payload cleared.
            reply.h.arg = 0;
            reply.payload.clear();
            reply.h.length = 0;
            return;
        }
        // Count overrides apply only to successful replies, either from the engine or left alone
        // by a rule.
        if (reply.h.status != 0) return;
        const bool ids = request.code == IOCTL_KST_GET_DEVICE_IDS || request.code == IOCTL_KST_GET_DEVICE_IDS_V1;
        // The id count is the first 4 bytes of the reply and is overwritten only when that many
        // bytes are there.
        if (ids && m_idCountSet && reply.payload.size() >= 4) std::memcpy(reply.payload.data(), &m_idCount, 4);
        // Byte offset of dwModeCount inside the sync-mode record; the reply must reach 4 bytes
        // past it before the count is overwritten.
        const size_t modeCount = offsetof(_KST_DEVICE_SYNCH_MODE_INFO, dwModeCount);
        if (request.code == IOCTL_KST_GET_SYNC_MODE_INFO && m_modeCountSet && reply.payload.size() >= modeCount + 4)
            std::memcpy(reply.payload.data() + modeCount, &m_modeCount, 4);
    }

    const std::string m_listenPath;
    const std::string m_upstreamPath;
    int m_listenFd = -1;
    std::atomic<bool> m_stopped{false};
    std::thread m_acceptor;

    std::mutex m_mutex;
    std::vector<std::thread> m_pumps;
    // Both descriptors of every live connection pair, so Stop can shut them down.
    std::vector<int> m_fds;
    uint32_t m_nextConnection = 0;
    std::vector<LoggedRequest> m_log;
    // Kept in insertion order; SetRule replaces an entry with the same code, anyUnit and unitId
    // instead of adding one.
    std::vector<Rule> m_rules;
    DWORD m_idCount = 0;
    bool m_idCountSet = false;
    DWORD m_modeCount = 0;
    bool m_modeCountSet = false;
};

}  // namespace

struct DriverFixture::Impl {
    // Declared first, so it is destroyed after the tap and server that use its socket files.
    kst::test::TempDir dir{"kst-device-test"};
    std::unique_ptr<kst::driver::Server> server;
    std::unique_ptr<WireTap> tap;
};

void DriverFixture::SetUp()
{
    // m_impl is set before the asserts, so TearDown still cleans up when SetUp stops at a failed
    // ASSERT.
    m_impl = new Impl;
    m_impl->server = std::make_unique<kst::driver::Server>(m_impl->dir.file("driver.sock"));
    std::string error;
    ASSERT_TRUE(m_impl->server->start(&error)) << error;
    // The tap forwards to the server's own socket path and listens on a second one in the same
    // directory.
    m_impl->tap = std::make_unique<WireTap>(m_impl->dir.file("tap.sock"), m_impl->server->socketPath());
    ASSERT_TRUE(m_impl->tap->Start());
    ::setenv("KESTRUN_DRIVER_SOCKET", m_impl->dir.file("tap.sock").c_str(), 1);
}

void DriverFixture::TearDown()
{
    // Null when SetUp never ran.
    if (!m_impl) return;
    // The tap goes first so no pump is left forwarding to a server that has stopped.
    if (m_impl->tap) m_impl->tap->Stop();
    if (m_impl->server) m_impl->server->stop();
    ::unsetenv("KESTRUN_DRIVER_SOCKET");
    delete m_impl;
    m_impl = nullptr;
}

void DriverFixture::SetDriverVersion(BYTE major, BYTE minor) { m_impl->server->engine().setVersion(major, minor); }

std::vector<DWORD> DriverFixture::SetUnitCount(size_t count)
{
    kst::driver::Engine& engine = m_impl->server->engine();
    // Every current unit is unplugged first, so the returned ids are exactly the units that were
    // just plugged.
    for (const kst::driver::UnitInfo& unit : engine.units()) engine.unplug(unit.id);
    for (size_t i = 0; i < count; ++i) {
        std::string error;
        // plug returns 0 on failure, with the reason in `error`.
        EXPECT_NE(engine.plug({}, {}, &error), 0u) << error;
    }
    std::vector<DWORD> ids;
    for (const kst::driver::UnitInfo& unit : engine.units()) ids.push_back(unit.id);
    return ids;
}

void DriverFixture::FailRequest(DWORD code, DWORD error, const DWORD* unitId)
{
    // A per-unit failure goes through the tap rules, which match on the first input word; without
    // a unit the engine fails the code itself.
    if (unitId)
        m_impl->tap->SetRule(WireTap::Rule{code, false, *unitId, error});
    else
        m_impl->server->engine().failRequest(code, error);
}

void DriverFixture::SetPendingCompletion(bool pending) { m_impl->server->engine().setPending(pending); }
void DriverFixture::SetReportedDeviceIdCount(DWORD count) { m_impl->tap->SetReportedDeviceIdCount(count); }
void DriverFixture::SetReportedModeCount(DWORD count) { m_impl->tap->SetReportedModeCount(count); }
void DriverFixture::QueueEvent(LONG type) { m_impl->server->engine().queueEvent(type); }

void DriverFixture::StopDriver()
{
    m_impl->tap->Stop();
    m_impl->server->stop();
}

std::vector<LoggedRequest> DriverFixture::Requests()
{
    std::vector<LoggedRequest> requests = m_impl->tap->Requests();
    // What the tap passed on is what the stand-in recorded, in the same order.
    std::vector<kst::driver::RequestRecord> engineLog = m_impl->server->engine().requestLog();
    std::vector<std::string> tapped, recorded;
    // Output size is written as 0 on both sides, so only code, input size and input bytes are
    // compared.
    for (const LoggedRequest& r : requests)
        tapped.push_back(Describe(r.code, r.inSize, 0) + " " + kst::driver::hexBytes(r.input.data(), r.input.size()));
    for (const kst::driver::RequestRecord& r : engineLog)
        recorded.push_back(Describe(r.code, static_cast<DWORD>(r.input.size()), 0) + " " +
                           kst::driver::hexBytes(r.input.data(), r.input.size()));
    EXPECT_EQ(tapped, recorded) << "the tap and the engine's request log differ";
    return requests;
}

void DriverFixture::ClearRequests()
{
    m_impl->tap->ClearRequests();
    // Both logs are cleared together so the comparison in Requests stays aligned.
    m_impl->server->engine().clearLog();
}

bool DriverFixture::WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pred()) return true;
        // At the deadline pred is asked once more, so a condition that becomes true just then
        // still counts.
        if (std::chrono::steady_clock::now() >= deadline) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace kst::test
