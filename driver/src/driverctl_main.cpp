// kestrun-driverctl: tells a running kestrun-driverd what to do and shows its state.
#include <kst/driver/Control.h>
#include <kst/wire.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Prints the message as one line on stderr and returns 2, the exit status every command-line error
// gives. The tests check that such output has exactly one newline.
int usage(const std::string& message)
{
    std::fprintf(stderr, "kestrun-driverctl: %s (see --help)\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string socketPath;
    std::vector<std::string> words;
    int i = 1;
    // i outlives this loop. Options are read up to the first word that is not one, and every
    // remaining argument after it belongs to the command, even one that begins with "--".
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf("usage: kestrun-driverctl [--socket PATH] COMMAND [ARGS]\n%s\n", kst::driver::controlUsage());
            return 0;
        }
        if (a == "--socket") {
            // An empty path counts as missing, just like a missing value.
            if (i + 1 >= argc || !*argv[i + 1]) return usage("--socket needs a path");
            socketPath = argv[++i];
            continue;
        }
        // Only a word starting with a double dash is rejected here. A single-dash word such as
        // "-x" ends option parsing and goes to the command parser.
        if (a.size() > 1 && a[0] == '-' && a[1] == '-') return usage("unknown option '" + a + "'");
        break;
    }
    for (; i < argc; ++i) words.emplace_back(argv[i]);
    kst::driver::ControlCommand cmd;
    std::string error;
    // The command is parsed before any socket work, so a bad command exits with 2 even when no
    // daemon is running.
    if (!kst::driver::parseControl(words, cmd, error)) return usage(error);

    // An explicit --socket wins. Otherwise the path comes from the wire library, and it is empty
    // when no runtime folder is available.
    if (socketPath.empty()) socketPath = kst::wire::driverSocketPath();
    if (socketPath.empty()) {
        std::string problem;
        // Called again only to get the explanation of why no folder is available.
        kst::wire::runtimeDir(&problem);
        std::fprintf(stderr, "kestrun-driverctl: no runtime folder for the driver socket: %s; use --socket PATH\n",
                     problem.c_str());
        return 1;
    }
    // A path too long for a socket address is reported before connecting, with both its size and
    // the limit.
    if (!kst::wire::socketPathFits(socketPath)) {
        std::fprintf(stderr,
                     "kestrun-driverctl: the driver socket path %s is too long (%zu bytes, a socket path holds at most "
                     "%zu); use a shorter XDG_RUNTIME_DIR or KESTRUN_DRIVER_SOCKET, or --socket PATH\n",
                     socketPath.c_str(), socketPath.size(), kst::wire::kMaxSocketPath);
        return 1;
    }
    std::string refusal;
    int fd = kst::wire::connectDriver(socketPath, &refusal);
    // A non-empty refusal means connectDriver declined the socket itself, so errno plays no part
    // in this message.
    if (fd < 0 && !refusal.empty()) {
        std::fprintf(stderr, "kestrun-driverctl: %s\n", refusal.c_str());
        return 1;
    }
    if (fd < 0) {
        // errno is saved before strerror and fprintf have a chance to change it.
        const int e = errno;
        // A missing socket file or a socket nobody listens on both mean no daemon is running. Only
        // these two errors advise starting one.
        if (e == ENOENT || e == ECONNREFUSED)
            std::fprintf(stderr, "kestrun-driverctl: no driver daemon at %s (%s); start kestrun-driverd first\n",
                         socketPath.c_str(), std::strerror(e));
        else
            std::fprintf(stderr, "kestrun-driverctl: cannot connect to %s: %s\n", socketPath.c_str(), std::strerror(e));
        return 1;
    }
    std::string line = kst::driver::joinCommandLine(words);
    // Checked before the size is narrowed to 32 bits for writeFrame.
    if (line.size() > kst::wire::kMaxPayload) return usage("command line too long");
    // Sequence number 1 is the only one the reply loop below accepts.
    if (!kst::wire::writeFrame(fd, kst::wire::makeHeader(kst::wire::kControl, 1), line.data(),
                               static_cast<uint32_t>(line.size()))) {
        std::fprintf(stderr, "kestrun-driverctl: cannot send to %s: %s\n", socketPath.c_str(), std::strerror(errno));
        ::close(fd);
        return 1;
    }
    std::string text;
    uint32_t status = 0;
    for (;;) {
        kst::wire::Frame f;
        if (!kst::wire::readFrame(fd, f)) {
            std::fprintf(stderr, "kestrun-driverctl: the driver closed the connection without an answer\n");
            ::close(fd);
            return 1;
        }
        // Frames of another type or sequence are skipped, not treated as errors.
        if (f.h.type != kst::wire::kReply || f.h.seq != 1) continue;
        status = f.h.status;
        text.append(f.payload.begin(), f.payload.end());
        // While a reply has kControlMore set in arg, more frames follow. Their payloads are
        // concatenated, and the status kept is the last frame's.
        if (!(f.h.arg & kst::driver::kControlMore)) break;
    }
    ::close(fd);
    if (status != 0) {
        // On a non-zero status the daemon's text goes to stderr, or "refused" when it sent none.
        // Nothing reaches stdout and the exit status is 1.
        std::fprintf(stderr, "kestrun-driverctl: %s\n", text.empty() ? "refused" : text.c_str());
        return 1;
    }
    // fwrite copies the answer byte for byte, with no format interpretation.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
