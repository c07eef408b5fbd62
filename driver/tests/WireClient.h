// A raw kst::wire client for the driver's tests: frames in, frames out, with bounded waits.
#pragma once

#include <kst/wire.h>

#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace kst::driver::test {

// Bound of the waits for something that should happen (an answer, a close): long enough for a
// slow, loaded machine, as a passing test never waits it out. Checks that nothing happens pass
// their own short times.
constexpr int kAnswerTimeoutMs = 20000;

class WireClient {
public:
    explicit WireClient(const std::string& path) : fd_(kst::wire::connectDriver(path)) {}
    ~WireClient()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    WireClient(const WireClient&) = delete;
    WireClient& operator=(const WireClient&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool send(uint32_t type, uint32_t seq = 0, uint32_t code = 0, uint32_t arg = 0, const void* payload = nullptr,
              uint32_t length = 0)
    {
        return kst::wire::writeFrame(fd_, kst::wire::makeHeader(type, seq, code, 0, arg, length), payload, length);
    }
    bool sendRaw(const void* data, size_t size) { return kst::wire::writeAll(fd_, data, size); }

    // The next frame within timeoutMs; false on timeout or end of stream. The default only
    // bounds a wait for an answer that should come, so it is generous for a loaded machine.
    bool recv(kst::wire::Frame& f, int timeoutMs = kAnswerTimeoutMs)
    {
        if (!readable(timeoutMs)) return false;
        return kst::wire::readFrame(fd_, f);
    }
    bool readable(int timeoutMs)
    {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) == 1;
    }
    // True when the peer closed the connection within timeoutMs (pending data is skipped).
    bool closedWithin(int timeoutMs)
    {
        char buf[4096];
        for (;;) {
            if (!readable(timeoutMs)) return false;
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return true;
        }
    }

    // True when the peer closed the connection within timeoutMs, read or not: nothing is read,
    // so a client that never reads stays one.
    bool hungUpWithin(int timeoutMs)
    {
        pollfd p{fd_, POLLRDHUP, 0};
        return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
    }

    // kOpen; returns the reply's status, the token in *token.
    uint32_t open(const std::string& path, uint32_t* token = nullptr)
    {
        kst::wire::Frame f;
        if (!send(kst::wire::kOpen, 1, 0, 0, path.data(), static_cast<uint32_t>(path.size())) || !recv(f))
            return 0xFFFFFFFFu;
        if (token) *token = f.h.arg;
        return f.h.status;
    }

    // kIoctl and its final reply (a kPending first, if any, is noted in *pending).
    bool ioctl(uint32_t code, const void* in, uint32_t inSize, uint32_t outSize, kst::wire::Frame& reply,
               bool* pending = nullptr)
    {
        uint32_t seq = nextSeq_++;
        if (!send(kst::wire::kIoctl, seq, code, outSize, in, inSize)) return false;
        if (pending) *pending = false;
        for (;;) {
            if (!recv(reply)) return false;
            if (reply.h.seq != seq) continue;
            if (reply.h.type == kst::wire::kPending) {
                if (pending) *pending = true;
                continue;
            }
            return reply.h.type == kst::wire::kReply;
        }
    }

private:
    int fd_;
    uint32_t nextSeq_ = 2;
};

}  // namespace kst::driver::test
