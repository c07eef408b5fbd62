#include <kst/wire.h>

#include <cerrno>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kst::wire {

bool writeAll(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, void* data, size_t size)
{
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::recv(fd, p, size, 0);
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool readFrame(int fd, Frame& frame)
{
    if (!readAll(fd, &frame.h, sizeof frame.h)) return false;
    if (frame.h.magic != kMagic || frame.h.length > kMaxPayload) return false;
    frame.payload.resize(frame.h.length);
    return frame.h.length == 0 || readAll(fd, frame.payload.data(), frame.h.length);
}

bool writeFrame(int fd, const Header& h, const void* payload, uint32_t length)
{
    if (length > kMaxPayload) return false;
    std::vector<uint8_t> buf = encode(h, payload, length);
    return writeAll(fd, buf.data(), buf.size());
}

namespace {
bool makePrivateDir(const std::string& dir)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    // Another user's folder, a link or a folder others can enter is not ours to use.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
    return true;
}
}  // namespace

std::string runtimeDir()
{
    std::string dir;
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg)
        dir = std::string(xdg) + "/kestrun";
    else
        dir = "/tmp/kestrun-" + std::to_string(::getuid());
    return makePrivateDir(dir) ? dir : std::string();
}

std::string driverSocketPath()
{
    const char* env = std::getenv("KESTRUN_DRIVER_SOCKET");
    if (env && *env) return env;
    std::string dir = runtimeDir();
    return dir.empty() ? std::string() : dir + "/driver.sock";
}

int connectDriver() { return connectDriver(driverSocketPath()); }

int connectDriver(const std::string& path)
{
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

}  // namespace kst::wire
