// The driver stand-in as a socket server: kestrun-driverd's core, and the in-process driver of
// tests. It listens on a Unix socket and speaks the kstwire protocol (platform/wire's
// kst/wire.h) in a thread of its own, one connection per driver handle, event channel,
// device-change subscription or one-off query.
//
//   kstdrv::Server server(dir + "/driver.sock");           // one simulated unit
//   if (!server.start(&error)) ...;                         // binds, listens, runs the loop
//   setenv("KESTRUN_DRIVER_SOCKET", server.socketPath().c_str(), 1);
//   server.engine().setPending(true);                       // fault switches, units, logs, state
//   server.engine().plug("Kestrun 2");
//   auto frames = server.engine().avcLog();
//   server.stop();                                          // also done by the destructor
//
// The socket file is made mode 0600 and peers of another user are refused (SO_PEERCRED). A
// stale socket file at the path is replaced; a live driver listening there makes start() fail,
// as does any other file at the path. stop() removes the socket file it made. Malformed
// traffic (bad magic, oversize length) closes that connection only; unknown frame types get a
// kReply with ERROR_INVALID_FUNCTION. With pending on, device-interface requests get kPending
// at once and their kReply pendingDelay later.
#pragma once

#include <kst/driver/Engine.h>

#include <chrono>
#include <memory>
#include <string>

namespace kstdrv {

class Server {
public:
    struct Options {
        int units = 1;
        std::chrono::microseconds pendingDelay{3000};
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

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace kstdrv
