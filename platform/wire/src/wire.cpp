/*
 * Implements the socket side of the wire protocol: whole-buffer send and receive loops, frame
 * reading and writing built on them, the per-user runtime folder, and the checks a client makes
 * before it uses a driver socket. readFrame reads the fixed header, checks its magic and length,
 * then reads the payload. writeFrame encodes header and payload into one buffer so that a single
 * send loop carries it. runtimeDir creates and verifies the private folder, driverSocketPath
 * derives the socket path from it, and connectDriver checks the socket's folder chain and then the
 * listening peer's credentials before it hands back the descriptor.
 */
#include <kst/wire.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kst::wire {

bool writeAll(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL makes a closed peer show up as an EPIPE error rather than raising SIGPIPE
        // in the process. After a short send the pointer advances and the rest is sent.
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
        // recv returning 0 means the peer closed the stream. A partly filled buffer then counts as
        // a failure.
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
    // Checked before the resize, so a corrupt length can never make the reader allocate more than
    // kMaxPayload (64 KiB).
    if (frame.h.magic != kMagic || frame.h.length > kMaxPayload) return false;
    frame.payload.resize(frame.h.length);
    // A zero-length payload skips the read. The vector is still resized to empty, so no earlier
    // payload lingers in the frame.
    return frame.h.length == 0 || readAll(fd, frame.payload.data(), frame.h.length);
}

bool writeFrame(int fd, const Header& h, const void* payload, uint32_t length)
{
    // Refused before anything is sent, so the peer never receives a frame it would reject.
    if (length > kMaxPayload) return false;
    std::vector<uint8_t> buf = encode(h, payload, length);
    return writeAll(fd, buf.data(), buf.size());
}

namespace {
// Must be called before anything else changes errno, since the text is taken from its current
// value.
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// "a/b/c" gives "a/b", "/x" gives "/", and a name with no slash gives ".".
std::string parentFolder(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "user nobody (uid 65534)", or "uid 65534" when the user database does not know it.
std::string userName(uid_t uid)
{
    // 16384 bytes of storage for getpwuid_r's strings. When the lookup fails, including when the
    // entry does not fit, the bare uid is shown.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
        return "user " + std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
    return "uid " + std::to_string(uid);
}

bool makePrivateDir(const std::string& dir, std::string* problem)
{
    auto why = [&](const std::string& text) {
        if (problem) *problem = text;
        return false;
    };
    // EEXIST is accepted because an existing folder goes through the same checks below as a new
    // one.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        const std::string what = "cannot create the runtime folder " + dir;
        if (errno == ENOENT) return why(what + ": " + parentFolder(dir) + " does not exist");
        if (errno == ENOTDIR) return why(what + ": " + parentFolder(dir) + " is not a folder");
        return why(errnoText(what));
    }
    struct stat st {};
    // lstat, not stat, so a symbolic link at the path is seen and refused rather than followed.
    if (::lstat(dir.c_str(), &st) != 0) return why(errnoText("cannot check the runtime folder " + dir));
    // Another user's folder, a link or a folder others can enter is not ours to use.
    if (S_ISLNK(st.st_mode)) return why("the runtime folder " + dir + " is a symbolic link, not a folder");
    if (!S_ISDIR(st.st_mode)) return why("the runtime folder " + dir + " is not a folder");
    if (st.st_uid != ::getuid())
        return why("the runtime folder " + dir + " belongs to " + userName(st.st_uid) +
                   ", not to this user; remove it or set XDG_RUNTIME_DIR to a folder of yours");
    // A folder of ours with group or other bits set (0755 & 077 = 055) is tightened to 0700 rather
    // than refused.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return why(errnoText("cannot make the runtime folder " + dir + " private"));
    return true;
}
}  // namespace

std::string runtimeDir() { return runtimeDir(nullptr); }

std::string runtimeDir(std::string* problem)
{
    std::string dir;
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    // An empty XDG_RUNTIME_DIR counts as unset.
    if (xdg && *xdg)
        dir = std::string(xdg) + "/kestrun";
    else
        dir = "/tmp/kestrun-" + std::to_string(::getuid());
    // Empty on failure. Only makePrivateDir fills problem here.
    return makePrivateDir(dir, problem) ? dir : std::string();
}

std::string usableRuntimeDir(std::string* problem)
{
    std::string dir = runtimeDir(problem);
    if (dir.empty()) return dir;
    // Its sockets (the window channel's, the driver's) are safe only where nobody else can
    // rename them away.
    if (!checkSocketFolder(dir, problem)) return std::string();
    // A nameless file with one byte in it: what every named object needs.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // O_TMPFILE makes an unnamed file that disappears on close. File systems without it report
    // EOPNOTSUPP, and kernels without the flag can fail the open with EISDIR; in both cases the
    // write test is skipped.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) return dir;  // no such files here
    const char byte = 0;
    // Writing one byte must allocate space, so a full file system fails here.
    if (fd < 0 || ::pwrite(fd, &byte, 1, 0) != 1) {
        std::string text = errnoText("cannot write in the runtime folder " + dir);
        // The errno text was already captured, so close cannot change the message.
        if (fd >= 0) ::close(fd);
        if (problem) *problem = text;
        return std::string();
    }
    ::close(fd);
    return dir;
}

std::string driverSocketPath()
{
    const char* env = std::getenv("KESTRUN_DRIVER_SOCKET");
    // An explicit socket path bypasses the runtime folder, which is then neither created nor
    // checked here.
    if (env && *env) return env;
    std::string dir = runtimeDir();
    // Empty when the runtime folder is unusable. connectDriver turns an empty path into
    // ENAMETOOLONG.
    return dir.empty() ? std::string() : dir + "/driver.sock";
}

// Ties kMaxSocketPath to the platform's sun_path, which includes the terminating zero.
static_assert(kMaxSocketPath + 1 == sizeof(sockaddr_un::sun_path), "socket address size");

bool socketPathFits(const std::string& path) { return path.size() <= kMaxSocketPath; }

void reportTooLongSocketPath(const std::string& path)
{
    static std::atomic<bool> reported{false};
    // exchange lets only the first caller across all threads print. A path that fits does not use
    // up the one report.
    if (socketPathFits(path) || reported.exchange(true)) return;
    // program_invocation_short_name is the GNU name of the running program, without its folders.
    std::fprintf(stderr,
                 "%s: the driver socket path %s is too long (%zu bytes, a socket path holds at most %zu); "
                 "running without the driver\n",
                 program_invocation_short_name, path.c_str(), path.size(), kMaxSocketPath);
}

bool checkSocketFolder(const std::string& folder, std::string* error)
{
    // A relative folder is made absolute against the current directory, so every prefix from the
    // root down can be checked.
    std::string abs = folder;
    if (abs.empty() || abs[0] != '/') {
        char* cwd = ::getcwd(nullptr, 0);
        if (!cwd) {
            int e = errno;
            if (error) *error = errnoText("cannot resolve " + folder);
            errno = e;
            return false;
        }
        abs = std::string(cwd) + "/" + folder;
        std::free(cwd);
    }
    std::set<std::string> checked;
    // Walks the written prefixes one after another. For "/a/b", end goes 2 then npos, giving the
    // prefixes "/a" and "/a/b".
    for (size_t end = 0; end != std::string::npos;) {
        end = abs.find('/', end + 1);
        std::string prefix = end == std::string::npos ? abs : abs.substr(0, end);
        // Each written prefix is resolved. The resolved folder and all its ancestors up to "/" are
        // then checked, so a link anywhere on the way cannot lead to an unchecked folder.
        char* real = ::realpath(prefix.empty() ? "/" : prefix.c_str(), nullptr);
        if (!real) {
            int e = errno;
            if (error) *error = errnoText("cannot resolve " + prefix);
            errno = e;
            return false;
        }
        for (std::string at = real;; at = parentFolder(at)) {
            // checked skips folders already judged through an earlier prefix, so a shared ancestor
            // such as "/" is examined once.
            if (checked.insert(at).second) {
                struct stat st {};
                if (::stat(at.c_str(), &st) != 0) {
                    // errno is saved around free, which may change it, so the caller sees the
                    // errno of the failed stat.
                    int e = errno;
                    std::free(real);
                    errno = e;
                    if (error) *error = errnoText("cannot check " + at);
                    errno = e;
                    return false;
                }
                // Ownership is judged against the effective uid. Folders owned by root count as
                // ours.
                const bool ours = st.st_uid == ::geteuid() || st.st_uid == 0;
                const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
                // For example, /tmp at mode 1777 passes because of its sticky bit, while a folder
                // of ours at 0775 without the sticky bit is refused.
                if (!ours || (othersWrite && !(st.st_mode & S_ISVTX))) {
                    std::free(real);
                    char mode[8];
                    // Only the permission and special bits are shown, as four octal digits such as
                    // "1777".
                    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
                    if (error)
                        *error = "refusing a socket in " + folder + ": other users can change " + at + " (owner " +
                                 std::to_string(st.st_uid) + ", mode " + mode + "); use a folder only you can write to";
                    errno = EACCES;
                    return false;
                }
            }
            if (at == "/") break;
        }
        std::free(real);
    }
    return true;
}

// The socket path may be empty or too long; the overload below reports both as ENAMETOOLONG.
int connectDriver() { return connectDriver(driverSocketPath()); }

int connectDriver(const std::string& path, std::string* refusal)
{
    sockaddr_un addr{};
    // Checked before the memcpy below, which copies size + 1 bytes into sun_path.
    if (path.empty() || !socketPathFits(path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::string why;
    // Only the folders holding the socket are checked here. The socket itself is judged through
    // the peer credentials below.
    if (!checkSocketFolder(parentFolder(path), &why)) {
        int e = errno;
        // refusal is filled only for a policy refusal (EACCES), not when a folder merely cannot be
        // resolved.
        if (refusal && e == EACCES) *refusal = why;
        errno = e;
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // connect fails, for example with ENOENT or ECONNREFUSED, when no driver listens there. errno
    // is kept across close for the caller.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    // The credentials the listening peer had when it called listen().
    ucred cred{};
    socklen_t len = sizeof cred;
    // When the peer cannot be identified, the socket is refused with EACCES rather than used.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        int e = errno;
        ::close(fd);
        if (refusal) *refusal = "cannot tell who serves " + path + ": " + std::strerror(e);
        errno = EACCES;
        return -1;
    }
    // The peer must run as this effective user or as root.
    if (cred.uid != ::geteuid() && cred.uid != 0) {
        ::close(fd);
        if (refusal) *refusal = "refusing " + path + ": it is served by " + userName(cred.uid) + ", not by this user";
        errno = EACCES;
        return -1;
    }
    return fd;
}

}  // namespace kst::wire
