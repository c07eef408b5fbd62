// The driver stand-in's engine: driver handles, the request protocol of both interface
// generations, the simulated units with their mixer state, driver events and fault switches.
// No I/O of its own: the socket server (Server.h) and tests drive it. Thread-safe: every public
// operation takes the engine's lock.
//
// Choices the protocol leaves open, as this engine makes them:
// - Refusals: an unknown request code, or a code sent on a kind of handle that does not carry it,
//   fails with ERROR_INVALID_FUNCTION. An input of the wrong size, or an output larger than the
//   request's record, fails with ERROR_INVALID_PARAMETER; a smaller output with
//   ERROR_INSUFFICIENT_BUFFER. Values out of range fail with ERROR_INVALID_PARAMETER; a unit id
//   that is not connected with ERROR_DEVICE_NOT_CONNECTED, as does every request on the
//   device-interface handle of a unit that has left (before any other check).
// - Driver events: a successful sample-rate or buffer-time set queues type 2
//   (kEventFormatChanged); a successful sync-master, sync-mode or sync-option set queues type 3
//   (kEventClockChanged). Events go to every handle that registered an event; each handle keeps
//   at most kMaxQueuedEvents (further ones are dropped, the signal is still given).
//   A notification record is { dwType, sequence number, 0 }.
// - AV/C: a command goes to the unit of the device-interface handle it is sent on. The request
//   succeeds once the unit has answered; the unit ACCEPTs (0x09) the feature volume / LR balance
//   and selector commands it knows and REJECTs (0x0A) everything else. The 516-byte response is
//   { 32-bit response length, response frame (the command with its ctype byte replaced) }.
// - Unit ids start at 1 and are never reused; the unit-id list is sorted by the units' order
//   field (ties keep their previous place). A new unit goes last.
// - The request and AV/C logs keep the newest kMaxLogEntries entries each, and at most
//   kMaxLogBytes of recorded bytes each; the oldest entries go first and are counted as dropped
//   (state: "requests_dropped", "avc_dropped"; clear-log resets the counts). A request input
//   longer than kMaxLoggedInput is kept as its first kMaxLoggedInput bytes with its length
//   (RequestRecord::inputLength, state: "input_length"). Every valid input is far shorter, so
//   a full log of the largest valid requests is kept whole; what a client sends beyond that
//   cannot make a state answer larger than about 16 MB.
// - stateJson() copies what it shows under the lock (the log entries are shared, not copied)
//   and builds the text after releasing it, so a state of many megabytes holds up no request.
#pragma once

#include <KstIoctl.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kst::driver {

constexpr int32_t kEventFormatChanged = 2;  // sample rate or buffer time
constexpr int32_t kEventClockChanged = 3;   // sync master, sync mode or sync option
constexpr size_t kMaxQueuedEvents = 256;
constexpr size_t kMaxLogEntries = 4096;
constexpr size_t kMaxLogBytes = 3u << 20;
constexpr size_t kMaxLoggedInput = 1024;
constexpr size_t kMaxUnits = KST_MAX_DEVICES;
constexpr size_t kMaxNameLength = 39;  // bytes (UTF-8): the 40-byte name field less its zero

constexpr uint8_t kAvcAccepted = 0x09;
constexpr uint8_t kAvcRejected = 0x0A;

enum class HandleKind { ControlV1, ControlV2, InterfaceV1, InterfaceV2 };

// Decoded state of a unit's internal mixer. Feature values are the AV/C signed 16-bit numbers in
// 1/256 dB (-32768 = minus infinity); selectors hold the selected input plug.
struct FeatureChannel {
    int16_t volume = 0;
    int16_t balance = 0;
    bool operator==(const FeatureChannel& o) const { return volume == o.volume && balance == o.balance; }
};
struct MixerState {
    std::map<uint8_t, std::map<uint8_t, FeatureChannel>> feature;  // block id -> channel -> values
    std::map<uint8_t, uint8_t> selector;                           // block id -> plug
};

// A sync mode a unit offers: dwType and dwValue of a _KST_SYNC_MODE_ENTRY.
struct SyncModeOffer {
    uint32_t type = 0;
    uint32_t value = 0;
};

struct UnitInfo {
    uint32_t id = 0;
    uint32_t order = 0;
    std::string name;
    std::string serial;
    uint32_t syncType = 0;   // dwType of the current sync mode
    uint32_t syncValue = 0;  // dwValue of the current sync mode
    std::string pathV1;      // device-interface paths of both generations
    std::string pathV2;
    MixerState mixer;
};

struct Settings {
    uint8_t versionMajor = 2;
    uint8_t versionMinor = 13;
    uint32_t sampleRate = 48000;
    uint32_t bufferTime = 8000;  // microseconds, one of the control panel's latencies
    uint32_t cpuSetting = KST_CPU_MEDIUM;
    uint32_t deviceFlag = 0;
    bool suspended = false;
    uint32_t syncMaster = 0;  // unit id, 0 none
    uint32_t syncOption = 0;
    bool pending = false;                   // device-interface requests complete later
    bool rejectAvc = false;                 // units REJECT every AV/C command
    std::map<uint32_t, uint32_t> failures;  // request code -> Win32 error
};

struct RequestRecord {
    uint32_t code = 0;
    HandleKind handle = HandleKind::ControlV2;
    std::vector<uint8_t> input;  // at most kMaxLoggedInput bytes
    uint32_t inputLength = 0;    // of the whole input
    uint32_t status = 0;
};

struct OpenResult {
    uint32_t status = 0;  // Win32 error, 0 success
    uint32_t handle = 0;  // engine's handle id, never 0 on success
    uint32_t token = 0;   // event-channel token, never 0 on success
};

struct IoctlResult {
    uint32_t status = 0;          // Win32 error, 0 success
    std::vector<uint8_t> output;  // exactly the requested output length on success
    bool bindEvent = false;       // RegisterEvent: the client binds eventValue to the handle
    uint32_t eventValue = 0;
    bool pending = false;  // answer with kPending now and the reply later
};

struct Interface {
    GUID guid{};
    std::string path;
};

struct ControlReply {
    uint32_t status = 0;  // 0 success, else a Win32 error (ERROR_INVALID_PARAMETER for usage)
    std::string text;     // output on success, a one-line message on failure
};

// Receives what the engine does on its own: signals and interface changes. Called with the
// engine's lock held, from whatever thread made the change: must not call back into the engine.
class EngineObserver {
public:
    virtual ~EngineObserver() = default;
    virtual void signal(uint32_t handle, uint32_t eventValue) = 0;
    // seq increases with every change; presentInterfaces() tells the seq its list includes.
    virtual void interfaceChanged(bool arrival, const Interface& itf, uint64_t seq) = 0;
};

class Engine {
public:
    explicit Engine(int units = 1);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void setObserver(EngineObserver* observer);

    // ---- driver handles -------------------------------------------------------------------
    // Control-device paths (case-insensitive) and the device-interface paths handed out.
    OpenResult open(const std::string& path);
    void close(uint32_t handle);
    uint32_t handleForToken(uint32_t token) const;  // 0 when no open handle has that token
    bool hasQueuedEvents(uint32_t handle) const;
    uint32_t registeredEvent(uint32_t handle) const;  // 0 when none
    IoctlResult ioctl(uint32_t handle, uint32_t code, const void* input, size_t inputSize, uint32_t outputSize);

    // ---- device interfaces ----------------------------------------------------------------
    std::vector<std::string> interfacePaths(const GUID& guid) const;          // in unit order
    std::vector<Interface> presentInterfaces(uint64_t* seq = nullptr) const;  // both generations

    // ---- units ----------------------------------------------------------------------------
    // Plugs a unit; an empty name or serial gets the next free default. Returns its id, or 0
    // with *error set (name too long, serial in use, too many units).
    uint32_t plug(const std::string& name = {}, const std::string& serial = {}, std::string* error = nullptr);
    bool unplug(uint32_t id);
    // The modes the unit offers from now on, in the order its sync-mode record lists them
    // (internal 0, S/PDIF 1 and non-master 2 when plugged); a set request names one of them.
    // False for an unknown unit or more than KST_MAX_SYNC_MODES modes.
    bool setSyncModes(uint32_t id, const std::vector<SyncModeOffer>& modes);
    std::vector<UnitInfo> units() const;  // in unit order

    // ---- driver events and fault switches -------------------------------------------------
    void queueEvent(int32_t type);
    void setVersion(uint8_t major, uint8_t minor);
    void failRequest(uint32_t code, uint32_t win32Error);  // 0 clears that code
    void clearFailures();
    void setPending(bool on);
    void setRejectAvc(bool on);

    // ---- state and logs -------------------------------------------------------------------
    Settings settings() const;
    std::vector<RequestRecord> requestLog() const;
    std::vector<std::vector<uint8_t>> avcLog() const;
    void clearLog();
    std::string stateJson() const;  // the object kestrun-driverctl state prints

    // The control commands of kestrun-driverctl (see Control.h), already split into words.
    ControlReply control(const std::vector<std::string>& args);

private:
    struct Unit;
    struct Handle;
    struct Impl;
    std::unique_ptr<Impl> d;
};

const char* handleKindName(HandleKind kind);
std::string hexBytes(const uint8_t* data, size_t size);  // "00 08 B8" (upper case)
std::string hexCode(uint32_t code);                      // "0x80882804"

}  // namespace kst::driver
