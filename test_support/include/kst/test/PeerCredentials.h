// The credentials the kernel reports for a Unix socket's peer (SO_PEERCRED), given by the test:
// while a ScopedPeerUid lives, getsockopt reports its uid for every peer this process asks
// about, so that a check of a peer's owner runs as any user, not only as root. Defines
// getsockopt for the whole program: include it in one source file of a test program only.
#pragma once

#include <atomic>
#include <cerrno>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace kst::test {

inline std::atomic<long long> reportedPeerUid{-1};  // -1: the kernel's answer

class ScopedPeerUid {
public:
    explicit ScopedPeerUid(uid_t uid) { reportedPeerUid = uid; }
    ~ScopedPeerUid() { reportedPeerUid = -1; }
    ScopedPeerUid(const ScopedPeerUid&) = delete;
    ScopedPeerUid& operator=(const ScopedPeerUid&) = delete;
};

}  // namespace kst::test

extern "C" int getsockopt(int fd, int level, int name, void* __restrict value, socklen_t* __restrict length) noexcept
{
    using Real = int (*)(int, int, int, void*, socklen_t*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getsockopt"));
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    const int result = real(fd, level, name, value, length);
    const long long uid = kst::test::reportedPeerUid;
    if (result == 0 && uid >= 0 && level == SOL_SOCKET && name == SO_PEERCRED && *length >= sizeof(ucred))
        static_cast<ucred*>(value)->uid = static_cast<uid_t>(uid);
    return result;
}
