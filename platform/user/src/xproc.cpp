// The cross-process window channel: one Unix socket per process in the user's runtime folder
// ("wnd-<pid>.sock"). Only peers of the same user are served (SO_PEERCRED, both directions);
// every frame is bounded (kst::wire::kMaxPayload). A call runs on the owner's user-interface
// thread and is answered when the window procedure has returned. A runtime folder whose path
// leaves no room in a socket address is reached through a descriptor of it (/proc/self/fd/N).
#include "internal.h"

#include <kst/wire.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace kst::user {
namespace {

constexpr uint32_t kCall = 1;
constexpr uint32_t kAnswer = 100;
// How long a call other than a sent message waits for the peer's answer.
constexpr int kPeerAnswerMs = 5000;

struct Request {
    uint32_t msg;
    uint32_t reserved;
    uint64_t wParam;
    int64_t lParam;
    uint64_t copyData;  // WM_COPYDATA: dwData; the copied bytes follow the request
};
static_assert(sizeof(Request) == 32, "request layout");

std::string socketName(uint32_t key) { return "wnd-" + std::to_string(key) + ".sock"; }

// The address of `name` in the folder `dir`: the path itself when it fits, else the path through
// a descriptor of the folder, which the caller keeps open (dirFd) until bind or connect is done.
bool socketAddress(const std::string& dir, const std::string& name, sockaddr_un& addr, int& dirFd)
{
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    dirFd = -1;
    std::string path = dir + "/" + name;
    if (!kst::wire::socketPathFits(path)) {
        dirFd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) return false;
        path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
        if (!kst::wire::socketPathFits(path)) {
            ::close(dirFd);
            dirFd = -1;
            errno = ENAMETOOLONG;
            return false;
        }
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// connect() to `name` in the runtime folder; false with errno set.
bool connectTo(int fd, const std::string& dir, const std::string& name)
{
    sockaddr_un addr;
    int dirFd;
    if (!socketAddress(dir, name, addr, dirFd)) return false;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    int e = errno;
    if (dirFd >= 0) ::close(dirFd);
    errno = e;
    return ok;
}

bool sameUser(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

std::atomic<int> g_listen{-1};
std::string g_path;
std::thread g_acceptor;

HWND toHwnd(uint32_t v) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(v)); }

LRESULT execute(RemoteOp op, HWND h, const Request& rq, const std::vector<uint8_t>& data)
{
    switch (op) {
    case RemoteOp::Post: return PostMessageA(h, rq.msg, static_cast<WPARAM>(rq.wParam), static_cast<LPARAM>(rq.lParam));
    case RemoteOp::Send:
        return runOnUiThread([&]() -> LRESULT {
            if (!isOwnWindow(h)) return 0;
            if (rq.msg == WM_COPYDATA) {
                std::vector<uint8_t> copy(data.begin() + sizeof(Request), data.end());
                COPYDATASTRUCT cds{static_cast<ULONG_PTR>(rq.copyData), static_cast<DWORD>(copy.size()),
                                   copy.empty() ? nullptr : copy.data()};
                return SendMessageA(h, WM_COPYDATA, static_cast<WPARAM>(rq.wParam), reinterpret_cast<LPARAM>(&cds));
            }
            return SendMessageA(h, rq.msg, static_cast<WPARAM>(rq.wParam), static_cast<LPARAM>(rq.lParam));
        });
    case RemoteOp::Show: return runOnUiThread([&]() -> LRESULT { return ShowWindow(h, static_cast<int>(rq.msg)); });
    case RemoteOp::Foreground: return runOnUiThread([&]() -> LRESULT { return SetForegroundWindow(h); });
    case RemoteOp::LastPopup:
        return runOnUiThread([&]() -> LRESULT { return static_cast<LRESULT>(handleValue(GetLastActivePopup(h))); });
    case RemoteOp::IsWindow: return runOnUiThread([&]() -> LRESULT { return IsWindow(h); });
    case RemoteOp::IsVisible: return runOnUiThread([&]() -> LRESULT { return IsWindowVisible(h); });
    case RemoteOp::IsIconic: return runOnUiThread([&]() -> LRESULT { return IsIconic(h); });
    }
    return 0;
}

void serve(int fd)
{
    kst::wire::Frame f;
    while (kst::wire::readFrame(fd, f)) {
        uint32_t status = 0;
        int64_t result = 0;
        HWND h = toHwnd(f.h.arg);
        if (f.h.type != kCall || f.payload.size() < sizeof(Request) || !isLocalHandle(h) || f.h.code < 1 ||
            f.h.code > 8) {
            status = ERROR_INVALID_PARAMETER;
        } else if (!isOwnWindow(h)) {
            status = ERROR_INVALID_WINDOW_HANDLE;
        } else {
            Request rq;
            std::memcpy(&rq, f.payload.data(), sizeof rq);
            try {
                result = execute(static_cast<RemoteOp>(f.h.code), h, rq, f.payload);
            } catch (...) {
                status = ERROR_GEN_FAILURE;
            }
        }
        if (!kst::wire::writeFrame(fd, kst::wire::makeHeader(kAnswer, f.h.seq, 0, status), &result, sizeof result))
            break;
    }
    ::close(fd);
}

void acceptLoop(int lfd)
{
    for (;;) {
        int fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // the listening socket was shut down
        }
        if (!sameUser(fd)) {
            ::close(fd);
            continue;
        }
        std::thread(serve, fd).detach();
    }
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline for poll(): -1 without one, 0 once it has passed.
int msLeft(const Clock::time_point* deadline)
{
    if (!deadline) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Reads the answer, until the deadline if there is one (false with `timedOut` set after it); on
// the user-interface thread, sent messages that arrive meanwhile are handled, so two processes
// sending to each other do not block each other.
bool readAnswer(int fd, kst::wire::Frame& f, const Clock::time_point* deadline, bool& timedOut)
{
    timedOut = false;
    const bool ui = onUiThread();
    while (ui || deadline) {
        pollfd p[2] = {{fd, POLLIN, 0}, {ui ? wakeFd() : -1, POLLIN, 0}};
        int n = ::poll(p, 2, msLeft(deadline));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            if (msLeft(deadline) > 0) continue;
            timedOut = true;
            return false;
        }
        if (p[0].revents) break;
        if (ui && p[1].revents) {
            uint64_t v;
            while (::read(wakeFd(), &v, sizeof v) > 0) {
            }
            processSentMessages();
        }
    }
    return kst::wire::readFrame(fd, f) && f.h.type == kAnswer;
}

// The key of a "wnd-<key>.sock" name (with suffix ".new": a socket not listening yet), else 0.
uint32_t socketKey(const std::string& name, const char* suffix)
{
    const std::string prefix = "wnd-", end = std::string(".sock") + suffix;
    if (name.size() <= prefix.size() + end.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - end.size(), end.size(), end) != 0)
        return 0;
    std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - end.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return static_cast<uint32_t>(std::stoul(digits));
}

bool ownSocket(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
}

// Sockets left by processes that ended without closing theirs (killed): nobody listens on them
// any more. A connection attempt decides, not the process id, which may be in use again. A
// socket gets its name only once it listens, so one of a process still starting is never
// taken for stale; its temporary name is removed only when its process is gone.
void removeStaleSockets(const std::string& dir)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name, path = dir + "/" + name;
        if (uint32_t key = socketKey(name, ".new")) {
            if (::kill(static_cast<pid_t>(key), 0) != 0 && errno == ESRCH && ownSocket(path)) ::unlink(path.c_str());
            continue;
        }
        if (!socketKey(name, "") || !ownSocket(path)) continue;
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) break;
        if (!connectTo(fd, dir, name) && errno == ECONNREFUSED) ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(d);
}

}  // namespace

bool startChannel(std::string* problem)
{
    if (g_listen >= 0) return true;
    const uint32_t key = static_cast<uint32_t>(::getpid()) & 0x3FFFFFu;
    std::string dir = kst::wire::runtimeDir(problem);
    if (dir.empty()) return false;
    const std::string name = socketName(key), path = dir + "/" + name, fresh = path + ".new";
    removeStaleSockets(dir);
    sockaddr_un addr;
    int dirFd = -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = fd >= 0 && socketAddress(dir, name + ".new", addr, dirFd);
    if (ok) {
        ::unlink(fresh.c_str());
        // Listening under a temporary name first; the rename also replaces a socket left by an
        // earlier process with our id.
        ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 16) == 0 &&
             ::rename(fresh.c_str(), path.c_str()) == 0;
    }
    if (!ok) {
        if (problem) *problem = "cannot listen for other processes at " + path + ": " + std::strerror(errno);
        ::unlink(fresh.c_str());
        if (fd >= 0) ::close(fd);
        if (dirFd >= 0) ::close(dirFd);
        return false;
    }
    if (dirFd >= 0) ::close(dirFd);
    g_path = path;
    g_listen = fd;
    g_acceptor = std::thread(acceptLoop, fd);
    std::atexit([] { stopChannel(); });
    return true;
}

void stopChannel()
{
    int fd = g_listen.exchange(-1);
    if (fd < 0) return;
    ::shutdown(fd, SHUT_RDWR);
    if (g_acceptor.joinable()) g_acceptor.join();
    ::close(fd);
    ::unlink(g_path.c_str());
}

bool remoteCall(HWND h, RemoteOp op, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, int timeoutMs)
{
    result = 0;
    // Only a sent message may keep the caller as long as the window procedure takes.
    if (timeoutMs < 0 && op != RemoteOp::Send) timeoutMs = kPeerAnswerMs;
    uint32_t v = handleValue(h);
    if (!v) return false;
    std::vector<uint8_t> payload(sizeof(Request));
    Request rq{msg, 0, static_cast<uint64_t>(wp), static_cast<int64_t>(lp), 0};
    if (op == RemoteOp::Send && msg == WM_COPYDATA) {
        auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        if (cds && cds->cbData > kst::wire::kMaxPayload - sizeof(Request)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        if (cds) {
            rq.copyData = cds->dwData;
            if (cds->cbData && cds->lpData) {
                const auto* p = static_cast<const uint8_t*>(cds->lpData);
                payload.insert(payload.end(), p, p + cds->cbData);
            }
        }
        rq.lParam = 0;
    }
    std::memcpy(payload.data(), &rq, sizeof rq);

    std::string dir = kst::wire::runtimeDir();
    if (dir.empty()) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (timeoutMs >= 0) {
        // Bounds connect (a full backlog), the writes and the answer's bytes.
        const int ms = std::max(timeoutMs, 1);  // a zero time limit would be none
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    errno = 0;
    bool ok = connectTo(fd, dir, socketName(v >> 10)) && sameUser(fd) &&
              kst::wire::writeFrame(fd, kst::wire::makeHeader(kCall, 1, static_cast<uint32_t>(op), 0, v),
                                    payload.data(), static_cast<uint32_t>(payload.size()));
    bool timedOut = false;
    kst::wire::Frame f;
    if (ok) {
        errno = 0;
        ok = readAnswer(fd, f, timeoutMs >= 0 ? &deadline : nullptr, timedOut) && f.payload.size() == sizeof(int64_t);
    }
    // The socket's own time limits end a connect, a write or a read with EAGAIN.
    timedOut = timedOut || (!ok && errno == EAGAIN);
    ::close(fd);
    if (!ok) {
        SetLastError(timedOut ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (f.h.status != 0) {
        SetLastError(f.h.status);
        return false;
    }
    int64_t r;
    std::memcpy(&r, f.payload.data(), sizeof r);
    result = static_cast<LRESULT>(r);
    return true;
}

}  // namespace kst::user
