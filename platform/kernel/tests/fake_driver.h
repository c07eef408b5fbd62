// A small driver for tests: speaks the wire protocol on a temporary socket that
// KESTRUN_DRIVER_SOCKET points to, with request handling chosen by the test.
#pragma once

#include <windows.h>

#include <kst/test/TempDir.h>
#include <kst/wire.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kst::test::fake {

struct Answer {
    uint32_t status = 0;
    std::vector<uint8_t> payload;
    bool pending = false;    // announce kPending first, reply when released
    uint32_t bindEvent = 0;  // non-zero: flag kReplyBindEvent with this handle value
};

struct Request {
    uint32_t token;
    uint32_t code;
    uint32_t outLength;
    std::vector<uint8_t> input;
};

class FakeDriver {
public:
    using Handler = std::function<Answer(const Request&)>;

    // Makes a private temporary folder and points KESTRUN_DRIVER_SOCKET into it; the driver
    // does not listen until start().
    FakeDriver();
    ~FakeDriver();

    const std::string& socketPath() const { return socketPath_; }
    const std::string& folder() const { return folder_.path(); }

    void start();
    // Closes the socket and every connection, as a driver that goes away.
    void stop();

    void setHandler(Handler h);
    void addDevice(const std::string& path);
    // Interfaces listed for SetupAPI and announced to subscribers.
    void addInterface(const GUID& g, const std::string& path);
    void removeInterface(const GUID& g, const std::string& path);
    // Refuses a kListInterfaces with this status (0: answer normally).
    void setListStatus(uint32_t status);
    // When set, pending requests are answered as soon as announced.
    void setAutoRelease(bool on);
    // Sends the held replies of pending requests.
    void releasePending();
    size_t heldCount();

    // Sends kSignal for the event value over the event channel attached with that token.
    bool signal(uint32_t token, uint32_t eventValue);
    // Waits until the event channel of the token is attached (or, with attached false, gone).
    bool waitForAttach(uint32_t token, int timeoutMs, bool attached = true);
    // Waits until n requests have been seen (bounded).
    bool waitForRequests(size_t n, int timeoutMs);
    std::vector<Request> requests();
    std::vector<uint32_t> openTokens();
    bool waitForSubscribers(size_t n, int timeoutMs);
    // Drops the connection of the device handle with this token.
    void dropConnection(uint32_t token);

private:
    struct Conn {
        int fd;
        std::mutex writeLock;
        uint32_t token = 0;
        bool subscriber = false;
        bool eventChannel = false;
        bool send(const kst::wire::Header& h, const void* p, uint32_t n)
        {
            std::lock_guard<std::mutex> g(writeLock);
            return kst::wire::writeFrame(fd, h, p, n);
        }
    };
    struct Held {
        std::shared_ptr<Conn> conn;
        kst::wire::Header reply;
        std::vector<uint8_t> payload;
    };

    void acceptLoop();
    void serve(std::shared_ptr<Conn> c);
    std::vector<uint8_t> changePayload(const GUID& g, const std::string& path);
    void broadcast(uint32_t type, const GUID& g, const std::string& path);

    kst::test::TempDir folder_;
    std::string socketPath_;
    int listenFd_ = -1;
    std::thread acceptThread_;

    std::mutex m_;
    std::condition_variable cv_;
    Handler handler_;
    std::vector<std::string> devices_;
    std::vector<std::pair<GUID, std::string>> interfaces_;
    uint32_t listStatus_ = 0;
    bool autoRelease_ = false;
    std::vector<Held> held_;
    std::vector<Request> requests_;
    std::vector<std::shared_ptr<Conn>> conns_;
    std::vector<std::thread> threads_;
    uint32_t nextToken_ = 100;
};

// Waits until pred() holds, up to timeoutMs; for tests only.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs);

}  // namespace kst::test::fake
