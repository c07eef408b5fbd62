/*
 * Serves the kst wire protocol to tests over a Unix socket. start() binds and listens, and an
 * accept thread gives each connection its own serve thread, which reads frames and answers open,
 * ioctl, interface-list, subscribe and attach-events requests. Devices, interfaces, recorded
 * requests, held replies, connections and the handler all sit under m_, and each change a test may
 * wait on is followed by cv_.notify_all() so the waitFor* methods wake. Frames to one connection
 * go through Conn::send under that connection's write lock, so replies and broadcasts from
 * different threads don't interleave. The destructor calls stop() so no thread outlives the
 * object.
 */
#include "fake_driver.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kst::test::fake {

// Checks pred at least once, even with a zero timeout, then about once a millisecond; true as soon
// as it holds, false once timeoutMs has passed without it.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// socketPath_ is built from folder_, which relies on folder_ being declared before socketPath_.
FakeDriver::FakeDriver() : folder_("kst-fake"), socketPath_(folder_.file("driver.sock"))
{
    ::setenv("KESTRUN_DRIVER_SOCKET", socketPath_.c_str(), 1);
}

FakeDriver::~FakeDriver()
{
    // Does nothing when start() never ran or stop() already did.
    stop();
    ::unsetenv("KESTRUN_DRIVER_SOCKET");
}

void FakeDriver::start()
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr is zeroed and at most sizeof sun_path - 1 bytes are copied, so the path stays
    // NUL-terminated; a longer path is cut short.
    std::strncpy(addr.sun_path, socketPath_.c_str(), sizeof addr.sun_path - 1);
    ::unlink(socketPath_.c_str());
    // The socket file left by an earlier run was unlinked just above; without that, bind fails on
    // the existing file.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0)
        throw std::runtime_error("bind/listen");
    listenFd_ = fd;
    // Set listenFd_ before starting the thread, because acceptLoop reads it.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

void FakeDriver::stop()
{
    if (listenFd_ < 0) return;
    ::shutdown(listenFd_, SHUT_RDWR);
    // Shutting down the listening socket makes the blocked accept4 fail, so acceptLoop returns and
    // this join completes.
    acceptThread_.join();
    ::close(listenFd_);
    listenFd_ = -1;
    ::unlink(socketPath_.c_str());
    // Shutting down each connection makes its readFrame return false, so its serve thread leaves
    // its loop. The threads are moved out under m_ and joined without it, because serve takes m_
    // when it ends.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> g(m_);
        for (auto& c : conns_) ::shutdown(c->fd, SHUT_RDWR);
        threads = std::move(threads_);
        // Replies still held for pending requests are dropped unsent.
        held_.clear();
    }
    for (auto& t : threads) t.join();
    std::lock_guard<std::mutex> g(m_);
    // Descriptors are closed only after every serve thread is joined, so no thread reads a closed
    // or reused descriptor.
    for (auto& c : conns_) ::close(c->fd);
    conns_.clear();
}

void FakeDriver::acceptLoop()
{
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Interrupted accepts are retried; any other failure, such as after stop(), ends the
            // loop.
            if (errno == EINTR) continue;
            return;
        }
        auto c = std::make_shared<Conn>();
        c->fd = fd;
        // Taken so stop() never sees conns_ and threads_ half updated.
        std::lock_guard<std::mutex> g(m_);
        conns_.push_back(c);
        threads_.emplace_back([this, c] { serve(c); });
    }
}

std::vector<uint8_t> FakeDriver::changePayload(const GUID& g, const std::string& path)
{
    // GUID bytes followed by the path without a terminator: a 16-byte GUID and "dev" give 19
    // bytes.
    std::vector<uint8_t> p(sizeof g + path.size());
    std::memcpy(p.data(), &g, sizeof g);
    std::memcpy(p.data() + sizeof g, path.data(), path.size());
    return p;
}

void FakeDriver::serve(std::shared_ptr<Conn> c)
{
    kst::wire::Frame f;
    // Runs until readFrame returns false: the peer closed, or stop() or dropConnection() shut the
    // socket down.
    while (kst::wire::readFrame(c->fd, f)) {
        const kst::wire::Header& h = f.h;
        switch (h.type) {
        case kst::wire::kOpen: {
            std::string path(f.payload.begin(), f.payload.end());
            std::unique_lock<std::mutex> g(m_);
            bool known = false;
            for (auto& d : devices_) known = known || d == path;
            if (!known) {
                g.unlock();
                // An unknown path gets ERROR_FILE_NOT_FOUND, and the connection's token is left as
                // it was.
                c->send(kst::wire::makeHeader(kst::wire::kReply, h.seq, 0, ERROR_FILE_NOT_FOUND), nullptr, 0);
                break;
            }
            // Tokens start at 100 and only grow, so each successful open gets a new one; reopening
            // on the same connection replaces the old token.
            c->token = nextToken_++;
            cv_.notify_all();
            // Copied under the lock so the reply carries the token that was just assigned.
            uint32_t token = c->token;
            g.unlock();
            c->send(kst::wire::makeHeader(kst::wire::kReply, h.seq, 0, 0, token), nullptr, 0);
            break;
        }
        case kst::wire::kIoctl: {
            // Records the connection's current token (0 if it never opened), the code, h.arg as
            // the output length, and the input bytes.
            Request r{c->token, h.code, h.arg, f.payload};
            Handler handler;
            {
                std::lock_guard<std::mutex> g(m_);
                requests_.push_back(r);
                // The handler is copied under the lock and called outside it, so a handler can
                // call FakeDriver methods that take m_ without deadlocking.
                handler = handler_;
                cv_.notify_all();
            }
            // With no handler set, every ioctl fails with ERROR_INVALID_FUNCTION.
            Answer a = handler ? handler(r) : Answer{ERROR_INVALID_FUNCTION, {}, false, 0};
            kst::wire::Header reply = kst::wire::makeHeader(kst::wire::kReply, h.seq, 0, a.status);
            if (a.bindEvent) {
                reply.code = a.bindEvent;
                reply.arg = kst::wire::kReplyBindEvent;
            }
            // kPending always goes out first. Without auto-release the final reply is parked in
            // held_ until releasePending(); with it, control falls through and the reply is sent
            // at once.
            if (a.pending) {
                c->send(kst::wire::makeHeader(kst::wire::kPending, h.seq), nullptr, 0);
                std::unique_lock<std::mutex> g(m_);
                if (!autoRelease_) {
                    held_.push_back(Held{c, reply, a.payload});
                    cv_.notify_all();
                    break;
                }
            }
            c->send(reply, a.payload.data(), static_cast<uint32_t>(a.payload.size()));
            break;
        }
        case kst::wire::kListInterfaces: {
            GUID want{};
            // A payload of any other size leaves want value-initialised.
            if (f.payload.size() == sizeof want) std::memcpy(&want, f.payload.data(), sizeof want);
            std::vector<uint8_t> out;
            uint32_t status;
            {
                std::lock_guard<std::mutex> g(m_);
                status = listStatus_;
                for (auto& [guid, path] : interfaces_) {
                    if (guid != want) continue;
                    out.insert(out.end(), path.begin(), path.end());
                    // Each matching path is NUL-terminated: paths "a" and "bc" give "a\0bc\0".
                    out.push_back(0);
                }
            }
            // A status set by setListStatus replaces the body with an empty one.
            if (status) out.clear();
            c->send(kst::wire::makeHeader(kst::wire::kReply, h.seq, 0, status), out.data(),
                    static_cast<uint32_t>(out.size()));
            break;
        }
        case kst::wire::kSubscribe: {
            std::lock_guard<std::mutex> g(m_);
            // Current interfaces are replayed and the subscriber flag is set under the same lock
            // that broadcast's callers hold, so no arrival is lost or sent twice in between.
            for (auto& [guid, path] : interfaces_) {
                auto p = changePayload(guid, path);
                c->send(kst::wire::makeHeader(kst::wire::kArrival), p.data(), static_cast<uint32_t>(p.size()));
            }
            c->subscriber = true;
            cv_.notify_all();
            break;
        }
        case kst::wire::kAttachEvents: {
            std::lock_guard<std::mutex> g(m_);
            // The event channel is identified by the token carried in h.arg, not by an open on
            // this connection.
            c->token = h.arg;
            c->eventChannel = true;
            cv_.notify_all();
            break;
        }
        default: break;
        }
    }
    // Clearing the flags on exit lets waitForAttach(…, false) and waitForSubscribers see the end.
    // The Conn stays in conns_ until stop().
    std::lock_guard<std::mutex> g(m_);
    c->subscriber = false;
    c->eventChannel = false;
    cv_.notify_all();
}

void FakeDriver::setHandler(Handler h)
{
    std::lock_guard<std::mutex> g(m_);
    handler_ = std::move(h);
}

void FakeDriver::addDevice(const std::string& path)
{
    std::lock_guard<std::mutex> g(m_);
    devices_.push_back(path);
}

// The caller must hold m_. Only connections that subscribed get the frame.
void FakeDriver::broadcast(uint32_t type, const GUID& guid, const std::string& path)
{
    auto p = changePayload(guid, path);
    for (auto& c : conns_)
        if (c->subscriber) c->send(kst::wire::makeHeader(type), p.data(), static_cast<uint32_t>(p.size()));
}

void FakeDriver::addInterface(const GUID& guid, const std::string& path)
{
    std::lock_guard<std::mutex> g(m_);
    interfaces_.emplace_back(guid, path);
    // Every interface path also becomes openable through kOpen.
    devices_.push_back(path);
    broadcast(kst::wire::kArrival, guid, path);
}

void FakeDriver::removeInterface(const GUID& guid, const std::string& path)
{
    std::lock_guard<std::mutex> g(m_);
    for (auto it = interfaces_.begin(); it != interfaces_.end(); ++it) {
        if (it->first == guid && it->second == path) {
            // Only the first matching entry is erased.
            interfaces_.erase(it);
            break;
        }
    }
    // The removal is broadcast even when nothing matched, and the path stays in devices_, so it
    // can still be opened.
    broadcast(kst::wire::kRemoval, guid, path);
}

void FakeDriver::setListStatus(uint32_t status)
{
    std::lock_guard<std::mutex> g(m_);
    listStatus_ = status;
}

void FakeDriver::setAutoRelease(bool on)
{
    std::lock_guard<std::mutex> g(m_);
    autoRelease_ = on;
}

void FakeDriver::releasePending()
{
    std::vector<Held> held;
    {
        std::lock_guard<std::mutex> g(m_);
        // Taking the list under the lock and sending outside it keeps a slow peer from blocking
        // other threads. Replies go out in the order they were held.
        held = std::move(held_);
        held_.clear();
    }
    for (auto& r : held) r.conn->send(r.reply, r.payload.data(), static_cast<uint32_t>(r.payload.size()));
}

size_t FakeDriver::heldCount()
{
    std::lock_guard<std::mutex> g(m_);
    return held_.size();
}

bool FakeDriver::signal(uint32_t token, uint32_t eventValue)
{
    std::lock_guard<std::mutex> g(m_);
    for (auto& c : conns_)
        if (c->eventChannel && c->token == token)
            return c->send(kst::wire::makeHeader(kst::wire::kSignal, 0, eventValue), nullptr, 0);
    return false;
}

bool FakeDriver::waitForAttach(uint32_t token, int timeoutMs, bool attached)
{
    std::unique_lock<std::mutex> g(m_);
    // The predicate holds when the presence of a matching event channel equals attached. With
    // attached false it holds once no such channel remains; wait_for returns its last value.
    return cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
        for (auto& c : conns_)
            if (c->eventChannel && c->token == token) return attached;
        return !attached;
    });
}

bool FakeDriver::waitForRequests(size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> g(m_);
    // requests_ is never cleared, so n counts every ioctl since construction.
    return cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= n; });
}

std::vector<Request> FakeDriver::requests()
{
    std::lock_guard<std::mutex> g(m_);
    return requests_;
}

std::vector<uint32_t> FakeDriver::openTokens()
{
    std::lock_guard<std::mutex> g(m_);
    std::vector<uint32_t> t;
    for (auto& c : conns_)
        if (c->token && !c->eventChannel && !c->subscriber) t.push_back(c->token);
    return t;
}

bool FakeDriver::waitForSubscribers(size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
        size_t k = 0;
        for (auto& c : conns_) k += c->subscriber ? 1 : 0;
        return k >= n;
    });
}

void FakeDriver::dropConnection(uint32_t token)
{
    std::lock_guard<std::mutex> g(m_);
    for (auto& c : conns_)
        if (c->token == token && !c->eventChannel) ::shutdown(c->fd, SHUT_RDWR);
}

}  // namespace kst::test::fake
