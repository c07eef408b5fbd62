// The cross-process window channel: one Unix socket per process in the user's runtime folder
// ("wnd-<pid>.sock"). Only peers of the same user are served (SO_PEERCRED, both directions);
// every frame is bounded (kst::wire::kMaxPayload). A call runs on the owner's user-interface
// thread and is answered when the window procedure has returned.
#include "internal.h"

#include <kst/wire.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace kst::user {
namespace {

constexpr uint32_t kCall = 1;
constexpr uint32_t kAnswer = 100;

struct Request {
    uint32_t msg;
    uint32_t reserved;
    uint64_t wParam;
    int64_t lParam;
    uint64_t copyData;  // WM_COPYDATA: dwData; the copied bytes follow the request
};
static_assert(sizeof(Request) == 32, "request layout");

std::string socketPath(uint32_t key)
{
    std::string dir = kst::wire::runtimeDir();
    return dir.empty() ? std::string() : dir + "/wnd-" + std::to_string(key) + ".sock";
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

// Reads the answer; on the user-interface thread, sent messages that arrive meanwhile are
// handled, so two processes sending to each other do not block each other.
bool readAnswer(int fd, kst::wire::Frame& f)
{
    if (onUiThread()) {
        for (;;) {
            pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd(), POLLIN, 0}};
            int n = ::poll(p, 2, -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (p[0].revents) break;
            if (p[1].revents) {
                uint64_t v;
                while (::read(wakeFd(), &v, sizeof v) > 0) {
                }
                processSentMessages();
            }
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
        sockaddr_un addr{};
        if (!socketKey(name, "") || path.size() >= sizeof addr.sun_path || !ownSocket(path)) continue;
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) break;
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(d);
}

}  // namespace

void startChannel()
{
    if (g_listen >= 0) return;
    const uint32_t key = static_cast<uint32_t>(::getpid()) & 0x3FFFFFu;
    std::string path = socketPath(key);
    std::string fresh = path + ".new";
    sockaddr_un addr{};
    if (path.empty() || fresh.size() >= sizeof addr.sun_path) return;
    removeStaleSockets(kst::wire::runtimeDir());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, fresh.c_str(), fresh.size() + 1);
    ::unlink(fresh.c_str());
    // Listening under a temporary name first; the rename also replaces a socket left by an
    // earlier process with our id.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::rename(fresh.c_str(), path.c_str()) != 0) {
        ::unlink(fresh.c_str());
        ::close(fd);
        return;
    }
    g_path = path;
    g_listen = fd;
    g_acceptor = std::thread(acceptLoop, fd);
    std::atexit([] { stopChannel(); });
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

bool remoteCall(HWND h, RemoteOp op, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result)
{
    result = 0;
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

    std::string path = socketPath(v >> 10);
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && sameUser(fd) &&
              kst::wire::writeFrame(fd, kst::wire::makeHeader(kCall, 1, static_cast<uint32_t>(op), 0, v),
                                    payload.data(), static_cast<uint32_t>(payload.size()));
    kst::wire::Frame f;
    ok = ok && readAnswer(fd, f) && f.payload.size() == sizeof(int64_t);
    ::close(fd);
    if (!ok) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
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
