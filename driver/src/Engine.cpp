/*
 * Keeps in memory a driver's side of device I/O control requests for a set of plugged units:
 * callers open paths, send request codes with buffers and read back statuses. Each public Engine
 * method takes one mutex and hands off to Impl, which holds the units, open handles, settings and
 * two bounded logs. A request is checked against kRequests for handle kind and buffer sizes before
 * Impl::run acts on it, and AV/C frames go on to avcCommand, which updates a unit's mixer.
 * Plugging and unplugging announce interface paths to an observer, and setting changes queue
 * notifications on handles that registered an event. Control commands and stateJson read and alter
 * the same state as text.
 */
#include <kst/driver/Engine.h>

#include <kst/driver/Control.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>
#include <sys/random.h>

namespace kst::driver {

const char* handleKindName(HandleKind kind)
{
    // Gives the text used for a handle kind in the request log of stateText.
    switch (kind) {
    case HandleKind::ControlV1: return "control-1";
    case HandleKind::ControlV2: return "control-2";
    case HandleKind::InterfaceV1: return "interface-1";
    case HandleKind::InterfaceV2: return "interface-2";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

namespace {
// Appends bytes as upper-case hex pairs separated by single spaces, with no trailing space, so
// 0x0A 0xFF becomes "0A FF".
void appendHex(std::string& out, const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    // Without this return, size * 3 - 1 would wrap around for an empty input.
    if (!size) return;
    size_t at = out.size();
    // Each byte takes two digits and a separator except the last, so 2 bytes need 5 characters;
    // the ' ' fill supplies the separators, and the loop writes only the digits.
    out.resize(at + size * 3 - 1, ' ');
    char* p = &out[at];
    for (size_t i = 0; i < size; ++i, p += 3) {
        p[0] = digits[data[i] >> 4];
        p[1] = digits[data[i] & 15];
    }
}
}  // namespace

std::string hexBytes(const uint8_t* data, size_t size)
{
    std::string out;
    appendHex(out, data, size);
    return out;
}

std::string hexCode(uint32_t code)
{
    char buf[16];
    // Always eight zero-padded lower-case digits after 0x, for example 0x00000022; the result is
    // the key of the failures map in headJson and the code field of the request log.
    std::snprintf(buf, sizeof buf, "0x%08x", code);
    return buf;
}

namespace {

// ---- request table ------------------------------------------------------------------------
enum : unsigned { C1 = 1, C2 = 2, I1 = 4, I2 = 8 };

// One accepted request: in is the exact input size required, out is the output size a caller must
// supply exactly, and on is a mask of C1, C2, I1 and I2.
struct RequestSpec {
    uint32_t code;
    uint32_t in;
    uint32_t out;
    unsigned on;  // kinds of handle that carry it
};

// Looked up linearly by findRequest, so if a code were listed twice only its first row would
// count.
constexpr RequestSpec kRequests[] = {
    {IOCTL_KST_GET_DRIVER_VERSION, 0, sizeof(_KST_DRIVER_VERSION), C2 | I2},
    {IOCTL_KST_GET_DEVICE_FLAG, 0, 4, C2},
    {IOCTL_KST_SET_DEVICE_FLAG, 4, 0, C2},
    {IOCTL_KST_REGISTER_EVENT, 4, 0, C2},
    {IOCTL_KST_GET_NOTIFICATION, 0, sizeof(_KST_NOTIFICATION), C2},
    {IOCTL_KST_GET_DEVICE_IDS, 0, sizeof(_KST_DEVICE_ID_LIST), C2},
    {IOCTL_KST_GET_DEVICE_PROPERTIES, 4, sizeof(_KST_DEVICE_PROPERTIES), C2},
    {IOCTL_KST_SET_DEVICE_PROPERTIES, sizeof(_KST_DEVICE_PROPERTIES), 0, C2},
    {IOCTL_KST_GET_CPU_SETTINGS, 0, sizeof(_KST_CPU_SETTINGS), C2},
    {IOCTL_KST_SET_CPU_SETTINGS, sizeof(_KST_CPU_SETTINGS), 0, C2},
    {IOCTL_KST_GET_BUFFER_SETTINGS, 0, sizeof(_KST_BUFFER_SETTINGS), C2},
    {IOCTL_KST_SET_BUFFER_SETTINGS, sizeof(_KST_BUFFER_SETTINGS), 0, C2},
    {IOCTL_KST_GET_CLOCK_INFO, 0, sizeof(_KST_CLOCK_INFO), C2},
    {IOCTL_KST_SET_SAMPLE_RATE, sizeof(_KST_WORD_PAIR), 0, C2},
    {IOCTL_KST_SET_SYNC_OPTION, sizeof(_KST_WORD_PAIR), 0, C2},
    {IOCTL_KST_GET_SYNC_MODE_INFO, 4, sizeof(_KST_DEVICE_SYNCH_MODE_INFO), C2},
    {IOCTL_KST_SET_SYNC_MODE, sizeof(_KST_SYNC_MODE), 0, C2},
    {IOCTL_KST_SET_SYNC_MASTER, sizeof(_KST_SYNC_MASTER), 0, C2},
    {IOCTL_KST_RESUME, 0, 0, C2},
    {IOCTL_KST_SUSPEND, 0, 0, C2},
    {IOCTL_KST_GET_CAPABILITIES, 0, 4, I2},
    {IOCTL_KST_AVC_COMMAND, sizeof(_KST_AVC_REQUEST), sizeof(_KST_AVC_RESPONSE), I1 | I2},
    {IOCTL_KST_GET_DEVICE_IDS_V1, 0, sizeof(_KST_DEVICE_ID_LIST), C1},
    {IOCTL_KST_GET_DEVICE_PROPERTIES_V1, 4, sizeof(_KST_DEVICE_PROPERTIES_V1), C1},
};

const RequestSpec* findRequest(uint32_t code)
{
    // A null return makes ioctl answer ERROR_INVALID_FUNCTION.
    for (const auto& r : kRequests)
        if (r.code == code) return &r;
    return nullptr;
}

// Maps a handle kind to its bit in RequestSpec::on.
unsigned kindBit(HandleKind k)
{
    switch (k) {
    case HandleKind::ControlV1: return C1;
    case HandleKind::ControlV2: return C2;
    case HandleKind::InterfaceV1: return I1;
    case HandleKind::InterfaceV2: return I2;
    }
    // A kind outside the enum gets no bit, so every request on it is refused as an invalid
    // function.
    return 0;
}

bool isInterface(HandleKind k) { return k == HandleKind::InterfaceV1 || k == HandleKind::InterfaceV2; }

constexpr uint32_t kCapabilities = 0x00000003u;  // AV/C transport, clock synchronisation
// Inclusive limits for SET_BUFFER_SETTINGS; GET_BUFFER_SETTINGS reports them back.
constexpr uint32_t kMinBufferTime = 1000;
constexpr uint32_t kMaxBufferTime = 40000;

// The sync modes a unit offers when it is plugged.
const std::vector<SyncModeOffer> kOfferedModes = {
    {KST_SYNC_TYPE_INTERNAL, 0},
    {KST_SYNC_TYPE_SPDIF, 1},
    {KST_SYNC_TYPE_NON_MASTER, 2},
};

// memcpy reads a 32-bit value at any alignment in host byte order; wr32 is its inverse.
uint32_t rd32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

std::string lower(std::string s)
{
    // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values,
    // which is undefined behaviour.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The braced text is 38 characters, so the 40-byte buffer holds it and its terminator.
std::string guidText(const GUID& g, bool lowerCase)
{
    char buf[40];
    std::snprintf(buf, sizeof buf,
                  lowerCase ? "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}"
                            : "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                  g.Data4[6], g.Data4[7]);
    return buf;
}

uint32_t randomNonZero(std::mt19937& rng)
{
    uint32_t v = 0;
    while (v == 0) {
        // A short or failed getrandom read falls back to the Mersenne Twister; the loop rejects 0
        // because handleForToken treats 0 as no token.
        if (::getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) v = rng();
    }
    return v;
}

// The highest plug number a selector block accepts in avcCommand; plugs are counted from 0.
uint8_t maxPlug(uint8_t selectorBlock)
{
    switch (selectorBlock) {
    case 4: return 4;   // headphone source: four pairs and the mix
    case 6: return 3;   // playback source: four pairs
    default: return 1;  // output blocks: the mix on or off
    }
}

MixerState powerOnMixer()
{
    MixerState m;
    // Blocks 5 to 0x0B with channels 0 to 2 are exactly the feature addresses avcCommand accepts,
    // so every accepted volume or balance lands on an existing entry.
    for (uint8_t block = 5; block <= 0x0B; ++block)
        for (uint8_t ch = 0; ch <= 2; ++ch) m.feature[block][ch] = FeatureChannel{};
    for (uint8_t block = 0; block <= 6; ++block) m.selector[block] = 0;
    return m;
}

// Keeps the newest entries, at most kMaxLogEntries of them and kMaxLogBytes of recorded bytes;
// the oldest go first and are counted. Entries are immutable and shared, so a state snapshot
// copies pointers only.
template <class T>
class BoundedLog {
public:
    using Entry = std::shared_ptr<const T>;

    // The new entry is appended first and the oldest entries are then evicted, so an entry that
    // alone exceeds kMaxLogBytes evicts itself as well and counts as dropped.
    void push(Entry e, size_t bytes)
    {
        entries_.push_back({std::move(e), bytes});
        bytes_ += bytes;
        while (entries_.size() > kMaxLogEntries || bytes_ > kMaxLogBytes) {
            bytes_ -= entries_.front().bytes;
            entries_.pop_front();
            ++dropped_;
        }
    }
    void clear()
    {
        // The dropped count is reset too, so it counts only evictions since the last clear.
        entries_.clear();
        bytes_ = 0;
        dropped_ = 0;
    }
    std::vector<Entry> entries() const
    {
        std::vector<Entry> out;
        out.reserve(entries_.size());
        // Only the shared pointers are copied, not the records or frames.
        for (const auto& i : entries_) out.push_back(i.entry);
        return out;
    }
    uint64_t dropped() const { return dropped_; }

private:
    struct Item {
        Entry entry;
        size_t bytes;
    };
    std::deque<Item> entries_;
    size_t bytes_ = 0;
    uint64_t dropped_ = 0;
};

using AvcFrame = std::vector<uint8_t>;

}  // namespace

// A plugged unit; order is the sort key of Impl::units and is set by plug or
// SET_DEVICE_PROPERTIES.
struct Engine::Unit {
    uint32_t id = 0;
    uint32_t order = 0;
    std::string name;
    std::string serial;
    uint32_t syncType = KST_SYNC_TYPE_NON_MASTER;
    // The default mode is non-master with value 2, the third entry of kOfferedModes.
    uint32_t syncValue = 2;
    std::vector<SyncModeOffer> modes = kOfferedModes;
    MixerState mixer = powerOnMixer();

    // Built from the serial and the lower-case GUID text; open compares paths case-insensitively,
    // so callers may use any case.
    std::string path(const GUID& g) const { return "\\\\?\\1394#orvandel_kestrun#" + serial + "#" + guidText(g, true); }
};

// An open handle: token is a random nonzero value unique among open handles, and an eventValue of
// 0 means no event is registered and no notifications are queued.
struct Engine::Handle {
    HandleKind kind = HandleKind::ControlV2;
    uint32_t unit = 0;  // device interfaces: the unit's id
    uint32_t token = 0;
    uint32_t eventValue = 0;
    // Filled by queueEvent up to kMaxQueuedEvents and drained one at a time by GET_NOTIFICATION.
    std::deque<_KST_NOTIFICATION> queue;
};

struct Engine::Impl {
    // Guards every field below; Engine methods lock it, and Impl methods expect it to be held
    // already.
    mutable std::mutex m;
    EngineObserver* observer = nullptr;
    std::vector<Unit> units;  // in unit order
    std::map<uint32_t, Handle> handles;
    // Handle numbers skip 0 and numbers still open; see open.
    uint32_t nextHandle = 1;
    uint32_t nextUnitId = 1;
    uint32_t nextSerial = 1;
    // Incremented once per queued event and written into each notification, so a reader can spot
    // events it lost to a full queue.
    uint32_t notificationSeq = 0;
    // Incremented once per interface announced, with or without an observer; presentInterfaces
    // returns it so a caller can line its list up with later changes.
    uint64_t changeSeq = 0;
    Settings s;
    BoundedLog<RequestRecord> requests;
    BoundedLog<AvcFrame> avc;
    std::mt19937 rng{std::random_device{}()};

    Unit* findUnit(uint32_t id)
    {
        for (auto& u : units)
            if (u.id == id) return &u;
        return nullptr;
    }

    // Each unit has two interfaces, so one plug or unplug advances changeSeq by 2, V1 before V2.
    // The observer runs with the mutex held, so it must not call a locking Engine method, since
    // std::mutex is not recursive.
    void announce(bool arrival, const Unit& u)
    {
        for (const GUID* g : {&GUID_KST_INTERFACE_V1, &GUID_KST_INTERFACE_V2}) {
            ++changeSeq;
            if (observer) observer->interfaceChanged(arrival, Interface{*g, u.path(*g)}, changeSeq);
        }
    }

    void queueEvent(int32_t type)
    {
        // The number advances even when no handle has registered an event.
        ++notificationSeq;
        for (auto& [id, h] : handles) {
            if (!h.eventValue) continue;
            // With a full queue the event itself is lost but the handle is still signalled.
            if (h.queue.size() < kMaxQueuedEvents) {
                _KST_NOTIFICATION n{};
                n.dwType = type;
                // The sequence number goes in the first four bytes of Reserved.
                wr32(n.Reserved, notificationSeq);
                h.queue.push_back(n);
            }
            if (observer) observer->signal(id, h.eventValue);
        }
    }

    void sortUnits()
    {
        // Stable, so units with equal order keep their current relative positions.
        std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) { return a.order < b.order; });
    }

    uint32_t plug(const std::string& name, const std::string& serial, std::string* error);
    bool unplug(uint32_t id);
    IoctlResult run(Handle& h, const RequestSpec& spec, const uint8_t* in, uint32_t outSize);
    void avcCommand(Unit& u, const uint8_t* frame, uint32_t length, uint8_t* response);

    // What a state shows, taken under the lock and turned into text without it.
    struct Snapshot {
        Settings s;
        std::vector<Unit> units;
        std::vector<BoundedLog<RequestRecord>::Entry> requests;
        std::vector<BoundedLog<AvcFrame>::Entry> avc;
        uint64_t requestsDropped = 0, avcDropped = 0;
    };
    Snapshot snapshot() const
    {
        return {s, units, requests.entries(), avc.entries(), requests.dropped(), avc.dropped()};
    }
    static nlohmann::json headJson(const Snapshot& snap);  // all but the logs
    static std::string stateText(const Snapshot& snap);    // the whole state, logs included
};

// ---- construction and units ---------------------------------------------------------------

Engine::Engine(int units) : d(std::make_unique<Impl>())
{
    // A negative count plugs nothing, and counts above kMaxUnits are clamped.
    for (int i = 0; i < units && static_cast<size_t>(i) < kMaxUnits; ++i) d->plug({}, {}, nullptr);
    // The first unit is made the sync master, with the first offered mode (internal, value 0).
    if (!d->units.empty()) {
        d->units[0].syncType = KST_SYNC_TYPE_INTERNAL;
        d->units[0].syncValue = 0;
        d->s.syncMaster = d->units[0].id;
    }
}

Engine::~Engine() = default;

void Engine::setObserver(EngineObserver* observer)
{
    std::lock_guard<std::mutex> g(d->m);
    d->observer = observer;
}

uint32_t Engine::Impl::plug(const std::string& nameIn, const std::string& serialIn, std::string* error)
{
    // Every refusal returns 0; ids start at 1, so 0 never names a unit.
    auto refuse = [&](const std::string& e) -> uint32_t {
        if (error) *error = e;
        return 0;
    };
    if (units.size() >= kMaxUnits) return refuse("too many units (at most " + std::to_string(kMaxUnits) + ")");
    if (nameIn.size() > kMaxNameLength)
        return refuse("name longer than " + std::to_string(kMaxNameLength) + " bytes");
    // Checked in this order: unit count, name length, serial length and characters, then serial
    // reuse.
    if (serialIn.size() > 64 ||
        serialIn.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.") !=
            std::string::npos)
        return refuse("a serial number has at most 64 letters, digits, '-', '_' and '.'");
    // Serials are compared case-insensitively, since device paths are matched that way in open.
    auto serialUsed = [&](const std::string& s) {
        for (const auto& u : units)
            if (lower(u.serial) == lower(s)) return true;
        return false;
    };
    std::string serial = serialIn;
    if (serial.empty()) {
        do {
            char buf[16];
            // The counter is reduced modulo 10000 into four digits, so a counter of 1 gives a
            // serial ending in 0001; serials already in use are skipped.
            std::snprintf(buf, sizeof buf, "KS2406%04u", nextSerial++ % 10000);
            serial = buf;
        } while (serialUsed(serial));
    } else if (serialUsed(serial)) {
        return refuse("serial number " + serial + " is already connected");
    }
    std::string name = nameIn;
    // Only a generated name is made unique, by appending 2, 3 and so on; a name the caller gives
    // may repeat another unit's.
    if (name.empty()) {
        auto nameUsed = [&](const std::string& n) {
            for (const auto& u : units)
                if (u.name == n) return true;
            return false;
        };
        name = "Kestrun";
        for (int k = 2; nameUsed(name); ++k) name = "Kestrun " + std::to_string(k);
    }
    Unit u;
    u.id = nextUnitId++;
    u.name = name;
    u.serial = serial;
    u.order = 0;
    // The new order is one above the largest existing one, so the unit sorts last and units stays
    // sorted without a re-sort: orders 0 and 5 give 6, and an empty list gives 0.
    for (const auto& other : units) u.order = std::max(u.order, other.order + 1);
    units.push_back(u);
    // Announced after the push so the unit is already visible to any lookup made later.
    announce(true, units.back());
    return u.id;
}

uint32_t Engine::plug(const std::string& name, const std::string& serial, std::string* error)
{
    std::lock_guard<std::mutex> g(d->m);
    return d->plug(name, serial, error);
}

bool Engine::Impl::unplug(uint32_t id)
{
    auto it = std::find_if(units.begin(), units.end(), [&](const Unit& u) { return u.id == id; });
    if (it == units.end()) return false;
    // The unit is moved out before erase so announce can still build its paths for the departure.
    Unit gone = std::move(*it);
    units.erase(it);
    // Losing the master leaves no master; open handles on the unit remain, and ioctl then answers
    // them with ERROR_DEVICE_NOT_CONNECTED.
    if (s.syncMaster == id) s.syncMaster = 0;
    announce(false, gone);
    return true;
}

bool Engine::unplug(uint32_t id)
{
    std::lock_guard<std::mutex> g(d->m);
    return d->unplug(id);
}

bool Engine::setSyncModes(uint32_t id, const std::vector<SyncModeOffer>& modes)
{
    std::lock_guard<std::mutex> g(d->m);
    Unit* u = d->findUnit(id);
    // GET_SYNC_MODE_INFO copies the modes into a fixed array, so longer lists are refused; the
    // unit's current mode is not checked against the new list.
    if (!u || modes.size() > KST_MAX_SYNC_MODES) return false;
    u->modes = modes;
    return true;
}

std::vector<UnitInfo> Engine::units() const
{
    std::lock_guard<std::mutex> g(d->m);
    std::vector<UnitInfo> out;
    for (const auto& u : d->units) {
        UnitInfo i;
        i.id = u.id;
        i.order = u.order;
        i.name = u.name;
        i.serial = u.serial;
        i.syncType = u.syncType;
        i.syncValue = u.syncValue;
        i.pathV1 = u.path(GUID_KST_INTERFACE_V1);
        i.pathV2 = u.path(GUID_KST_INTERFACE_V2);
        i.mixer = u.mixer;
        out.push_back(std::move(i));
    }
    return out;
}

std::vector<std::string> Engine::interfacePaths(const GUID& guid) const
{
    std::lock_guard<std::mutex> g(d->m);
    std::vector<std::string> out;
    // Any other GUID gets an empty list.
    if (guid != GUID_KST_INTERFACE_V1 && guid != GUID_KST_INTERFACE_V2) return out;
    for (const auto& u : d->units) out.push_back(u.path(guid));
    return out;
}

std::vector<Interface> Engine::presentInterfaces(uint64_t* seq) const
{
    std::lock_guard<std::mutex> g(d->m);
    std::vector<Interface> out;
    for (const GUID* guid : {&GUID_KST_INTERFACE_V1, &GUID_KST_INTERFACE_V2})
        for (const auto& u : d->units) out.push_back(Interface{*guid, u.path(*guid)});
    if (seq) *seq = d->changeSeq;
    return out;
}

// ---- handles ------------------------------------------------------------------------------

OpenResult Engine::open(const std::string& pathIn)
{
    std::lock_guard<std::mutex> g(d->m);
    std::string path = pathIn;
    while (!path.empty() && path.back() == '\0') path.pop_back();
    const std::string p = lower(path);
    Handle h;
    bool found = false;
    // Control paths are tested before unit paths, and a unit path opens a device interface bound
    // to that unit's id.
    if (p == lower(KST_CONTROL_DEVICE_PATH_V1)) {
        h.kind = HandleKind::ControlV1;
        found = true;
    } else if (p == lower(std::string("\\\\.\\") + KST_INTERFACE_V2_TEXT)) {
        h.kind = HandleKind::ControlV2;
        found = true;
    } else {
        for (const auto& u : d->units) {
            if (p == lower(u.path(GUID_KST_INTERFACE_V1))) {
                h.kind = HandleKind::InterfaceV1;
            } else if (p == lower(u.path(GUID_KST_INTERFACE_V2))) {
                h.kind = HandleKind::InterfaceV2;
            } else {
                continue;
            }
            h.unit = u.id;
            found = true;
            break;
        }
    }
    OpenResult r;
    if (!found) {
        r.status = ERROR_FILE_NOT_FOUND;
        return r;
    }
    bool tokenUsed;
    // Tokens are drawn until none of the open handles already uses the value.
    do {
        h.token = randomNonZero(d->rng);
        tokenUsed = false;
        for (const auto& [id, other] : d->handles)
            if (other.token == h.token) tokenUsed = true;
    } while (tokenUsed);
    while (d->nextHandle == 0 || d->handles.count(d->nextHandle)) ++d->nextHandle;
    r.handle = d->nextHandle++;
    r.token = h.token;
    d->handles.emplace(r.handle, std::move(h));
    return r;
}

void Engine::close(uint32_t handle)
{
    std::lock_guard<std::mutex> g(d->m);
    // An unknown handle number is ignored.
    d->handles.erase(handle);
}

uint32_t Engine::handleForToken(uint32_t token) const
{
    std::lock_guard<std::mutex> g(d->m);
    // 0 is never a token, so it never maps to a handle.
    if (token == 0) return 0;
    for (const auto& [id, h] : d->handles)
        if (h.token == token) return id;
    return 0;
}

bool Engine::hasQueuedEvents(uint32_t handle) const
{
    std::lock_guard<std::mutex> g(d->m);
    auto it = d->handles.find(handle);
    return it != d->handles.end() && !it->second.queue.empty();
}

uint32_t Engine::registeredEvent(uint32_t handle) const
{
    std::lock_guard<std::mutex> g(d->m);
    auto it = d->handles.find(handle);
    return it == d->handles.end() ? 0 : it->second.eventValue;
}

// ---- requests -----------------------------------------------------------------------------

IoctlResult Engine::ioctl(uint32_t handle, uint32_t code, const void* input, size_t inputSize, uint32_t outputSize)
{
    std::lock_guard<std::mutex> g(d->m);
    IoctlResult r;
    auto it = d->handles.find(handle);
    if (it == d->handles.end()) {
        r.status = ERROR_INVALID_HANDLE;
        return r;
    }
    Handle& h = it->second;
    const auto* in = static_cast<const uint8_t*>(input);

    // Every request with a valid handle is logged with its final status, even a refused one.
    auto rec = std::make_shared<RequestRecord>();
    rec->code = code;
    rec->handle = h.kind;
    // At most kMaxLoggedInput bytes are stored, but the full length is recorded; only the stored
    // bytes count toward the log's byte limit.
    rec->input.assign(in, in + std::min(inputSize, kMaxLoggedInput));
    rec->inputLength = static_cast<uint32_t>(inputSize);

    const RequestSpec* spec = findRequest(code);
    auto failure = d->s.failures.find(code);
    // Checked in this order: departed unit, injected failure, unsupported code or handle kind,
    // input size, output size. An injected failure therefore applies even to codes the handle kind
    // does not carry.
    if (isInterface(h.kind) && !d->findUnit(h.unit)) {
        r.status = ERROR_DEVICE_NOT_CONNECTED;  // whatever is asked of a unit that has left
    } else if (failure != d->s.failures.end()) {
        r.status = failure->second;
    } else if (!spec || !(spec->on & kindBit(h.kind))) {
        r.status = ERROR_INVALID_FUNCTION;
    } else if (inputSize != spec->in || outputSize > spec->out) {
        r.status = ERROR_INVALID_PARAMETER;
    } else if (outputSize < spec->out) {
        r.status = ERROR_INSUFFICIENT_BUFFER;
    } else {
        r = d->run(h, *spec, in, outputSize);
    }
    // A failed request never returns data, even when run had already written some.
    if (r.status != 0) r.output.clear();
    // Set on interface handles whatever the status, and never on control handles.
    r.pending = d->s.pending && isInterface(h.kind);
    rec->status = r.status;
    const size_t kept = rec->input.size();
    d->requests.push(std::move(rec), kept);
    return r;
}

IoctlResult Engine::Impl::run(Handle& h, const RequestSpec& spec, const uint8_t* in, uint32_t outSize)
{
    IoctlResult r;
    // The buffer is zero-filled to the size the spec requires, so fields a case leaves unwritten
    // read as zero.
    r.output.assign(outSize, 0);
    uint8_t* out = r.output.data();
    // Returns the result with its buffer still allocated; ioctl clears it because the status is
    // nonzero.
    auto refuse = [&](uint32_t status) {
        r.status = status;
        return r;
    };

    switch (spec.code) {
    case IOCTL_KST_GET_DRIVER_VERSION:
        out[0] = s.versionMajor;
        out[1] = s.versionMinor;
        break;
    case IOCTL_KST_GET_DEVICE_FLAG: wr32(out, s.deviceFlag); break;
    case IOCTL_KST_SET_DEVICE_FLAG: s.deviceFlag = rd32(in); break;
    case IOCTL_KST_REGISTER_EVENT: {
        uint32_t value = rd32(in);
        // 0 is refused because it marks a handle with no event; bindEvent tells the caller to bind
        // the value.
        if (value == 0) return refuse(ERROR_INVALID_PARAMETER);
        h.eventValue = value;
        r.bindEvent = true;
        r.eventValue = value;
        break;
    }
    case IOCTL_KST_GET_NOTIFICATION:
        // Notifications come out in first-in, first-out order.
        if (h.queue.empty()) return refuse(ERROR_NO_MORE_ITEMS);
        std::memcpy(out, &h.queue.front(), sizeof(_KST_NOTIFICATION));
        h.queue.pop_front();
        break;
    case IOCTL_KST_GET_DEVICE_IDS:
    case IOCTL_KST_GET_DEVICE_IDS_V1: {
        // The count comes first, then one 32-bit id per unit in sort order.
        wr32(out, static_cast<uint32_t>(units.size()));
        for (size_t i = 0; i < units.size(); ++i) wr32(out + 4 + 4 * i, units[i].id);
        break;
    }
    case IOCTL_KST_GET_DEVICE_PROPERTIES:
    case IOCTL_KST_GET_DEVICE_PROPERTIES_V1: {
        const Unit* u = findUnit(rd32(in));
        if (!u) return refuse(ERROR_DEVICE_NOT_CONNECTED);
        // Layout: id at 0, order at 4, name from 8, serial from 48.
        wr32(out, u->id);
        wr32(out + 4, u->order);
        std::memcpy(out + 8, u->name.data(), u->name.size());
        // The serial is cut short to leave its last byte zero, so it always ends in a terminator.
        std::memcpy(out + 48, u->serial.data(), std::min<size_t>(u->serial.size(), outSize - 48 - 1));
        break;
    }
    case IOCTL_KST_SET_DEVICE_PROPERTIES: {
        Unit* u = findUnit(rd32(in));
        if (!u) return refuse(ERROR_DEVICE_NOT_CONNECTED);
        const char* name = reinterpret_cast<const char*>(in + 8);
        // The name must end with a NUL within its 40 bytes; otherwise the request is refused and
        // nothing changes.
        const void* end = std::memchr(name, '\0', 40);
        if (!end) return refuse(ERROR_INVALID_PARAMETER);
        u->name.assign(name, static_cast<const char*>(end));
        u->order = rd32(in + 4);
        // A new order can move the unit, so the list is sorted again to keep units in order.
        sortUnits();
        break;  // the serial number belongs to the unit and is not changed
    }
    // The setting sits at offset 12 of the structure, in both the get and the set.
    case IOCTL_KST_GET_CPU_SETTINGS: wr32(out + 12, s.cpuSetting); break;
    case IOCTL_KST_SET_CPU_SETTINGS: {
        uint32_t v = rd32(in + 12);
        if (v != KST_CPU_HIGH && v != KST_CPU_MEDIUM && v != KST_CPU_LOW) return refuse(ERROR_INVALID_PARAMETER);
        s.cpuSetting = v;
        break;
    }
    case IOCTL_KST_GET_BUFFER_SETTINGS:
        wr32(out, s.bufferTime);
        wr32(out + 4, kMinBufferTime);  // the driver's range, carried back unchanged by a set
        wr32(out + 8, kMaxBufferTime);
        break;
    case IOCTL_KST_SET_BUFFER_SETTINGS: {
        uint32_t v = rd32(in);
        // 1000 and 40000 are accepted; 999 is refused.
        if (v < kMinBufferTime || v > kMaxBufferTime) return refuse(ERROR_INVALID_PARAMETER);
        s.bufferTime = v;
        // Queued on every registered handle, the caller's included, even when the value is
        // unchanged.
        queueEvent(kEventFormatChanged);
        break;
    }
    case IOCTL_KST_GET_CLOCK_INFO: wr32(out + 4, s.sampleRate); break;
    case IOCTL_KST_SET_SAMPLE_RATE: {
        uint32_t rate = rd32(in + 4);
        // The rate sits in the second word of the pair, and only these four rates are accepted.
        if (rate != 44100 && rate != 48000 && rate != 88200 && rate != 96000) return refuse(ERROR_INVALID_PARAMETER);
        s.sampleRate = rate;
        queueEvent(kEventFormatChanged);
        break;
    }
    case IOCTL_KST_SET_SYNC_OPTION:
        // Any value is accepted.
        s.syncOption = rd32(in + 4);
        queueEvent(kEventClockChanged);
        break;
    case IOCTL_KST_GET_SYNC_MODE_INFO: {
        const Unit* u = findUnit(rd32(in));
        if (!u) return refuse(ERROR_DEVICE_NOT_CONNECTED);
        _KST_DEVICE_SYNCH_MODE_INFO info{};
        info.dwDeviceId = u->id;
        info.CurrentMode.dwType = u->syncType;
        info.CurrentMode.dwValue = u->syncValue;
        info.dwModeCount = static_cast<DWORD>(u->modes.size());
        for (size_t i = 0; i < u->modes.size(); ++i) {
            info.Modes[i].dwType = u->modes[i].type;
            info.Modes[i].dwValue = u->modes[i].value;
        }
        std::memcpy(out, &info, sizeof info);
        break;
    }
    case IOCTL_KST_SET_SYNC_MODE: {
        Unit* u = findUnit(rd32(in));
        if (!u) return refuse(ERROR_DEVICE_NOT_CONNECTED);
        uint32_t type = rd32(in + 4), value = rd32(in + 8);
        bool offered = false;
        // The (type, value) pair must match one offer exactly: the default offers refuse (spdif,
        // 0) and accept (spdif, 1).
        for (const SyncModeOffer& m : u->modes) offered = offered || (m.type == type && m.value == value);
        if (!offered) return refuse(ERROR_INVALID_PARAMETER);
        u->syncType = type;
        u->syncValue = value;
        queueEvent(kEventClockChanged);
        break;
    }
    case IOCTL_KST_SET_SYNC_MASTER: {
        // When disabling, the id is not read against the units.
        uint32_t enable = rd32(in + 4), id = rd32(in + 8);
        if (enable) {
            if (!findUnit(id)) return refuse(ERROR_DEVICE_NOT_CONNECTED);
            s.syncMaster = id;
        } else {
            s.syncMaster = 0;
        }
        queueEvent(kEventClockChanged);
        break;
    }
    case IOCTL_KST_RESUME: s.suspended = false; break;
    case IOCTL_KST_SUSPEND: s.suspended = true; break;
    case IOCTL_KST_GET_CAPABILITIES: wr32(out, kCapabilities); break;
    case IOCTL_KST_AVC_COMMAND: {
        uint32_t param = rd32(in), length = rd32(in + 4);
        // Input layout: parameter at 0, frame length at 4, frame from 8; a frame is logged only
        // once these checks pass.
        if (param != KST_AVC_PARAM || length < 1 || length > KST_AVC_MAX_FRAME) return refuse(ERROR_INVALID_PARAMETER);
        Unit* u = findUnit(h.unit);
        if (!u) return refuse(ERROR_DEVICE_NOT_CONNECTED);
        // The frame is logged before it is handled, so frames the unit rejects appear in the AV/C
        // log too.
        avc.push(std::make_shared<AvcFrame>(in + 8, in + 8 + length), length);
        avcCommand(*u, in + 8, length, out);
        break;
    }
    default: return refuse(ERROR_INVALID_FUNCTION);
    }
    return r;
}

// The unit's side of an AV/C transaction: CONTROL commands to the FUNCTION BLOCK of audio
// subunit 0, CURRENT attribute, as the mixer and the control panel build them.
void Engine::Impl::avcCommand(Unit& u, const uint8_t* f, uint32_t length, uint8_t* response)
{
    bool accepted = false;
    // The common header bytes are checked first; when rejectAvc is on, no frame changes the mixer,
    // but a response is still written.
    if (!s.rejectAvc && length >= 9 && f[0] == 0x00 && f[1] == 0x08 && f[2] == 0xB8 && f[5] == 0x10 && f[6] == 0x02) {
        const uint8_t block = f[4];
        // Feature form: exactly 12 bytes, f[7] is the channel, f[8] chooses volume (0x02) or
        // balance (0x03), and f[4] is a block from 5 to 0x0B.
        if (f[3] == 0x81 && length == 12 && f[9] == 0x02 && (f[8] == 0x02 || f[8] == 0x03) && block >= 5 &&
            block <= 0x0B && f[7] <= 2) {
            // A signed big-endian 16-bit value: bytes 0xFF 0x00 give -256.
            const auto value = static_cast<int16_t>(static_cast<uint16_t>(f[10] << 8 | f[11]));
            FeatureChannel& ch = u.mixer.feature[block][f[7]];
            (f[8] == 0x02 ? ch.volume : ch.balance) = value;
            accepted = true;
        } else if (f[3] == 0x80 && f[8] == 0x01 && block <= 6 && f[7] <= maxPlug(block) && length <= 12 &&
                   std::all_of(f + 9, f + length, [](uint8_t b) { return b == 0; })) {
            u.mixer.selector[block] = f[7];
            accepted = true;
        }
    }
    // Response layout: frame length at 0, then the frame echoed from 4, capped to fit the
    // structure, with its first byte replaced by the accepted or rejected code.
    wr32(response, length);
    const uint32_t copy = std::min<uint32_t>(length, sizeof(_KST_AVC_RESPONSE) - 4);
    std::memcpy(response + 4, f, copy);
    response[4] = accepted ? kAvcAccepted : kAvcRejected;
}

// ---- events, switches, logs ---------------------------------------------------------------

void Engine::queueEvent(int32_t type)
{
    std::lock_guard<std::mutex> g(d->m);
    d->queueEvent(type);
}

void Engine::setVersion(uint8_t major, uint8_t minor)
{
    std::lock_guard<std::mutex> g(d->m);
    d->s.versionMajor = major;
    d->s.versionMinor = minor;
}

void Engine::failRequest(uint32_t code, uint32_t win32Error)
{
    std::lock_guard<std::mutex> g(d->m);
    // An error of 0 removes the entry rather than storing it, since a status of 0 means success.
    if (win32Error)
        d->s.failures[code] = win32Error;
    else
        d->s.failures.erase(code);
}

void Engine::clearFailures()
{
    std::lock_guard<std::mutex> g(d->m);
    d->s.failures.clear();
}

void Engine::setRejectAvc(bool on)
{
    std::lock_guard<std::mutex> g(d->m);
    d->s.rejectAvc = on;
}

void Engine::setPending(bool on)
{
    std::lock_guard<std::mutex> g(d->m);
    d->s.pending = on;
}

Settings Engine::settings() const
{
    std::lock_guard<std::mutex> g(d->m);
    // Returned as a copy, so later changes do not affect it.
    return d->s;
}

std::vector<RequestRecord> Engine::requestLog() const
{
    std::lock_guard<std::mutex> g(d->m);
    std::vector<RequestRecord> out;
    // Records are copied out of their shared pointers while the lock is held.
    for (const auto& r : d->requests.entries()) out.push_back(*r);
    return out;
}

std::vector<std::vector<uint8_t>> Engine::avcLog() const
{
    std::lock_guard<std::mutex> g(d->m);
    std::vector<std::vector<uint8_t>> out;
    for (const auto& f : d->avc.entries()) out.push_back(*f);
    return out;
}

void Engine::clearLog()
{
    std::lock_guard<std::mutex> g(d->m);
    d->requests.clear();
    d->avc.clear();
}

nlohmann::json Engine::Impl::headJson(const Snapshot& snap)
{
    using nlohmann::json;
    const Settings& s = snap.s;
    json j;
    j["version"] = std::to_string(s.versionMajor) + "." + std::to_string(s.versionMinor);
    j["sample_rate"] = s.sampleRate;
    j["buffer_time"] = s.bufferTime;
    j["cpu_setting"] = s.cpuSetting;
    j["device_flag"] = s.deviceFlag;
    j["suspended"] = s.suspended;
    j["sync_master"] = s.syncMaster;
    j["sync_option"] = s.syncOption;
    j["pending"] = s.pending;
    j["reject"] = s.rejectAvc;
    json failures = json::object();
    // Keys are hexCode text, such as "0x00000022", because JSON object keys must be strings.
    for (const auto& [code, err] : s.failures) failures[hexCode(code)] = err;
    j["failures"] = failures;
    json us = json::array();
    for (const auto& u : snap.units) {
        json feature = json::object(), selector = json::object();
        // Nested by block number and then channel number, both as strings.
        for (const auto& [block, chans] : u.mixer.feature)
            for (const auto& [ch, v] : chans)
                feature[std::to_string(block)][std::to_string(ch)] = {{"volume", v.volume}, {"balance", v.balance}};
        for (const auto& [block, plug] : u.mixer.selector) selector[std::to_string(block)] = plug;
        us.push_back({{"id", u.id},
                      {"order", u.order},
                      {"name", u.name},
                      {"serial", u.serial},
                      {"sync_type", u.syncType},
                      {"sync_value", u.syncValue},
                      {"interfaces", {u.path(GUID_KST_INTERFACE_V1), u.path(GUID_KST_INTERFACE_V2)}},
                      {"mixer", {{"feature", feature}, {"selector", selector}}}});
    }
    j["units"] = us;
    j["requests_dropped"] = snap.requestsDropped;
    j["avc_dropped"] = snap.avcDropped;
    return j;
}

// The logs are the bulk of a state (megabytes of hex) and need no escaping: they are written
// directly, which is many times faster than through the JSON library.
std::string Engine::Impl::stateText(const Snapshot& snap)
{
    std::string out = headJson(snap).dump();
    // headJson always builds an object, so the dump ends in '}'; removing it lets the logs be
    // appended as further members of the same object.
    out.pop_back();  // the closing brace
    size_t size = out.size() + 64;
    // The estimate allows three characters per byte and 100 for each record's fixed text, so the
    // string seldom reallocates.
    for (const auto& r : snap.requests) size += r->input.size() * 3 + 100;
    for (const auto& f : snap.avc) size += f->size() * 3 + 4;
    out.reserve(size);
    out += ",\"requests\":[";
    for (size_t i = 0; i < snap.requests.size(); ++i) {
        const RequestRecord& r = *snap.requests[i];
        if (i) out += ',';
        // hexCode, handleKindName and appendHex produce only hex digits, letters, digits, '-', '?'
        // and spaces, so nothing here needs JSON escaping.
        out += "{\"code\":\"" + hexCode(r.code) + "\",\"handle\":\"" + handleKindName(r.handle) + "\",\"input\":\"";
        appendHex(out, r.input.data(), r.input.size());
        out += "\",\"input_length\":" + std::to_string(r.inputLength) + ",\"status\":" + std::to_string(r.status) + "}";
    }
    out += "],\"avc\":[";
    for (size_t i = 0; i < snap.avc.size(); ++i) {
        if (i) out += ',';
        out += '"';
        appendHex(out, snap.avc[i]->data(), snap.avc[i]->size());
        out += '"';
    }
    out += "]}";
    return out;
}

std::string Engine::stateJson() const
{
    // The snapshot is taken under the lock, and the text is built after it is released, so long
    // logs do not hold up requests.
    Impl::Snapshot snap;
    {
        std::lock_guard<std::mutex> g(d->m);
        snap = d->snapshot();
    }
    return Impl::stateText(snap);
}

ControlReply Engine::control(const std::vector<std::string>& args)
{
    ControlReply r;
    ControlCommand cmd;
    std::string error;
    if (!parseControl(args, cmd, error)) return {ERROR_INVALID_PARAMETER, error};
    // State is answered before locking because stateJson takes the same mutex, and a second lock
    // would deadlock.
    if (cmd.kind == ControlCommand::State) return {0, stateJson() + "\n"};
    std::lock_guard<std::mutex> g(d->m);
    switch (cmd.kind) {
    case ControlCommand::State: break;  // above, without the lock
    case ControlCommand::Plug: {
        uint32_t id = d->plug(cmd.name, cmd.serial, &error);
        // The text from plug explains the refusal after a "plug: " prefix.
        if (!id) return {ERROR_INVALID_PARAMETER, "plug: " + error};
        r.text = std::to_string(id) + "\n";
        break;
    }
    case ControlCommand::Unplug:
        if (!d->unplug(cmd.id)) return {ERROR_DEVICE_NOT_CONNECTED, "unplug: no unit " + std::to_string(cmd.id)};
        break;
    case ControlCommand::Event: d->queueEvent(cmd.eventType); break;
    case ControlCommand::Version:
        d->s.versionMajor = cmd.major;
        d->s.versionMinor = cmd.minor;
        break;
    case ControlCommand::Fail: d->s.failures[cmd.code] = cmd.error; break;
    case ControlCommand::FailClear: d->s.failures.clear(); break;
    case ControlCommand::Pending: d->s.pending = cmd.on; break;
    case ControlCommand::Reject: d->s.rejectAvc = cmd.on; break;
    case ControlCommand::ClearLog:
        d->requests.clear();
        d->avc.clear();
        break;
    }
    return r;
}

}  // namespace kst::driver
