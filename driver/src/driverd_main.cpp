// kestrun-driverd: the kernel-mode driver stand-in with its simulated units, in the foreground
// until SIGINT or SIGTERM.
#include <kst/driver/Server.h>
#include <kst/wire.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// A null message prints only the usage line. The status is 2 either way.
int usage(const char* message)
{
    if (message) std::fprintf(stderr, "kestrun-driverd: %s\n", message);
    std::fprintf(stderr, "usage: kestrun-driverd [--socket PATH] [--units N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string socketPath;
    int units = 1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf("usage: kestrun-driverd [--socket PATH] [--units N]\n"
                        "  --socket PATH  listen there (default: $KESTRUN_DRIVER_SOCKET, else the runtime folder)\n"
                        "  --units N      simulated units at start, 0 to %zu (default 1)\n",
                        kst::driver::kMaxUnits);
            return 0;
        }
        if (a == "--socket" || a == "--units") {
            // An option that takes a value cannot be the last argument.
            if (i + 1 >= argc) return usage((a + " needs a value").c_str());
            std::string v = argv[++i];
            if (a == "--socket") {
                if (v.empty()) return usage("--socket needs a path");
                socketPath = v;
            } else {
                char* end = nullptr;
                errno = 0;
                // strtol must consume the whole string. An empty value, trailing characters,
                // overflow (errno set), a negative number or one above kMaxUnits all lead to
                // status 2.
                long n = std::strtol(v.c_str(), &end, 10);
                if (v.empty() || *end || errno || n < 0 || n > static_cast<long>(kst::driver::kMaxUnits))
                    return usage(
                        ("--units: expected a number from 0 to " + std::to_string(kst::driver::kMaxUnits)).c_str());
                units = static_cast<int>(n);
            }
            continue;
        }
        // No positional arguments are accepted.
        return usage(("unknown argument '" + a + "'").c_str());
    }
    if (socketPath.empty()) socketPath = kst::wire::driverSocketPath();
    if (socketPath.empty()) {
        std::fprintf(stderr, "kestrun-driverd: no private runtime folder for the socket; use --socket PATH\n");
        return 1;
    }

    // Signals arrive through a descriptor; block them before any thread starts.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // SIGPIPE is blocked too, so a write to a peer that hung up fails with an error instead of
    // ending the process.
    sigaddset(&set, SIGPIPE);
    // The mask must be set before the server starts its threads, because threads inherit it. A
    // thread created with these signals unblocked could take their default action instead.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return 1;
    // SIGPIPE is removed from the set before signalfd, so only SIGINT and SIGTERM are read from
    // the descriptor. SIGPIPE itself stays blocked.
    sigdelset(&set, SIGPIPE);
    int sfd = signalfd(-1, &set, SFD_CLOEXEC);
    if (sfd < 0) {
        std::fprintf(stderr, "kestrun-driverd: signalfd: %s\n", std::strerror(errno));
        return 1;
    }

    kst::driver::Server::Options options;
    options.units = units;
    kst::driver::Server server(socketPath, options);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "kestrun-driverd: %s\n", error.c_str());
        return 1;
    }
    std::printf("kestrun-driverd: listening on %s with %d unit%s\n", socketPath.c_str(), units, units == 1 ? "" : "s");
    // When a test starts the daemon, stdout is a pipe and fully buffered. Flushing delivers the
    // line to a parent waiting for it.
    std::fflush(stdout);

    signalfd_siginfo info{};
    for (;;) {
        ssize_t n = ::read(sfd, &info, sizeof info);
        // A complete siginfo record means SIGINT or SIGTERM arrived. EINTR retries. Any other
        // result, error or short read, also ends the wait, so the loop cannot spin.
        if (n == static_cast<ssize_t>(sizeof info)) break;
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    // The tests expect the socket file to be gone after a signal and this stop.
    server.stop();
    ::close(sfd);
    return 0;
}
