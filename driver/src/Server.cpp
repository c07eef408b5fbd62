#include <kst/driver/Server.h>

#include <kst/driver/Control.h>
#include <kst/wire.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kst::driver {
namespace {

constexpr uint64_t kListenId = 1, kWakeId = 2, kTimerId = 3, kFirstConnId = 16;
constexpr size_t kMaxOutput = 4u << 20;      // unsent replies: a peer that reads nothing is dropped beyond this
constexpr size_t kOutputBudget = 64u << 20;  // unsent output of all peers beyond which state answers wait
constexpr size_t kReadChunk = 2 * kst::wire::kMaxPayload;  // a whole frame of the largest size at once
constexpr size_t kCoalesce = 64u << 10;                    // small replies share one buffer up to this
constexpr size_t kKeepInput = 4096;                        // an emptied input buffer larger than this is released
constexpr size_t kTrimAfter = 1u << 20;                    // freed buffers beyond this are handed back to the system
// Under the output budget's pressure, peers whose output has waited this long are closed,
// the longest waiting first, rather than have everyone's state answers wait for them.
constexpr std::chrono::milliseconds kEvictAfter{250};

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point kNever = Clock::time_point::max();

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string parentFolder(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Appends to a buffer that holds the start of one frame: it grows by doubling, but never
// beyond the frame the header announces, so memory follows what a peer has actually sent.
void appendInput(std::vector<uint8_t>& in, const uint8_t* data, size_t size)
{
    const size_t want = in.size() + size;
    if (want > in.capacity()) {
        size_t frame = sizeof(kst::wire::Header) + kst::wire::kMaxPayload;
        if (in.size() >= sizeof(kst::wire::Header)) {
            kst::wire::Header h;
            std::memcpy(&h, in.data(), sizeof h);
            frame = sizeof h + std::min<size_t>(h.length, kst::wire::kMaxPayload);
        }
        in.reserve(std::max(want, std::min(2 * in.capacity(), frame)));
    }
    in.insert(in.end(), data, data + size);
}

// A control answer as kReply frames of at most kMaxPayload bytes, all but the last with
// kControlMore.
std::vector<uint8_t> controlFrames(uint32_t seq, const ControlReply& r)
{
    using namespace kst::wire;
    const size_t frames = std::max<size_t>(1, (r.text.size() + kMaxPayload - 1) / kMaxPayload);
    std::vector<uint8_t> out;
    out.reserve(r.text.size() + frames * sizeof(Header));
    size_t off = 0;
    do {
        const auto n = static_cast<uint32_t>(std::min<size_t>(r.text.size() - off, kMaxPayload));
        const bool more = off + n < r.text.size();
        Header h = makeHeader(kReply, seq, 0, r.status, more ? kControlMore : 0u, n);
        const auto* hb = reinterpret_cast<const uint8_t*>(&h);
        out.insert(out.end(), hb, hb + sizeof h);
        out.insert(out.end(), r.text.begin() + static_cast<long>(off), r.text.begin() + static_cast<long>(off + n));
        off += n;
    } while (off < r.text.size());
    return out;
}

}  // namespace

struct Server::Impl : EngineObserver {
    enum class Role { Fresh, Device, Events, Subscriber };
    // While a state answer is being built (Job) or sent (Answer), the connection's further
    // frames wait, so its answers keep their order and one peer holds at most one.
    enum class Hold { None, Job, Answer };
    enum Deadline { FrameDeadline, DrainDeadline };

    struct Conn {
        int fd = -1;
        Role role = Role::Fresh;
        uint32_t handle = 0;                   // Device, Events: the engine's handle
        uint64_t subSeq = 0;                   // Subscriber: changes up to this one are in its snapshot
        std::vector<uint8_t> in;               // the start of a frame, or frames held back
        std::deque<std::vector<uint8_t>> out;  // unsent, the front from outOff
        size_t outOff = 0;
        size_t outBytes = 0;
        size_t ahead = 0;       // of outBytes, those queued before the state answer
        size_t answerLeft = 0;  // of outBytes, the state answer's; the output cap leaves it out
        uint32_t events = 0;    // epoll interest
        Hold hold = Hold::None;
        bool closeWhenFlushed = false;
        Clock::time_point deadline[2] = {kNever, kNever};
    };

    struct Delayed {
        uint64_t conn;
        std::vector<uint8_t> bytes;
    };
    struct StateJob {
        uint64_t conn;
        uint32_t seq;
    };
    struct StateAnswer {
        uint64_t conn;
        std::vector<uint8_t> bytes;
    };

    std::string path;
    Options options;
    Engine engine;

    int listenFd = -1, epollFd = -1, wakeFd = -1, timerFd = -1;
    bool listenPaused = false;  // out of descriptors: accept again once a connection ends
    dev_t sockDev = 0;
    ino_t sockIno = 0;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> started{false};
    std::atomic<size_t> connCount{0};
    std::atomic<size_t> subscriberCount{0};

    // loop thread only
    std::map<uint64_t, Conn> conns;
    uint64_t nextConnId = kFirstConnId;
    std::map<uint32_t, std::set<uint64_t>> eventConns;  // handle -> event channels
    std::multimap<Clock::time_point, Delayed> timers;
    std::set<std::pair<Clock::time_point, uint64_t>> deadlines[2];  // Deadline -> (time, connection)
    Clock::time_point recheck = kNever;                             // the output budget, once a peer may be evicted
    bool timerDirty = false;
    std::deque<StateJob> stateQueue;  // waiting for the builder
    bool builderBusy = false;
    size_t totalOut = 0;    // unsent bytes of every connection
    size_t freedBytes = 0;  // buffer memory released since the last trim
    std::vector<uint8_t> readBuf = std::vector<uint8_t>(kReadChunk);

    // The state builder: a thread of its own, one job at a time.
    std::thread builder;
    std::mutex jobLock;
    std::condition_variable jobCv;
    std::optional<StateJob> job;
    bool builderStop = false;

    // filled by the engine and the builder from other threads
    struct Change {
        bool arrival;
        Interface itf;
        uint64_t seq;
    };
    std::mutex outboxLock;
    std::vector<std::pair<uint32_t, uint32_t>> signals;
    std::vector<Change> changes;
    std::vector<StateAnswer> answers;

    Impl(std::string p, Options o) : path(std::move(p)), options(o), engine(o.units) { engine.setObserver(this); }
    ~Impl() override { engine.setObserver(nullptr); }

    // Wakes the loop; outboxLock held, so stop() cannot close the descriptor meanwhile.
    void wakeLocked()
    {
        if (wakeFd < 0) return;
        uint64_t one = 1;
        ssize_t n = ::write(wakeFd, &one, sizeof one);
        (void)n;
    }
    void wake()
    {
        std::lock_guard<std::mutex> g(outboxLock);
        wakeLocked();
    }

    // EngineObserver: called under the engine's lock, from any thread.
    void signal(uint32_t handle, uint32_t value) override
    {
        std::lock_guard<std::mutex> g(outboxLock);
        signals.emplace_back(handle, value);
        wakeLocked();
    }
    void interfaceChanged(bool arrival, const Interface& itf, uint64_t seq) override
    {
        std::lock_guard<std::mutex> g(outboxLock);
        changes.push_back(Change{arrival, itf, seq});
        wakeLocked();
    }

    bool bindSocket(std::string* error);
    void loop();
    void acceptAll();
    void readConn(uint64_t id);
    void consume(uint64_t id, const uint8_t* data, size_t size, std::vector<uint8_t>* owned);
    void process(uint64_t id, Conn& c, const kst::wire::Header& h, const uint8_t* payload);
    void send(uint64_t id, const kst::wire::Header& h, const void* payload, uint32_t length);
    void sendBytes(uint64_t id, std::vector<uint8_t> bytes, bool capped = true);
    void flush(uint64_t id);
    void watch(uint64_t id, Conn& c);
    void setDeadline(uint64_t id, Conn& c, Deadline which, Clock::time_point at);
    void closeConn(uint64_t id);
    void drainOutbox();
    void dispatchState();
    void buildStates();
    void fireTimers();
    void armTimer();
    void closeAll();
    void stopBuilder()
    {
        {
            std::lock_guard<std::mutex> g(jobLock);
            builderStop = true;
        }
        jobCv.notify_one();
        if (builder.joinable()) builder.join();
    }
};

// ---- socket set-up ------------------------------------------------------------------------

bool Server::Impl::bindSocket(std::string* error)
{
    auto fail = [&](const std::string& e) {
        if (error) *error = e;
        if (listenFd >= 0) ::close(listenFd);
        listenFd = -1;
        return false;
    };
    sockaddr_un addr{};
    if (path.empty()) return fail("no socket path (no private runtime folder)");
    if (path.size() >= sizeof addr.sun_path) return fail("socket path too long: " + path);
    const std::string dir = parentFolder(path);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(errnoText("cannot create " + dir));
    std::string unsafe;
    if (!kst::wire::checkSocketFolder(dir, &unsafe)) return fail(unsafe);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return fail(path + " exists and is not a socket");
        std::string refusal;
        int probe = kst::wire::connectDriver(path, &refusal);
        if (probe >= 0) {
            ::close(probe);
            return fail("a driver is already listening at " + path);
        }
        if (!refusal.empty()) return fail(refusal);
        if (errno != ECONNREFUSED && errno != ENOENT) return fail(errnoText("cannot probe " + path));
        ::unlink(path.c_str());  // stale: its daemon is gone
    }
    listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd < 0) return fail(errnoText("socket"));
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return fail(errnoText("cannot bind " + path));
    // Until listen() nobody can connect, so the mode is in place before the first peer.
    if (::chmod(path.c_str(), 0600) != 0 || ::stat(path.c_str(), &st) != 0) {
        std::string e = errnoText("cannot secure " + path);
        ::unlink(path.c_str());
        return fail(e);
    }
    sockDev = st.st_dev;
    sockIno = st.st_ino;
    if (::listen(listenFd, 64) != 0) {
        std::string e = errnoText("listen");
        ::unlink(path.c_str());
        return fail(e);
    }
    return true;
}

// ---- connections --------------------------------------------------------------------------

void Server::Impl::acceptAll()
{
    for (;;) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: waiting peers stay in the backlog until a connection ends,
                // rather than the loop spinning on a listener that stays readable.
                epoll_event ev{};
                ev.data.u64 = kListenId;
                ::epoll_ctl(epollFd, EPOLL_CTL_MOD, listenFd, &ev);
                listenPaused = true;
            }
            return;  // EAGAIN
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
            ::close(fd);  // another user's process: not ours to serve
            continue;
        }
        uint64_t id = nextConnId++;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.u64 = id;
        if (::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
            ::close(fd);
            continue;
        }
        Conn c;
        c.fd = fd;
        c.events = ev.events;
        conns.emplace(id, std::move(c));
        connCount = conns.size();
    }
}

void Server::Impl::closeConn(uint64_t id)
{
    auto it = conns.find(id);
    if (it == conns.end()) return;
    Conn c = std::move(it->second);
    conns.erase(it);
    connCount = conns.size();
    if (c.role == Role::Subscriber) --subscriberCount;
    ::epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    for (int which : {FrameDeadline, DrainDeadline})
        if (c.deadline[which] != kNever) {
            deadlines[which].erase({c.deadline[which], id});
            timerDirty = true;
        }
    if (c.hold == Hold::Job)
        for (auto j = stateQueue.begin(); j != stateQueue.end(); ++j)
            if (j->conn == id) {
                stateQueue.erase(j);
                break;
            }
    totalOut -= c.outBytes;
    freedBytes += c.in.capacity();
    for (const auto& b : c.out) freedBytes += b.capacity();
    if (listenPaused) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kListenId;
        ::epoll_ctl(epollFd, EPOLL_CTL_MOD, listenFd, &ev);
        listenPaused = false;
    }
    if (c.role == Role::Device) {
        engine.close(c.handle);
        auto ev = eventConns.find(c.handle);
        if (ev != eventConns.end()) {
            std::set<uint64_t> channels = std::move(ev->second);
            eventConns.erase(ev);
            for (uint64_t e : channels) closeConn(e);  // the event channel ends with its handle
        }
    } else if (c.role == Role::Events) {
        auto ev = eventConns.find(c.handle);
        if (ev != eventConns.end()) {
            ev->second.erase(id);
            if (ev->second.empty()) eventConns.erase(ev);
        }
    }
}

void Server::Impl::setDeadline(uint64_t id, Conn& c, Deadline which, Clock::time_point at)
{
    if (c.deadline[which] == at) return;
    if (c.deadline[which] != kNever) deadlines[which].erase({c.deadline[which], id});
    c.deadline[which] = at;
    if (at != kNever) deadlines[which].insert({at, id});
    timerDirty = true;
}

// Input is read while no state answer holds the connection; output is waited for while any
// is unsent. A connection that wants neither still hears of its peer hanging up.
void Server::Impl::watch(uint64_t id, Conn& c)
{
    uint32_t want = (c.hold == Hold::None ? EPOLLIN | EPOLLRDHUP : 0u) | (c.outBytes ? EPOLLOUT : 0u);
    if (want == c.events) return;
    epoll_event ev{};
    ev.events = want;
    ev.data.u64 = id;
    ::epoll_ctl(epollFd, EPOLL_CTL_MOD, c.fd, &ev);
    c.events = want;
}

void Server::Impl::flush(uint64_t id)
{
    auto it = conns.find(id);
    if (it == conns.end()) return;
    Conn& c = it->second;
    while (!c.out.empty()) {
        std::vector<uint8_t>& front = c.out.front();
        ssize_t n = ::send(c.fd, front.data() + c.outOff, front.size() - c.outOff, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            closeConn(id);
            return;
        }
        const auto sent = static_cast<size_t>(n);
        c.outOff += sent;
        c.outBytes -= sent;
        totalOut -= sent;
        const size_t beforeAnswer = std::min(sent, c.ahead);
        c.ahead -= beforeAnswer;
        c.answerLeft -= std::min(sent - beforeAnswer, c.answerLeft);
        if (c.outOff == front.size()) {
            if (front.capacity() > kCoalesce) freedBytes += front.capacity();
            c.out.pop_front();
            c.outOff = 0;
        }
    }
    if (c.out.empty()) {
        setDeadline(id, c, DrainDeadline, kNever);
        if (c.closeWhenFlushed) {
            closeConn(id);
            return;
        }
    } else if (c.deadline[DrainDeadline] == kNever) {
        setDeadline(id, c, DrainDeadline, Clock::now() + options.drainTimeout);
    }
    if (c.hold == Hold::Answer && c.answerLeft == 0) {
        // The answer is out: frames that waited behind it go on.
        c.hold = Hold::None;
        std::vector<uint8_t> held;
        held.swap(c.in);
        if (!held.empty()) {
            consume(id, held.data(), held.size(), &held);
            return;
        }
    }
    watch(id, c);
}

void Server::Impl::sendBytes(uint64_t id, std::vector<uint8_t> bytes, bool capped)
{
    auto it = conns.find(id);
    if (it == conns.end()) return;
    Conn& c = it->second;
    if (capped && c.outBytes - c.answerLeft + bytes.size() > kMaxOutput) {
        closeConn(id);
        return;
    }
    c.outBytes += bytes.size();
    totalOut += bytes.size();
    if (!c.out.empty() && c.out.back().size() + bytes.size() <= kCoalesce)
        c.out.back().insert(c.out.back().end(), bytes.begin(), bytes.end());  // small replies in one write
    else
        c.out.push_back(std::move(bytes));
    flush(id);
}

void Server::Impl::send(uint64_t id, const kst::wire::Header& h, const void* payload, uint32_t length)
{
    sendBytes(id, kst::wire::encode(h, payload, length));
}

void Server::Impl::readConn(uint64_t id)
{
    auto it = conns.find(id);
    if (it == conns.end()) return;
    Conn& c = it->second;
    ssize_t n;
    do {
        n = ::recv(c.fd, readBuf.data(), readBuf.size(), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        closeConn(id);  // end of stream (a truncated frame is dropped with it) or error
        return;
    }
    if (n < 0) return;
    if (c.in.empty()) {
        consume(id, readBuf.data(), static_cast<size_t>(n), nullptr);  // whole frames need no copy
    } else {
        appendInput(c.in, readBuf.data(), static_cast<size_t>(n));
        std::vector<uint8_t> buf;
        buf.swap(c.in);
        consume(id, buf.data(), buf.size(), &buf);
    }
}

// Carries out the whole frames in data and keeps the rest in the connection's input: the
// start of a frame, or frames that wait behind a state answer. data is readBuf or *owned, the
// connection's former input, so a connection closed meanwhile frees nothing still in use.
void Server::Impl::consume(uint64_t id, const uint8_t* data, size_t size, std::vector<uint8_t>* owned)
{
    size_t off = 0;
    bool completed = false;
    for (;;) {
        auto it = conns.find(id);
        if (it == conns.end()) return;
        Conn& c = it->second;
        if (c.closeWhenFlushed) {
            off = size;
            break;
        }
        if (c.hold != Hold::None || size - off < sizeof(kst::wire::Header)) break;
        kst::wire::Header h;
        std::memcpy(&h, data + off, sizeof h);
        if (h.magic != kst::wire::kMagic || h.length > kst::wire::kMaxPayload) {
            closeConn(id);  // not our protocol, or a length we will not buffer
            return;
        }
        if (size - off < sizeof h + h.length) break;
        if (c.role == Role::Events || c.role == Role::Subscriber) {
            closeConn(id);  // these channels only receive
            return;
        }
        const uint8_t* payload = data + off + sizeof h;
        off += sizeof h + h.length;
        completed = true;
        process(id, c, h, payload);
    }
    auto it = conns.find(id);
    if (it == conns.end()) return;
    Conn& c = it->second;
    const size_t rest = size - off;
    if (rest == 0) {
        std::vector<uint8_t>().swap(c.in);
    } else if (owned && owned->capacity() <= std::max(kKeepInput, 2 * rest)) {
        owned->erase(owned->begin(), owned->begin() + static_cast<long>(off));
        c.in.swap(*owned);
    } else {
        c.in.assign(data + off, data + size);
    }
    // A frame must arrive whole in time; one that waits behind a state answer is ours to take.
    if (rest == 0 || c.hold != Hold::None)
        setDeadline(id, c, FrameDeadline, kNever);
    else if (completed || c.deadline[FrameDeadline] == kNever)
        setDeadline(id, c, FrameDeadline, Clock::now() + options.frameTimeout);
    watch(id, c);
}

void Server::Impl::process(uint64_t id, Conn& c, const kst::wire::Header& h, const uint8_t* payload)
{
    using namespace kst::wire;
    auto reply = [&](uint32_t status, uint32_t arg = 0, const void* data = nullptr, uint32_t length = 0,
                     uint32_t code = 0) {
        send(id, makeHeader(kReply, h.seq, code, status, arg, length), data, length);
    };

    switch (h.type) {
    case kOpen: {
        if (c.role != Role::Fresh) {
            reply(ERROR_INVALID_PARAMETER);
            return;
        }
        OpenResult r = engine.open(std::string(reinterpret_cast<const char*>(payload), h.length));
        if (r.status == 0) {
            c.role = Role::Device;
            c.handle = r.handle;
        }
        reply(r.status, r.token);
        return;
    }
    case kIoctl: {
        if (c.role != Role::Device) {
            reply(ERROR_INVALID_HANDLE);
            return;
        }
        IoctlResult r = engine.ioctl(c.handle, h.code, payload, h.length, h.arg);
        uint32_t flags = r.bindEvent ? kReplyBindEvent : 0u;
        Header rh = makeHeader(kReply, h.seq, r.bindEvent ? r.eventValue : h.code, r.status, flags);
        auto bytes = encode(rh, r.output.data(), static_cast<uint32_t>(r.output.size()));
        if (r.pending) {
            send(id, makeHeader(kPending, h.seq, h.code), nullptr, 0);
            timers.emplace(Clock::now() + options.pendingDelay, Delayed{id, std::move(bytes)});
            timerDirty = true;
        } else {
            sendBytes(id, std::move(bytes));
        }
        return;
    }
    case kListInterfaces: {
        if (h.length != sizeof(GUID)) {
            reply(ERROR_INVALID_PARAMETER);
            return;
        }
        GUID g;
        std::memcpy(&g, payload, sizeof g);
        std::string out;
        for (const auto& p : engine.interfacePaths(g)) {
            out += p;
            out += '\0';
        }
        reply(0, 0, out.data(), static_cast<uint32_t>(out.size()));
        return;
    }
    case kSubscribe: {
        if (c.role != Role::Fresh) {
            reply(ERROR_INVALID_PARAMETER);
            return;
        }
        c.role = Role::Subscriber;
        auto present = engine.presentInterfaces(&c.subSeq);
        for (const auto& itf : present) {
            std::string body(reinterpret_cast<const char*>(&itf.guid), sizeof itf.guid);
            body += itf.path;
            body += '\0';
            send(id, makeHeader(kArrival), body.data(), static_cast<uint32_t>(body.size()));
        }
        ++subscriberCount;
        return;
    }
    case kAttachEvents: {
        uint32_t handle = c.role == Role::Fresh ? engine.handleForToken(h.arg) : 0;
        if (!handle) {
            reply(ERROR_INVALID_HANDLE);
            auto it = conns.find(id);
            if (it != conns.end()) it->second.closeWhenFlushed = true;
            flush(id);
            return;
        }
        c.role = Role::Events;
        c.handle = handle;
        eventConns[handle].insert(id);
        // An event queued between the registration and this attachment is not lost.
        uint32_t value = engine.registeredEvent(handle);
        if (value && engine.hasQueuedEvents(handle)) send(id, makeHeader(kSignal, 0, value), nullptr, 0);
        return;
    }
    case kControl: {
        std::vector<std::string> words;
        ControlCommand cmd;
        std::string error;
        ControlReply r;
        if (!splitCommandLine(std::string(reinterpret_cast<const char*>(payload), h.length), words)) {
            r = {ERROR_INVALID_PARAMETER, "malformed command line"};
        } else if (parseControl(words, cmd, error) && cmd.kind == ControlCommand::State) {
            c.hold = Hold::Job;  // built by the state builder, answered from drainOutbox()
            stateQueue.push_back(StateJob{id, h.seq});
            return;
        } else {
            r = engine.control(words);
        }
        sendBytes(id, controlFrames(h.seq, r));
        return;
    }
    default: reply(ERROR_INVALID_FUNCTION); return;
    }
}

// ---- state answers ------------------------------------------------------------------------

// Hands the next waiting state job to the builder, while the output already waiting for peers
// is within the budget: peers that never read cannot make the daemon hold answer after answer.
// Over it, the peer whose output has waited longest is closed once that is kEvictAfter.
void Server::Impl::dispatchState()
{
    if (builderBusy || stateQueue.empty()) return;
    while (totalOut >= kOutputBudget) {
        const auto& waiting = deadlines[DrainDeadline];
        if (waiting.empty()) return;
        const auto [due, id] = *waiting.begin();
        const Clock::time_point evictable = due - options.drainTimeout + kEvictAfter;
        if (evictable > Clock::now()) {
            if (recheck != evictable) {
                recheck = evictable;
                timerDirty = true;
            }
            return;
        }
        closeConn(id);
    }
    {
        std::lock_guard<std::mutex> g(jobLock);
        job = stateQueue.front();
    }
    stateQueue.pop_front();
    builderBusy = true;
    jobCv.notify_one();
}

void Server::Impl::buildStates()
{
    for (;;) {
        StateJob j;
        {
            std::unique_lock<std::mutex> l(jobLock);
            jobCv.wait(l, [&] { return builderStop || job.has_value(); });
            if (builderStop) return;
            j = *job;
            job.reset();
        }
        std::vector<uint8_t> bytes = controlFrames(j.seq, ControlReply{0, engine.stateJson() + "\n"});
        std::lock_guard<std::mutex> g(outboxLock);
        answers.push_back(StateAnswer{j.conn, std::move(bytes)});
        wakeLocked();
    }
}

// ---- outbox and timers --------------------------------------------------------------------

void Server::Impl::drainOutbox()
{
    std::vector<std::pair<uint32_t, uint32_t>> sig;
    std::vector<Change> chg;
    std::vector<StateAnswer> ans;
    {
        std::lock_guard<std::mutex> g(outboxLock);
        sig.swap(signals);
        chg.swap(changes);
        ans.swap(answers);
    }
    for (auto& a : ans) {
        builderBusy = false;
        auto it = conns.find(a.conn);
        if (it == conns.end() || it->second.hold != Hold::Job) continue;  // the peer left meanwhile
        Conn& c = it->second;
        c.hold = Hold::Answer;
        c.ahead = c.outBytes;
        c.answerLeft = a.bytes.size();
        sendBytes(a.conn, std::move(a.bytes), false);  // one answer, its size bounded by the logs'
    }
    for (const auto& [handle, value] : sig) {
        auto it = eventConns.find(handle);
        if (it == eventConns.end()) continue;
        std::vector<uint64_t> targets(it->second.begin(), it->second.end());
        for (uint64_t e : targets) send(e, kst::wire::makeHeader(kst::wire::kSignal, 0, value), nullptr, 0);
    }
    for (const auto& ch : chg) {
        std::string body(reinterpret_cast<const char*>(&ch.itf.guid), sizeof ch.itf.guid);
        body += ch.itf.path;
        body += '\0';
        std::vector<uint64_t> targets;
        for (const auto& [id, c] : conns)
            if (c.role == Role::Subscriber && ch.seq > c.subSeq) targets.push_back(id);
        for (uint64_t id : targets)
            send(id, kst::wire::makeHeader(ch.arrival ? kst::wire::kArrival : kst::wire::kRemoval), body.data(),
                 static_cast<uint32_t>(body.size()));
    }
}

void Server::Impl::armTimer()
{
    timerDirty = false;
    Clock::time_point next = kNever;
    if (!timers.empty()) next = timers.begin()->first;
    for (const auto& set : deadlines)
        if (!set.empty()) next = std::min(next, set.begin()->first);
    next = std::min(next, recheck);
    itimerspec spec{};
    if (next != kNever) {
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(next - Clock::now());
        long long ns = std::max<long long>(left.count(), 1);
        spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
        spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    ::timerfd_settime(timerFd, 0, &spec, nullptr);
}

void Server::Impl::fireTimers()
{
    uint64_t expirations;
    ssize_t n = ::read(timerFd, &expirations, sizeof expirations);
    (void)n;
    auto now = Clock::now();
    while (!timers.empty() && timers.begin()->first <= now) {
        Delayed dl = std::move(timers.begin()->second);
        timers.erase(timers.begin());
        sendBytes(dl.conn, std::move(dl.bytes));  // a closed handle's answer is dropped
    }
    // A frame that did not arrive whole, or output the peer did not take, in time.
    for (auto& set : deadlines)
        while (!set.empty() && set.begin()->first <= now) closeConn(set.begin()->second);
    if (recheck <= now) recheck = kNever;  // dispatchState() looks again at the end of this round
    timerDirty = true;
}

void Server::Impl::loop()
{
    epoll_event events[64];
    while (!stopping) {
        int n = ::epoll_wait(epollFd, events, 64, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            const uint64_t id = events[i].data.u64;
            const uint32_t e = events[i].events;
            if (id == kListenId) {
                acceptAll();
            } else if (id == kWakeId) {
                uint64_t v;
                ssize_t r = ::read(wakeFd, &v, sizeof v);
                (void)r;
            } else if (id == kTimerId) {
                fireTimers();
            } else {
                if (e & EPOLLOUT) flush(id);
                auto it = conns.find(id);
                if (it == conns.end()) continue;
                if (it->second.events & EPOLLIN) {
                    if (e & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) readConn(id);
                } else if (e & (EPOLLHUP | EPOLLERR)) {
                    closeConn(id);  // held and gone: nothing of its answer can reach it
                }
            }
        }
        drainOutbox();
        dispatchState();
        if (timerDirty) armTimer();
#if defined(__GLIBC__)
        // Buffers of peers that left go back to the system, not only to the heap.
        if (freedBytes >= kTrimAfter) {
            ::malloc_trim(0);
            freedBytes = 0;
        }
#endif
    }
}

void Server::Impl::closeAll()
{
    while (!conns.empty()) closeConn(conns.begin()->first);
    timers.clear();
    eventConns.clear();
    stateQueue.clear();
}

// ---- public face --------------------------------------------------------------------------

Server::Server(std::string socketPath) : Server(std::move(socketPath), Options{}) {}

Server::Server(std::string socketPath, Options options) : d(std::make_unique<Impl>(std::move(socketPath), options)) {}

Server::~Server() { stop(); }

bool Server::start(std::string* error)
{
    if (d->started.exchange(true)) {
        if (error) *error = "already started";
        return false;
    }
    if (!d->bindSocket(error)) return false;
    auto fail = [&](const std::string& e) {
        if (error) *error = e;
        ::unlink(d->path.c_str());
        std::lock_guard<std::mutex> g(d->outboxLock);
        for (int* fd : {&d->listenFd, &d->epollFd, &d->wakeFd, &d->timerFd})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        return false;
    };
    d->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    {
        std::lock_guard<std::mutex> g(d->outboxLock);
        d->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    d->timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (d->epollFd < 0 || d->wakeFd < 0 || d->timerFd < 0) return fail(errnoText("event loop"));
    for (auto [fd, id] :
         {std::pair<int, uint64_t>{d->listenFd, kListenId}, {d->wakeFd, kWakeId}, {d->timerFd, kTimerId}}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = id;
        if (::epoll_ctl(d->epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) return fail(errnoText("epoll_ctl"));
    }
    try {
        d->builder = std::thread([this] { d->buildStates(); });
        d->thread = std::thread([this] { d->loop(); });
    } catch (const std::system_error& e) {
        d->stopBuilder();
        return fail(std::string("cannot start the server threads: ") + e.what());
    }
    return true;
}

void Server::stop()
{
    if (!d->thread.joinable()) return;
    d->stopping = true;
    d->wake();
    d->thread.join();
    d->stopBuilder();
    d->closeAll();
    // Remove the socket only while it is still the one this server made.
    struct stat st {};
    if (::lstat(d->path.c_str(), &st) == 0 && st.st_dev == d->sockDev && st.st_ino == d->sockIno)
        ::unlink(d->path.c_str());
    {
        std::lock_guard<std::mutex> g(d->outboxLock);
        ::close(d->wakeFd);
        d->wakeFd = -1;
        d->signals.clear();
        d->changes.clear();
        d->answers.clear();
    }
    for (int* fd : {&d->listenFd, &d->epollFd, &d->timerFd})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

bool Server::running() const { return d->thread.joinable() && !d->stopping; }
Engine& Server::engine() { return d->engine; }
const std::string& Server::socketPath() const { return d->path; }
size_t Server::connectionCount() const { return d->connCount; }
size_t Server::subscriberCount() const { return d->subscriberCount; }

}  // namespace kst::driver
