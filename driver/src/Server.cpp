#include <kst/driver/Server.h>

#include <kst/driver/Control.h>
#include <kst/wire.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace kstdrv {
namespace {

constexpr uint64_t kListenId = 1, kWakeId = 2, kTimerId = 3, kFirstConnId = 16;
constexpr size_t kMaxOutput = 4u << 20;  // a peer that reads nothing is dropped beyond this
constexpr size_t kMaxControlOutput = 64u << 20;  // a state answer with full logs is ~15 MiB
constexpr size_t kReadChunk = 64u << 10;

using Clock = std::chrono::steady_clock;

std::string errnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

}  // namespace

struct Server::Impl : EngineObserver {
    enum class Role { Fresh, Device, Events, Subscriber };

    struct Conn {
        int fd = -1;
        Role role = Role::Fresh;
        uint32_t handle = 0;    // Device, Events: the engine's handle
        uint64_t subSeq = 0;    // Subscriber: changes up to this one are in its snapshot
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
        size_t outOff = 0;
        bool watchingOut = false;
        bool closeWhenFlushed = false;
    };

    struct Delayed {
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

    // loop thread only
    std::map<uint64_t, Conn> conns;
    uint64_t nextConnId = kFirstConnId;
    std::map<uint32_t, std::set<uint64_t>> eventConns;  // handle -> event channels
    std::multimap<Clock::time_point, Delayed> timers;

    // filled by the engine from any thread
    struct Change {
        bool arrival;
        Interface itf;
        uint64_t seq;
    };
    std::mutex outboxLock;
    std::vector<std::pair<uint32_t, uint32_t>> signals;
    std::vector<Change> changes;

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
    void process(uint64_t id, Conn& c, const kstwire::Header& h, const uint8_t* payload);
    void send(uint64_t id, const kstwire::Header& h, const void* payload, uint32_t length);
    void sendBytes(uint64_t id, std::vector<uint8_t> bytes, size_t limit = kMaxOutput);
    void flush(uint64_t id);
    void closeConn(uint64_t id);
    void drainOutbox();
    void fireTimers();
    void armTimer();
    void closeAll();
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
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        std::string dir = path.substr(0, slash);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(errnoText("cannot create " + dir));
    }
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return fail(path + " exists and is not a socket");
        int probe = kstwire::connectDriver(path);
        if (probe >= 0) {
            ::close(probe);
            return fail("a driver is already listening at " + path);
        }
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
    ::epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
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

void Server::Impl::flush(uint64_t id)
{
    auto it = conns.find(id);
    if (it == conns.end()) return;
    Conn& c = it->second;
    while (c.outOff < c.out.size()) {
        ssize_t n = ::send(c.fd, c.out.data() + c.outOff, c.out.size() - c.outOff, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            closeConn(id);
            return;
        }
        c.outOff += static_cast<size_t>(n);
    }
    if (c.outOff == c.out.size()) {
        c.out.clear();
        c.outOff = 0;
        if (c.closeWhenFlushed) {
            closeConn(id);
            return;
        }
    }
    bool wantOut = !c.out.empty();
    if (wantOut != c.watchingOut) {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP | (wantOut ? EPOLLOUT : 0u);
        ev.data.u64 = id;
        ::epoll_ctl(epollFd, EPOLL_CTL_MOD, c.fd, &ev);
        c.watchingOut = wantOut;
    }
}

void Server::Impl::sendBytes(uint64_t id, std::vector<uint8_t> bytes, size_t limit)
{
    auto it = conns.find(id);
    if (it == conns.end()) return;
    Conn& c = it->second;
    if (c.out.size() - c.outOff + bytes.size() > limit) {
        closeConn(id);
        return;
    }
    if (c.out.empty())
        c.out = std::move(bytes);
    else
        c.out.insert(c.out.end(), bytes.begin(), bytes.end());
    flush(id);
}

void Server::Impl::send(uint64_t id, const kstwire::Header& h, const void* payload, uint32_t length)
{
    sendBytes(id, kstwire::encode(h, payload, length));
}

void Server::Impl::readConn(uint64_t id)
{
    auto it = conns.find(id);
    if (it == conns.end()) return;
    {
        Conn& c = it->second;
        size_t old = c.in.size();
        c.in.resize(old + kReadChunk);
        ssize_t n;
        do {
            n = ::recv(c.fd, c.in.data() + old, kReadChunk, MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            closeConn(id);  // end of stream (a truncated frame is dropped with it) or error
            return;
        }
        c.in.resize(old + static_cast<size_t>(n > 0 ? n : 0));
    }
    size_t off = 0;
    for (;;) {
        it = conns.find(id);
        if (it == conns.end()) return;
        Conn& c = it->second;
        if (c.closeWhenFlushed) {
            c.in.clear();
            return;
        }
        if (c.in.size() - off < sizeof(kstwire::Header)) break;
        kstwire::Header h;
        std::memcpy(&h, c.in.data() + off, sizeof h);
        if (h.magic != kstwire::kMagic || h.length > kstwire::kMaxPayload) {
            closeConn(id);  // not our protocol, or a length we will not buffer
            return;
        }
        if (c.in.size() - off < sizeof h + h.length) break;
        if (c.role == Role::Events || c.role == Role::Subscriber) {
            closeConn(id);  // these channels only receive
            return;
        }
        std::vector<uint8_t> payload(c.in.begin() + static_cast<long>(off + sizeof h),
                                     c.in.begin() + static_cast<long>(off + sizeof h + h.length));
        off += sizeof h + h.length;
        process(id, c, h, payload.data());
    }
    it = conns.find(id);
    if (it != conns.end()) it->second.in.erase(it->second.in.begin(), it->second.in.begin() + static_cast<long>(off));
}

void Server::Impl::process(uint64_t id, Conn& c, const kstwire::Header& h, const uint8_t* payload)
{
    using namespace kstwire;
    auto reply = [&](uint32_t status, uint32_t arg = 0, const void* data = nullptr, uint32_t length = 0,
                     uint32_t code = 0) { send(id, makeHeader(kReply, h.seq, code, status, arg, length), data, length); };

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
            armTimer();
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
        ControlReply r;
        if (!splitCommandLine(std::string(reinterpret_cast<const char*>(payload), h.length), words))
            r = {ERROR_INVALID_PARAMETER, "malformed command line"};
        else
            r = engine.control(words);
        size_t off = 0;
        do {
            size_t n = std::min<size_t>(r.text.size() - off, kMaxPayload);
            bool more = off + n < r.text.size();
            sendBytes(id,
                      encode(makeHeader(kReply, h.seq, 0, r.status, more ? kControlMore : 0u, static_cast<uint32_t>(n)),
                             r.text.data() + off, static_cast<uint32_t>(n)),
                      kMaxControlOutput);
            off += n;
        } while (off < r.text.size());
        return;
    }
    default: reply(ERROR_INVALID_FUNCTION); return;
    }
}

// ---- outbox and timers --------------------------------------------------------------------

void Server::Impl::drainOutbox()
{
    std::vector<std::pair<uint32_t, uint32_t>> sig;
    std::vector<Change> chg;
    {
        std::lock_guard<std::mutex> g(outboxLock);
        sig.swap(signals);
        chg.swap(changes);
    }
    for (const auto& [handle, value] : sig) {
        auto it = eventConns.find(handle);
        if (it == eventConns.end()) continue;
        std::vector<uint64_t> targets(it->second.begin(), it->second.end());
        for (uint64_t e : targets) send(e, kstwire::makeHeader(kstwire::kSignal, 0, value), nullptr, 0);
    }
    for (const auto& ch : chg) {
        std::string body(reinterpret_cast<const char*>(&ch.itf.guid), sizeof ch.itf.guid);
        body += ch.itf.path;
        body += '\0';
        std::vector<uint64_t> targets;
        for (const auto& [id, c] : conns)
            if (c.role == Role::Subscriber && ch.seq > c.subSeq) targets.push_back(id);
        for (uint64_t id : targets)
            send(id, kstwire::makeHeader(ch.arrival ? kstwire::kArrival : kstwire::kRemoval), body.data(),
                 static_cast<uint32_t>(body.size()));
    }
}

void Server::Impl::armTimer()
{
    itimerspec spec{};
    if (!timers.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(timers.begin()->first - Clock::now());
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
    armTimer();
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
                if (e & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) readConn(id);
            }
        }
        drainOutbox();
    }
}

void Server::Impl::closeAll()
{
    while (!conns.empty()) closeConn(conns.begin()->first);
    timers.clear();
    eventConns.clear();
}

// ---- public face --------------------------------------------------------------------------

Server::Server(std::string socketPath) : Server(std::move(socketPath), Options{}) {}

Server::Server(std::string socketPath, Options options) : d(std::make_unique<Impl>(std::move(socketPath), options))
{
}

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
    for (auto [fd, id] : {std::pair<int, uint64_t>{d->listenFd, kListenId}, {d->wakeFd, kWakeId}, {d->timerFd, kTimerId}}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = id;
        if (::epoll_ctl(d->epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) return fail(errnoText("epoll_ctl"));
    }
    try {
        d->thread = std::thread([this] { d->loop(); });
    } catch (const std::system_error& e) {
        return fail(std::string("cannot start the server thread: ") + e.what());
    }
    return true;
}

void Server::stop()
{
    if (!d->thread.joinable()) return;
    d->stopping = true;
    d->wake();
    d->thread.join();
    d->closeAll();
    // Remove the socket only while it is still the one this server made.
    struct stat st{};
    if (::lstat(d->path.c_str(), &st) == 0 && st.st_dev == d->sockDev && st.st_ino == d->sockIno)
        ::unlink(d->path.c_str());
    {
        std::lock_guard<std::mutex> g(d->outboxLock);
        ::close(d->wakeFd);
        d->wakeFd = -1;
        d->signals.clear();
        d->changes.clear();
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

}  // namespace kstdrv
