// A Unix socket served by a process of its own, as a stranger's program would serve it: as
// another user (root only), open to everyone (mode 0777), hanging up at once or after the first
// bytes a peer sends (it never answers). Counts the connections it accepted and the bytes they
// sent, and keeps the times of the first connections. Header-only.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace kst::test {

class SocketPeer {
public:
    enum class Mode { hangUpAtOnce, hangUpAfterBytes };

    // Listens at `path` as `uid` (this process's own when it is the effective one). Throws
    // std::runtime_error when the process cannot be made or does not come to listen.
    SocketPeer(const std::string& path, uid_t uid, Mode mode)
    {
        sockaddr_un addr{};
        if (path.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long: " + path);
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        void* page = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) throw std::runtime_error("mmap failed");
        shared_ = new (page) Shared;
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) serve(addr, uid, mode);  // does not return
        for (int i = 0; i < 1000 && shared_->state.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (shared_->state.load() != 1) {
            stop();
            throw std::runtime_error("the socket's process did not come to listen at " + path);
        }
    }
    ~SocketPeer()
    {
        stop();
        ::munmap(shared_, sizeof(Shared));
    }
    SocketPeer(const SocketPeer&) = delete;
    SocketPeer& operator=(const SocketPeer&) = delete;

    long connections() const { return shared_->connections.load(); }
    long bytes() const { return shared_->bytes.load(); }
    // When the first kTimes connections were accepted, in order.
    static constexpr int kTimes = 64;
    std::vector<std::chrono::steady_clock::time_point> acceptTimes() const
    {
        std::vector<std::chrono::steady_clock::time_point> times;
        const long n = std::min<long>(shared_->connections.load(), kTimes);
        for (long i = 0; i < n; ++i) {
            const long long ns = shared_->acceptedNs[i].load();
            if (ns == 0) break;  // counted, its time not stored yet
            times.emplace_back(std::chrono::nanoseconds(ns));
        }
        return times;
    }

    // Ends the serving process (its socket file stays).
    void stop()
    {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    struct Shared {
        std::atomic<int> state{0};  // 1 listening, 2 failed
        std::atomic<long> connections{0};
        std::atomic<long> bytes{0};
        std::atomic<long long> acceptedNs[kTimes] = {};  // steady clock (CLOCK_MONOTONIC)
    };

    // In the child: system calls only, as after a fork of a threaded program.
    [[noreturn]] void serve(const sockaddr_un& addr, uid_t uid, Mode mode)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (uid != ::geteuid() && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) {
            shared_->state = 2;
            ::_exit(1);
        }
        int lfd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ::unlink(addr.sun_path);
        if (lfd < 0 || ::bind(lfd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::chmod(addr.sun_path, 0777) != 0 || ::listen(lfd, 64) != 0) {
            shared_->state = 2;
            ::_exit(1);
        }
        shared_->state = 1;
        constexpr int kMax = 64;
        pollfd fds[kMax + 1];
        int n = 1;
        fds[0] = {lfd, POLLIN, 0};
        for (;;) {
            if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) continue;
            for (int i = n - 1; i >= 1; --i) {
                if (!fds[i].revents) continue;
                char buf[4096];
                ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
                if (got > 0) shared_->bytes += got;
                ::close(fds[i].fd);
                fds[i] = fds[--n];
            }
            if (fds[0].revents & POLLIN) {
                int c = ::accept(lfd, nullptr, nullptr);
                if (c < 0) continue;
                timespec now{};
                ::clock_gettime(CLOCK_MONOTONIC, &now);
                const long i = shared_->connections++;
                if (i < kTimes) shared_->acceptedNs[i] = now.tv_sec * 1000000000LL + now.tv_nsec;
                if (mode == Mode::hangUpAtOnce || n > kMax)
                    ::close(c);
                else
                    fds[n++] = {c, POLLIN, 0};
            }
        }
    }

    Shared* shared_ = nullptr;
    pid_t pid_ = -1;
};

}  // namespace kst::test
