// kst_x_cut: an X display in front of the X server of $DISPLAY that cuts a client's connection at
// a fixed point of the X protocol, so that a test can lose the display at the same step of a
// program's start every time, however fast or loaded the machine is.
//
//   kst_x_cut --cut-at-opcode OPCODE [--stop-reading]
//
// Serves display :N (the abstract socket "/tmp/.X11-unix/XN", the first free N from 600) and
// prints N on the first line of its output. Each client's bytes go through unchanged, its
// connection set-up and its requests as it sends them, until the client sends the first request
// with that major opcode (1 is CreateWindow): that request is not passed on, both connections
// are closed, and "cut at request K" (K counted from 1) is printed. With --stop-reading only the
// reading side of the client's connection is shut down there: the client's next write fails
// (EPIPE) while its reads see no end, as when the server goes between a client's poll and its
// write. Ends on SIGTERM or SIGINT.
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFirstDisplay = 600;
constexpr int kLastDisplay = 999;

bool writeAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The X server of $DISPLAY (":N" or ":N.S"), through its socket in /tmp/.X11-unix.
int connectServer()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || display[0] != ':') return -1;
    const int number = std::atoi(display + 1);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/.X11-unix/X%d", number);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Finds where the client's stream is to be cut: the connection set-up first, then requests. A
// header is held back until it is whole, so the cut request never reaches the server in part.
class RequestReader {
public:
    explicit RequestReader(int opcode) : opcode_(opcode) {}

    // Takes the next bytes and appends what may go on to the server to `out`; true once the
    // cut request has begun (nothing of it or after it is appended).
    bool take(const uint8_t* data, size_t size, std::vector<uint8_t>& out)
    {
        for (size_t i = 0; i < size; ++i) {
            if (skip_ > 0) {
                --skip_;
                out.push_back(data[i]);
                continue;
            }
            header_.push_back(data[i]);
            if (!setupDone_) {
                if (header_.size() == 12) {
                    bigEndian_ = header_[0] == 'B';
                    skip_ = pad(u16(6)) + pad(u16(8));
                    setupDone_ = true;
                    flushHeader(out);
                }
                continue;
            }
            if (header_.size() == 4) {
                ++requests_;
                if (header_[0] == opcode_) return true;
                const size_t units = u16(2);
                if (units != 0) {
                    skip_ = units * 4 - 4;
                    flushHeader(out);
                }
            } else if (header_.size() == 8) {
                // BIG-REQUESTS: a length of 0 is followed by the 32-bit length.
                skip_ = u32(4) * 4 - 8;
                flushHeader(out);
            }
        }
        return false;
    }

    unsigned requests() const { return requests_; }

private:
    void flushHeader(std::vector<uint8_t>& out)
    {
        out.insert(out.end(), header_.begin(), header_.end());
        header_.clear();
    }
    static size_t pad(size_t n) { return (n + 3) & ~size_t(3); }
    size_t u16(size_t at) const
    {
        return bigEndian_ ? (header_[at] << 8) | header_[at + 1] : header_[at] | (header_[at + 1] << 8);
    }
    size_t u32(size_t at) const
    {
        return bigEndian_ ? (size_t(header_[at]) << 24) | (header_[at + 1] << 16) | (header_[at + 2] << 8) |
                                header_[at + 3]
                          : header_[at] | (header_[at + 1] << 8) | (header_[at + 2] << 16) |
                                (size_t(header_[at + 3]) << 24);
    }

    const int opcode_;
    bool setupDone_ = false;
    bool bigEndian_ = false;
    size_t skip_ = 0;
    unsigned requests_ = 0;
    std::vector<uint8_t> header_;
};

void serve(int client, int opcode, bool stopReading)
{
    int server = connectServer();
    if (server < 0) {
        std::fprintf(stderr, "kst_x_cut: cannot reach the X server of DISPLAY\n");
        ::close(client);
        return;
    }
    RequestReader reader(opcode);
    uint8_t buffer[65536];
    std::vector<uint8_t> pass;
    for (;;) {
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (p[0].revents) {
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            pass.clear();
            const bool cut = reader.take(buffer, static_cast<size_t>(n), pass);
            if (!writeAll(server, pass.data(), pass.size())) break;
            if (cut) {
                if (stopReading) ::shutdown(client, SHUT_RD);
                std::printf("cut at request %u\n", reader.requests());
                std::fflush(stdout);
                if (stopReading) {
                    // Until the client has closed its end (both directions then shut down).
                    pollfd hup = {client, 0, 0};
                    while (::poll(&hup, 1, -1) < 0 && errno == EINTR) {
                    }
                }
                break;
            }
        }
        if (p[1].revents) {
            ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
            if (n <= 0 || !writeAll(client, buffer, static_cast<size_t>(n))) break;
        }
    }
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
    ::close(server);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool stopReading = argc == 4 && std::strcmp(argv[3], "--stop-reading") == 0;
    if ((argc != 3 && !stopReading) || std::strcmp(argv[1], "--cut-at-opcode") != 0) {
        std::fprintf(stderr, "usage: kst_x_cut --cut-at-opcode OPCODE [--stop-reading]\n");
        return 2;
    }
    const int opcode = std::atoi(argv[2]);
    if (opcode < 1 || opcode > 255) {
        std::fprintf(stderr, "kst_x_cut: the opcode is 1 to 255\n");
        return 2;
    }

    int listener = -1;
    int display = kFirstDisplay;
    for (; display <= kLastDisplay; ++display) {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener < 0) break;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Abstract: the name ends with the address, nothing is left behind in the file system.
        const int length = std::snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "/tmp/.X11-unix/X%d", display);
        const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), size) == 0 && ::listen(listener, 8) == 0) break;
        ::close(listener);
        listener = -1;
    }
    if (listener < 0) {
        std::fprintf(stderr, "kst_x_cut: no free display from :%d to :%d\n", kFirstDisplay, kLastDisplay);
        return 1;
    }
    std::printf("%d\n", display);
    std::fflush(stdout);

    std::signal(SIGPIPE, SIG_IGN);
    for (;;) {
        int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return 1;
        }
        std::thread(serve, client, opcode, stopReading).detach();
    }
}
