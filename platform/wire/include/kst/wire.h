// The byte protocol between the kernel layer's device files (client side) and the driver
// stand-in (daemon side), with the runtime folder and socket path both ends agree on. A library
// of its own, so that the daemon links it without the client side. One Unix-socket connection
// per open device handle. Every frame is a fixed header in host byte order followed by `length`
// payload bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kst::wire {

constexpr uint32_t kMagic = 0x5754534Bu;       // "KSTW"
constexpr uint32_t kMaxPayload = 64u * 1024u;  // larger frames are refused and the peer dropped

enum Type : uint32_t {
    // client -> driver
    kOpen = 1,            // payload: device path. Reply: status; arg = event-channel token
    kIoctl = 2,           // code = request code, arg = output length, payload = input bytes
    kListInterfaces = 3,  // payload: 16-byte interface GUID. Reply payload: paths, each NUL-terminated
    kSubscribe = 4,       // device-change stream: kArrival for every present interface, then changes
    kAttachEvents = 5,    // arg = token of an open handle; this connection then receives kSignal
    kControl = 6,         // payload: UTF-8 command line for the stand-in's control interface
    // driver -> client
    kReply = 100,    // seq = request's seq, status = Win32 error (0 success), payload = output
    kPending = 101,  // seq = request's seq: the request completes later with kReply
    kSignal = 102,   // code = event handle value to signal in the client's process
    kArrival = 103,  // payload: 16-byte interface GUID, then the device path
    kRemoval = 104,  // as kArrival
};

// Flags in kReply.arg for an kIoctl reply.
constexpr uint32_t kReplyBindEvent = 1u;  // code holds an event handle value to attach (RegisterEvent)

struct Header {
    uint32_t magic;
    uint32_t type;
    uint32_t seq;
    uint32_t code;
    uint32_t status;
    uint32_t arg;
    uint32_t length;
};
static_assert(sizeof(Header) == 28, "wire header");

struct Frame {
    Header h{};
    std::vector<uint8_t> payload;
};

inline Header makeHeader(uint32_t type, uint32_t seq = 0, uint32_t code = 0, uint32_t status = 0, uint32_t arg = 0,
                         uint32_t length = 0)
{
    return Header{kMagic, type, seq, code, status, arg, length};
}

// Serialises a frame into one buffer, ready for a single write.
inline std::vector<uint8_t> encode(const Header& h, const void* payload, uint32_t length)
{
    std::vector<uint8_t> out(sizeof(Header) + length);
    Header hh = h;
    hh.magic = kMagic;
    hh.length = length;
    std::memcpy(out.data(), &hh, sizeof hh);
    if (length) std::memcpy(out.data() + sizeof hh, payload, length);
    return out;
}

// Blocking, EINTR-safe whole writes and reads on a socket; false on error or end of stream.
bool writeAll(int fd, const void* data, size_t size);
bool readAll(int fd, void* data, size_t size);
// Reads one frame; false on end of stream, I/O error, a bad magic or an oversize length.
bool readFrame(int fd, Frame& frame);
bool writeFrame(int fd, const Header& h, const void* payload, uint32_t length);

// Per-user runtime folder (mode 0700, created when missing): $XDG_RUNTIME_DIR/kestrun, else
// /tmp/kestrun-<uid>. Empty when it cannot be made private: it cannot be created, is not a
// folder, or belongs to another user; `problem` then names the folder and what is wrong.
std::string runtimeDir();
std::string runtimeDir(std::string* problem);
// runtimeDir(), and a file can be written in it (a full file system fails here); for a
// program's start.
std::string usableRuntimeDir(std::string* problem);
// $KESTRUN_DRIVER_SOCKET, else runtimeDir() + "/driver.sock".
std::string driverSocketPath();
// The longest path a socket address holds (sun_path, less its terminating zero).
constexpr size_t kMaxSocketPath = 107;
bool socketPathFits(const std::string& path);
// For the driver's clients: the first time a driver socket path does not fit, one line on
// stderr names it (the process's name first); later calls say nothing.
void reportTooLongSocketPath(const std::string& path);
// The folder rule for a driver socket. Whoever can write to a folder on the socket's path can
// rename the socket away and put their own in its place, so every folder on the way, as written
// and as resolved, must belong to this user or to root and be closed to the writes of others, or
// be sticky (like /tmp), where others cannot rename what is ours. False with the reason in
// `error` otherwise (errno EACCES), or when a folder cannot be resolved or checked (errno as the
// failing call left it).
bool checkSocketFolder(const std::string& folder, std::string* error);

// Connects to the driver socket; -1 with errno set when no driver listens there. Nothing is
// sent: the socket is refused (-1, errno EACCES, the reason in `refusal`) when its folder breaks
// checkSocketFolder or when the listening peer is neither this user nor root.
int connectDriver();
int connectDriver(const std::string& path, std::string* refusal = nullptr);

}  // namespace kst::wire
