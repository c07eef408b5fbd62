// Device files: every open device handle is its own connection to the driver stand-in.
#include "objects.h"

#include <kst/wire.h>

#include <cerrno>
#include <map>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kst::kernel {
namespace {

bool isDevicePath(const char* p)
{
    return p[0] == '\\' && p[1] == '\\' && (p[2] == '.' || p[2] == '?') && p[3] == '\\';
}

// What one finished request produced.
struct Completion {
    DWORD status = ERROR_SUCCESS;
    DWORD bytes = 0;
};

class DeviceFile : public KObject {
public:
    DeviceFile(int fd, std::string socketPath, bool overlapped, uint32_t token)
        : fd_(fd), socketPath_(std::move(socketPath)), overlapped_(overlapped), token_(token)
    {
    }

    ~DeviceFile() override
    {
        shutDown();
        ::close(fd_);
    }

    void onHandleClosed() override { shutDown(); }

    BOOL ioctl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, LPDWORD bytesReturned,
               LPOVERLAPPED ov);
    BOOL overlappedResult(LPOVERLAPPED ov, LPDWORD bytes, BOOL wait);
    bool hasPending()
    {
        std::lock_guard<std::mutex> g(m_);
        return pendingOv_ != nullptr;
    }

private:
    // Reads frames until the final reply of `seq`; false when the connection broke.
    bool readReply(uint32_t seq, kst::wire::Frame& reply, bool& sawPending, bool stopAtPending);
    // Turns a reply (or a broken connection) into a completion, copying its output.
    Completion finish(bool ok, const kst::wire::Frame& reply, void* out, DWORD outSize);
    DWORD brokenStatus() const { return closing_ ? ERROR_OPERATION_ABORTED : ERROR_DEVICE_NOT_CONNECTED; }
    DWORD bindEvent(uint32_t value);
    void eventLoop(int fd);
    void acquire(std::unique_lock<std::mutex>& lock)
    {
        cv_.wait(lock, [&] { return !busy_; });
        busy_ = true;
    }
    void shutDown();
    // Collects the reply of the pending request and completes it; run by whichever thread
    // claimed it (the waiter in GetOverlappedResult, the closer, or the completion thread).
    void completePending();
    // With m_ held: claims the pending request for the calling thread; false when another
    // thread has it already or nothing is pending.
    bool claimPending()
    {
        if (!pendingOv_ || pendingClaimed_) return false;
        pendingClaimed_ = true;
        return true;
    }

    const int fd_;
    const std::string socketPath_;
    const bool overlapped_;
    const uint32_t token_;

    // Request state: one request at a time per handle.
    std::mutex m_;
    std::condition_variable cv_;
    bool busy_ = false;
    bool broken_ = false;
    bool closing_ = false;
    uint32_t nextSeq_ = 2;  // 1 was the open
    // The overlapped request in flight, if any.
    LPOVERLAPPED pendingOv_ = nullptr;
    uint32_t pendingSeq_ = 0;
    void* pendingOut_ = nullptr;
    DWORD pendingOutSize_ = 0;
    std::shared_ptr<Event> pendingEvent_;
    bool pendingClaimed_ = false;
    // Completes pending requests that nobody waits for, so that their events are signalled;
    // started with the first pending request.
    std::thread completionThread_;
    void completionLoop();

    // Event channel: a second connection that carries the driver's signals.
    std::mutex evLock_;
    int eventFd_ = -1;
    bool evClosing_ = false;
    std::thread eventThread_;
    std::map<uint32_t, std::shared_ptr<Event>> bound_;
};

void DeviceFile::shutDown()
{
    std::thread events;
    {
        std::unique_lock<std::mutex> g(m_);
        closing_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        // A pending request ends now, aborted: completed here unless a thread is collecting it.
        if (claimPending()) {
            g.unlock();
            completePending();
            g.lock();
        }
        cv_.wait(g, [&] { return pendingOv_ == nullptr; });
        cv_.notify_all();  // lets the completion thread see closing_
    }
    if (completionThread_.joinable()) completionThread_.join();
    {
        std::lock_guard<std::mutex> g(evLock_);
        evClosing_ = true;
        if (eventFd_ >= 0) ::shutdown(eventFd_, SHUT_RDWR);
        events = std::move(eventThread_);
    }
    if (events.joinable()) events.join();
    std::lock_guard<std::mutex> g(evLock_);
    if (eventFd_ >= 0) {
        ::close(eventFd_);
        eventFd_ = -1;
    }
    bound_.clear();
}

bool DeviceFile::readReply(uint32_t seq, kst::wire::Frame& reply, bool& sawPending, bool stopAtPending)
{
    for (;;) {
        if (!kst::wire::readFrame(fd_, reply)) return false;
        if (reply.h.seq != seq) continue;  // a late answer to an earlier request
        if (reply.h.type == kst::wire::kReply) return true;
        if (reply.h.type == kst::wire::kPending) {
            sawPending = true;
            if (stopAtPending) return true;
        }
    }
}

Completion DeviceFile::finish(bool ok, const kst::wire::Frame& reply, void* out, DWORD outSize)
{
    Completion c;
    if (!ok) {
        std::lock_guard<std::mutex> g(m_);
        broken_ = true;
        c.status = brokenStatus();
        return c;
    }
    c.status = reply.h.status;
    if (c.status == ERROR_SUCCESS && (reply.h.arg & kst::wire::kReplyBindEvent)) c.status = bindEvent(reply.h.code);
    DWORD n = static_cast<DWORD>(std::min<size_t>(reply.payload.size(), outSize));
    if (n && out) std::memcpy(out, reply.payload.data(), n);
    c.bytes = out ? n : 0;
    return c;
}

DWORD DeviceFile::bindEvent(uint32_t value)
{
    auto event = lookupAs<Event>(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value)));
    if (!event) return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> g(evLock_);
    if (evClosing_) return ERROR_OPERATION_ABORTED;
    bound_[value] = event;
    if (eventFd_ >= 0) return ERROR_SUCCESS;
    int fd = kst::wire::connectDriver(socketPath_);
    if (fd < 0) return ERROR_DEVICE_NOT_CONNECTED;
    if (!kst::wire::writeFrame(fd, kst::wire::makeHeader(kst::wire::kAttachEvents, 0, 0, 0, token_), nullptr, 0)) {
        ::close(fd);
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    eventFd_ = fd;
    try {
        eventThread_ = std::thread([this, fd] { eventLoop(fd); });
    } catch (const std::system_error&) {
        ::shutdown(fd, SHUT_RDWR);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return ERROR_SUCCESS;
}

void DeviceFile::eventLoop(int fd)
{
    kst::wire::Frame f;
    while (kst::wire::readFrame(fd, f)) {
        if (f.h.type == kst::wire::kSignal) {
            std::shared_ptr<Event> event;
            {
                std::lock_guard<std::mutex> g(evLock_);
                auto it = bound_.find(f.h.code);
                if (it != bound_.end()) event = it->second;
            }
            if (event) event->set();
        } else if (f.h.type == kst::wire::kReply && f.h.status != 0) {
            break;  // the driver refused the channel
        }
    }
}

BOOL DeviceFile::ioctl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, LPDWORD bytesReturned,
                       LPOVERLAPPED ov)
{
    const bool async = overlapped_ && ov;
    std::unique_lock<std::mutex> lock(m_);
    acquire(lock);
    if (broken_ || closing_) {
        DWORD status = brokenStatus();
        busy_ = false;
        cv_.notify_all();
        SetLastError(status);
        return FALSE;
    }
    uint32_t seq = nextSeq_++;
    if (nextSeq_ == 0) nextSeq_ = 2;
    if (ov) {
        ov->Internal = ERROR_IO_PENDING;
        ov->InternalHigh = 0;
    }
    lock.unlock();

    if (ov && ov->hEvent) ResetEvent(ov->hEvent);
    std::shared_ptr<Event> ovEvent = ov ? lookupAs<Event>(ov->hEvent) : nullptr;

    kst::wire::Frame reply;
    bool sawPending = false;
    bool ok = kst::wire::writeFrame(fd_, kst::wire::makeHeader(kst::wire::kIoctl, seq, code, 0, outSize), in, inSize) &&
              readReply(seq, reply, sawPending, async);

    if (ok && async && reply.h.type == kst::wire::kPending) {
        // Completes later: a thread collects the reply, fills the caller's buffers and the
        // OVERLAPPED, and signals its event.
        lock.lock();
        if (closing_) {
            // Closed meanwhile: nobody would collect the completion.
            busy_ = false;
            cv_.notify_all();
            ov->Internal = ERROR_OPERATION_ABORTED;
            SetLastError(ERROR_OPERATION_ABORTED);
            return FALSE;
        }
        pendingOv_ = ov;
        pendingSeq_ = seq;
        pendingOut_ = out;
        pendingOutSize_ = outSize;
        pendingEvent_ = ovEvent;
        pendingClaimed_ = false;
        // The completion thread signals the event even if nobody asks for the result; a
        // caller that waits in GetOverlappedResult first collects the reply itself.
        if (!completionThread_.joinable()) {
            try {
                completionThread_ = std::thread([this] { completionLoop(); });
            } catch (const std::system_error&) {
                pendingOv_ = nullptr;
                pendingEvent_.reset();
                busy_ = false;
                broken_ = true;  // the reply can no longer be matched to this request
                cv_.notify_all();
                ov->Internal = ERROR_NOT_ENOUGH_MEMORY;
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return FALSE;
            }
        }
        cv_.notify_all();
        lock.unlock();
        if (bytesReturned) *bytesReturned = 0;
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }

    Completion c = finish(ok, reply, out, outSize);
    {
        std::lock_guard<std::mutex> g(m_);
        if (ov) {
            ov->Internal = c.status;
            ov->InternalHigh = c.bytes;
        }
        busy_ = false;
        cv_.notify_all();
    }
    if (ovEvent) ovEvent->set();
    if (bytesReturned) *bytesReturned = c.bytes;
    SetLastError(c.status);
    return c.status == ERROR_SUCCESS ? TRUE : FALSE;
}

void DeviceFile::completionLoop()
{
    std::unique_lock<std::mutex> g(m_);
    for (;;) {
        cv_.wait(g, [&] { return closing_ || (pendingOv_ && !pendingClaimed_); });
        if (claimPending()) {
            g.unlock();
            completePending();
            g.lock();
        } else if (closing_) {
            return;
        }
    }
}

void DeviceFile::completePending()
{
    uint32_t seq;
    void* out;
    DWORD outSize;
    {
        std::lock_guard<std::mutex> g(m_);
        seq = pendingSeq_;
        out = pendingOut_;
        outSize = pendingOutSize_;
    }
    kst::wire::Frame r;
    bool pend = false;
    bool good = readReply(seq, r, pend, false);
    Completion c = finish(good, r, out, outSize);
    std::lock_guard<std::mutex> g(m_);
    pendingOv_->Internal = c.status;
    pendingOv_->InternalHigh = c.bytes;
    if (pendingEvent_) pendingEvent_->set();  // before a waiter can see the request done
    pendingEvent_.reset();
    pendingOv_ = nullptr;
    pendingClaimed_ = false;
    busy_ = false;
    cv_.notify_all();
}

BOOL DeviceFile::overlappedResult(LPOVERLAPPED ov, LPDWORD bytes, BOOL wait)
{
    std::unique_lock<std::mutex> lock(m_);
    if (pendingOv_ == ov) {
        if (!wait) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        if (claimPending()) {
            lock.unlock();
            completePending();
            lock.lock();
        }
        cv_.wait(lock, [&] { return pendingOv_ != ov; });
    }
    if (ov->Internal == ERROR_IO_PENDING) {
        // Not a request of this handle.
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    if (bytes) *bytes = static_cast<DWORD>(ov->InternalHigh);
    DWORD status = static_cast<DWORD>(ov->Internal);
    SetLastError(status);
    return status == ERROR_SUCCESS ? TRUE : FALSE;
}

HANDLE openDevice(const char* path, DWORD flags)
{
    size_t len = std::strlen(path);
    if (len > kst::wire::kMaxPayload) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    std::string socketPath = kst::wire::driverSocketPath();
    int fd = kst::wire::connectDriver(socketPath);
    if (fd < 0) {
        kst::wire::reportTooLongSocketPath(socketPath);
        // A socket of another user or in a folder others can change: not our driver.
        SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);  // else: no driver installed
        return INVALID_HANDLE_VALUE;
    }
    kst::wire::Frame reply;
    bool ok = kst::wire::writeFrame(fd, kst::wire::makeHeader(kst::wire::kOpen, 1), path, static_cast<uint32_t>(len));
    while (ok) {
        ok = kst::wire::readFrame(fd, reply);
        if (ok && reply.h.seq == 1 && reply.h.type == kst::wire::kReply) break;
    }
    if (!ok || reply.h.status != ERROR_SUCCESS) {
        ::close(fd);
        SetLastError(ok ? reply.h.status : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::shared_ptr<DeviceFile> dev;
    try {
        dev = std::make_shared<DeviceFile>(fd, socketPath, (flags & FILE_FLAG_OVERLAPPED) != 0, reply.h.arg);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = insertHandle(dev);
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;  // dev's destructor closes the connection
    }
    SetLastError(ERROR_SUCCESS);
    return h;
}

}  // namespace
}  // namespace kst::kernel

using namespace kst::kernel;

HANDLE CreateFileA(LPCSTR path, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD flags, HANDLE)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (!isDevicePath(path)) {
        // This layer opens device files only.
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return openDevice(path, flags);
}

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD bytesReturned, LPOVERLAPPED overlapped)
{
    auto dev = lookupAs<DeviceFile>(device);
    if (!dev) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if ((!in && inSize) || (!out && outSize)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (inSize > kst::wire::kMaxPayload) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return dev->ioctl(code, in, inSize, out, outSize, bytesReturned, overlapped);
}

BOOL GetOverlappedResult(HANDLE device, LPOVERLAPPED overlapped, LPDWORD bytes, BOOL wait)
{
    auto dev = lookupAs<DeviceFile>(device);
    if (!dev) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return dev->overlappedResult(overlapped, bytes, wait);
}

BOOL CancelIo(HANDLE device)
{
    auto dev = lookupAs<DeviceFile>(device);
    if (!dev) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The protocol has no cancellation: a request in flight runs to its completion.
    if (dev->hasPending()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return TRUE;
}
