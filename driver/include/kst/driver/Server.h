// The driver stand-in as a socket server: kestrun-driverd's core, and the in-process driver of
// tests. It listens on a Unix socket and speaks the kst::wire protocol (platform/wire's
// kst/wire.h) in a thread of its own, one connection per driver handle, event channel,
// device-change subscription or one-off query.
//
//   kst::driver::Server server(dir + "/driver.sock");           // one simulated unit
//   if (!server.start(&error)) ...;                         // binds, listens, runs the loop
//   setenv("KESTRUN_DRIVER_SOCKET", server.socketPath().c_str(), 1);
//   server.engine().setPending(true);                       // fault switches, units, logs, state
//   server.engine().plug("Kestrun 2");
//   auto frames = server.engine().avcLog();
//   server.stop();                                          // also done by the destructor
//
// The socket file is made mode 0600 and peers of another user are refused (SO_PEERCRED). The
// socket's folder is made (0700) when missing; start() refuses a path where another user could
// replace the socket: every folder on it must be this user's or root's and closed to the
// writes of others, or sticky like /tmp. A stale socket file at the path is replaced; a live
// driver listening there makes start() fail, as does any other file at the path. stop()
// removes the socket file it made. Malformed traffic (bad magic, oversize length) closes that
// connection only; unknown frame types get a kReply with ERROR_INVALID_FUNCTION. With pending
// on, device-interface requests get kPending at once and their kReply pendingDelay later.
//
// No peer can hold up another; one that misbehaves only waits itself, or is closed:
// - Replies go out without blocking, each connection with its own queue of unsent output.
//   A peer whose unsent replies pass 4 MiB is closed (it reads nothing), and so is one that
//   leaves any output unsent for drainTimeout.
// - `state` answers (up to ~16 MB) are built on a thread of their own, from a snapshot the
//   engine takes under its lock, one at a time. Until a connection's answer has been sent, its
//   further frames wait (unread), so their answers keep their order and one peer holds at most
//   one answer. While more than 64 MiB of output waits for peers in all, further state answers
//   wait too, until peers read or are closed.
// - A frame must arrive whole within frameTimeout of its first byte, or the connection is
//   closed. Input buffers grow with what a peer has sent, not with what its header announces;
//   the buffers of a connection are freed when it ends and returned to the system.
#pragma once

#include <kst/driver/Engine.h>

#include <chrono>
#include <memory>
#include <string>

namespace kst::driver {

class Server {
public:
    struct Options {
        int units = 1;
        std::chrono::microseconds pendingDelay{3000};
        std::chrono::milliseconds frameTimeout{5000};   // a started frame must be complete by then
        std::chrono::milliseconds drainTimeout{10000};  // unsent output must be taken by then
    };

    explicit Server(std::string socketPath);
    Server(std::string socketPath, Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and starts the event loop; false with a one-line reason in *error. Once only.
    bool start(std::string* error = nullptr);
    // Ends the loop, closes every connection and removes the socket file. Idempotent.
    void stop();
    bool running() const;

    Engine& engine();
    const std::string& socketPath() const;
    size_t connectionCount() const;  // open client connections, for tests
    size_t subscriberCount() const;  // device-change subscriptions being served, for tests

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace kst::driver
