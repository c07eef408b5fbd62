#include <kst/devnotify.h>

#include <kst/wire.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace kst {

struct DeviceChangeListener::Impl {
    ~Impl()
    {
        if (stopFd >= 0) ::close(stopFd);
        if (watchFd >= 0) ::close(watchFd);
    }

    Callback callback;
    std::string socketPath;
    std::string socketName;  // last component, matched against the folder's events
    int stopFd = -1;
    int watchFd = -1;
    std::thread thread;

    std::mutex lock;  // guards sock and stopping
    int sock = -1;
    bool stopping = false;

    // Interfaces announced and not yet removed, so that a vanished driver reports removals.
    std::map<std::pair<std::string, std::string>, GUID> present;

    void run();
    bool stopRequested()
    {
        std::lock_guard<std::mutex> g(lock);
        return stopping;
    }
    // Waits for a change in the socket's folder; false when stop was requested.
    bool waitForSocket();
    // Sleeps up to ms unless stop is requested; false when it was.
    bool pause(int ms);
    int connectWithRetry();
    // Follows one connection until it ends; true when it did its work (delivered a change or
    // stayed up for kSettled), false when it was dropped before that.
    bool follow(int fd);
    void dropAll();
};

namespace {
// A connection that lasts this long without a change counts as a driver that served it.
constexpr auto kSettled = std::chrono::seconds(1);
// Pauses before connecting again after a connection dropped before it did its work: growing
// from the first to the last, as for a refused connection, and back to none after one that
// worked.
constexpr int kFirstDropPauseMs = 5, kLastDropPauseMs = 640;

bool decodeChange(const kst::wire::Frame& f, GUID& guid, std::string& path)
{
    if (f.payload.size() < sizeof(GUID)) return false;
    std::memcpy(&guid, f.payload.data(), sizeof guid);
    const char* p = reinterpret_cast<const char*>(f.payload.data()) + sizeof guid;
    size_t n = f.payload.size() - sizeof guid;
    const void* z = std::memchr(p, '\0', n);
    if (z) n = static_cast<size_t>(static_cast<const char*>(z) - p);
    path.assign(p, n);
    return true;
}

std::string guidKey(const GUID& g) { return std::string(reinterpret_cast<const char*>(&g), sizeof g); }
}  // namespace

bool DeviceChangeListener::Impl::pause(int ms)
{
    pollfd p{stopFd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    return r == 0;
}

bool DeviceChangeListener::Impl::waitForSocket()
{
    alignas(inotify_event) char buf[4096];
    for (;;) {
        pollfd p[2] = {{stopFd, POLLIN, 0}, {watchFd, POLLIN, 0}};
        int r = ::poll(p, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (p[0].revents & POLLIN)) return false;
        bool ours = false;
        ssize_t n;
        while ((n = ::read(watchFd, buf, sizeof buf)) > 0) {
            for (char* q = buf; q < buf + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(q);
                if ((ev->mask & IN_Q_OVERFLOW) || (ev->len && socketName == ev->name)) ours = true;
                q += sizeof(inotify_event) + ev->len;
            }
        }
        if (ours) return true;
    }
}

// A socket that has just appeared may not listen yet: a few short, growing pauses cover the
// moment between the driver's bind and its listen.
int DeviceChangeListener::Impl::connectWithRetry()
{
    int fd = kst::wire::connectDriver(socketPath);
    for (int ms = 5; fd < 0 && errno == ECONNREFUSED && ms <= 640; ms *= 2) {
        if (!pause(ms)) return -1;
        fd = kst::wire::connectDriver(socketPath);
    }
    return fd;
}

bool DeviceChangeListener::Impl::follow(int fd)
{
    {
        std::lock_guard<std::mutex> g(lock);
        if (stopping) {
            ::close(fd);
            return false;
        }
        sock = fd;
    }
    const auto began = std::chrono::steady_clock::now();
    bool worked = false;
    kst::wire::Frame f;
    bool ok = kst::wire::writeFrame(fd, kst::wire::makeHeader(kst::wire::kSubscribe), nullptr, 0);
    while (ok) {
        pollfd p[2] = {{stopFd, POLLIN, 0}, {fd, POLLIN, 0}};
        int r = ::poll(p, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (p[0].revents & POLLIN)) break;
        if (!kst::wire::readFrame(fd, f)) break;
        if (f.h.type != kst::wire::kArrival && f.h.type != kst::wire::kRemoval) continue;
        GUID guid;
        std::string path;
        if (!decodeChange(f, guid, path)) continue;
        auto key = std::make_pair(guidKey(guid), path);
        worked = true;
        if (f.h.type == kst::wire::kArrival) {
            present[key] = guid;
            callback(DeviceChange::arrival, guid, path);
        } else {
            present.erase(key);
            callback(DeviceChange::removal, guid, path);
        }
    }
    std::lock_guard<std::mutex> g(lock);
    sock = -1;
    ::close(fd);
    return worked || std::chrono::steady_clock::now() - began >= kSettled;
}

void DeviceChangeListener::Impl::dropAll()
{
    auto gone = std::move(present);
    present.clear();
    for (auto& [key, guid] : gone) {
        if (stopRequested()) return;
        callback(DeviceChange::removal, guid, key.second);
    }
}

void DeviceChangeListener::Impl::run()
{
    // The start hands over once the listener's state is all in place.
    {
        std::lock_guard<std::mutex> g(lock);
    }
    bool fresh = true;  // try at once at start and right after the driver went away
    int dropPauseMs = 0;
    while (!stopRequested()) {
        if (!fresh && !waitForSocket()) break;
        fresh = false;
        int fd = connectWithRetry();
        if (fd < 0) continue;
        const bool worked = follow(fd);
        if (stopRequested()) break;
        dropAll();
        if (worked) {
            dropPauseMs = 0;
        } else {
            // Accepted and dropped at once: not a driver that serves us, so not again at once.
            dropPauseMs = dropPauseMs ? std::min(2 * dropPauseMs, kLastDropPauseMs) : kFirstDropPauseMs;
            if (!pause(dropPauseMs)) break;
        }
        fresh = true;  // a restarted driver may already be listening
    }
}

DeviceChangeListener::DeviceChangeListener() = default;

DeviceChangeListener::~DeviceChangeListener() { stop(); }

bool DeviceChangeListener::running() const { return impl_ != nullptr; }

bool DeviceChangeListener::start(Callback callback)
{
    if (impl_ || !callback) return false;
    auto impl = std::make_shared<Impl>();
    impl->callback = std::move(callback);
    impl->socketPath = kst::wire::driverSocketPath();
    size_t slash = impl->socketPath.rfind('/');
    if (impl->socketPath.empty() || slash == std::string::npos) return false;
    std::string dir = slash == 0 ? "/" : impl->socketPath.substr(0, slash);
    impl->socketName = impl->socketPath.substr(slash + 1);
    impl->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    impl->watchFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // The watch is in place before the first attempt, so a socket made meanwhile is seen.
    if (impl->stopFd < 0 || impl->watchFd < 0 ||
        ::inotify_add_watch(impl->watchFd, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB) < 0)
        return false;
    // Everything a callback may use (stop() from inside one included) is in place before the
    // thread calls it: impl_ is set first, and the thread waits for the lock held here until
    // its own std::thread is stored. The thread shares the state, so a stop from inside a
    // callback can leave it running to its end.
    impl_ = impl;
    std::lock_guard<std::mutex> g(impl->lock);
    try {
        impl->thread = std::thread([impl] { impl->run(); });
    } catch (const std::system_error&) {
        impl_.reset();
        return false;
    }
    return true;
}

void DeviceChangeListener::stop()
{
    if (!impl_) return;
    {
        std::lock_guard<std::mutex> g(impl_->lock);
        impl_->stopping = true;
        if (impl_->sock >= 0) ::shutdown(impl_->sock, SHUT_RDWR);
    }
    uint64_t one = 1;
    (void)!::write(impl_->stopFd, &one, sizeof one);
    if (impl_->thread.get_id() == std::this_thread::get_id())
        impl_->thread.detach();  // called from a callback: the thread ends after it returns
    else
        impl_->thread.join();
    impl_.reset();
}

}  // namespace kst
