// A stranger's socket for the desktop tests: serves PATH until it is ended, as UID when given
// (root only), hanging up at once ("hangup") or after the first bytes a peer sends ("listen"),
// and keeps "CONNECTIONS BYTES" in the file COUNTS, written anew as they change.
// Usage: kst_cp_socket_peer PATH COUNTS hangup|listen [UID]
#include <kst/test/SocketPeer.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {
volatile std::sig_atomic_t g_stop = 0;

bool writeCounts(const std::string& path, long connections, long bytes)
{
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "%ld %ld\n", connections, bytes);
    return std::fclose(f) == 0 && std::rename(tmp.c_str(), path.c_str()) == 0;
}
}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 3 ? argv[3] : "";
    if ((argc != 4 && argc != 5) || (mode != "hangup" && mode != "listen")) {
        std::fprintf(stderr, "usage: %s PATH COUNTS hangup|listen [UID]\n", argv[0]);
        return 2;
    }
    const uid_t uid = argc == 5 ? static_cast<uid_t>(std::strtoul(argv[4], nullptr, 10)) : ::geteuid();
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    try {
        kst::test::SocketPeer peer(argv[1], uid,
                                   mode == "hangup" ? kst::test::SocketPeer::Mode::hangUpAtOnce
                                                    : kst::test::SocketPeer::Mode::hangUpAfterBytes);
        long connections = -1, bytes = -1;
        while (!g_stop) {
            if (peer.connections() != connections || peer.bytes() != bytes) {
                connections = peer.connections();
                bytes = peer.bytes();
                if (!writeCounts(argv[2], connections, bytes)) {
                    std::perror(argv[2]);
                    return 1;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
