// The driver engine on its own: request table, records, units, events, AV/C decoding, switches.
#include "RequestCases.h"

#include <kst/driver/Control.h>
#include <kst/driver/Engine.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>

using namespace kst::driver;
using namespace kst::driver::test;

namespace {

// Collects what the engine reports to its observer, in call order: each signal as a handle and its
// registered value, and each interface arrival (true) or departure (false) with its interface. The
// last argument of interfaceChanged is ignored.
struct Recorder : EngineObserver {
    std::vector<std::pair<uint32_t, uint32_t>> signals;
    std::vector<std::pair<bool, Interface>> changes;
    void signal(uint32_t handle, uint32_t value) override { signals.emplace_back(handle, value); }
    void interfaceChanged(bool arrival, const Interface& itf, uint64_t) override { changes.emplace_back(arrival, itf); }
};

// Fixture with a one-unit engine and one open handle of each of the four kinds. Tests reach a
// handle through handleOf, so a table entry's list of kinds maps straight to handles.
class EngineTest : public ::testing::Test {
protected:
    // One unit, so units().at(0) and interfacePaths(...).at(0) in SetUp always have an entry.
    Engine e{1};
    uint32_t c1 = 0, c2 = 0, i1 = 0, i2 = 0;
    uint32_t unit = 0;

    void SetUp() override
    {
        // The unit id is read before any request so that inputs built by requestCases can name a
        // real unit.
        unit = e.units().at(0).id;
        // Control handles come from fixed device paths, and interface handles from the paths the
        // engine lists for its one unit. The V2 control path is the interface text with "\\.\" in
        // front.
        c1 = openOk(KST_CONTROL_DEVICE_PATH_V1);
        c2 = openOk(std::string("\\\\.\\") + KST_INTERFACE_V2_TEXT);
        i1 = openOk(e.interfacePaths(GUID_KST_INTERFACE_V1).at(0));
        i2 = openOk(e.interfacePaths(GUID_KST_INTERFACE_V2).at(0));
    }
    // A nonzero open status is recorded as a test failure that names the path, but the handle is
    // still returned so SetUp carries on.
    uint32_t openOk(const std::string& path)
    {
        OpenResult r = e.open(path);
        EXPECT_EQ(r.status, 0u) << path;
        return r.handle;
    }
    // Passes the vector's data and size as the raw input. An empty vector passes its data pointer
    // with size 0.
    IoctlResult call(uint32_t h, uint32_t code, const std::vector<uint8_t>& in, uint32_t out)
    {
        return e.ioctl(h, code, in.data(), in.size(), out);
    }
    uint32_t status(uint32_t h, uint32_t code, const std::vector<uint8_t>& in, uint32_t out)
    {
        return call(h, code, in, out).status;
    }
    // Maps each kind to the fixture's handle. The trailing return only covers a value outside the
    // enum.
    uint32_t handleOf(HandleKind k) const
    {
        switch (k) {
        case HandleKind::ControlV1: return c1;
        case HandleKind::ControlV2: return c2;
        case HandleKind::InterfaceV1: return i1;
        case HandleKind::InterfaceV2: return i2;
        }
        return 0;
    }
};

// Every handle kind, for tests that must also visit the kinds a request is not allowed on.
const HandleKind kAllKinds[] = {HandleKind::ControlV1, HandleKind::ControlV2, HandleKind::InterfaceV1,
                                HandleKind::InterfaceV2};

}  // namespace

// ---- request table ----------------------------------------------------------------------------

TEST_F(EngineTest, EveryRequestSucceedsWithItsSizesOnItsHandles)
{
    // Each table entry is tried on every kind it lists, with its exact input and output sizes. The
    // output must come back at exactly the requested size.
    for (const auto& rc : requestCases()) {
        for (HandleKind k : rc.on) {
            // GET_NOTIFICATION would otherwise answer ERROR_NO_MORE_ITEMS, so the handle first
            // registers and one event is queued for it to fetch.
            if (rc.code == IOCTL_KST_GET_NOTIFICATION) {
                // something to fetch: only registered handles receive events
                ASSERT_EQ(status(handleOf(k), IOCTL_KST_REGISTER_EVENT, word(0x55), 0), 0u);
                e.queueEvent(7);
            }
            auto in = rc.input(unit);
            IoctlResult r = call(handleOf(k), rc.code, in, rc.out);
            EXPECT_EQ(r.status, 0u) << rc.name << " on " << handleKindName(k);
            EXPECT_EQ(r.output.size(), rc.out) << rc.name;
        }
    }
}

// Each request is probed four ways: one input byte too many, one input byte too few (only when it
// takes input), one output byte too many, and one output byte too few. Only the last gives
// ERROR_INSUFFICIENT_BUFFER, and it returns no partial output.
TEST_F(EngineTest, WrongSizesAreRefused)
{
    for (const auto& rc : requestCases()) {
        // The first kind an entry lists is enough here, because the size checks do not depend on
        // which allowed handle carries the request.
        uint32_t h = handleOf(rc.on.front());
        auto in = rc.input(unit);
        auto longer = in;
        longer.push_back(0);
        EXPECT_EQ(status(h, rc.code, longer, rc.out), static_cast<uint32_t>(ERROR_INVALID_PARAMETER)) << rc.name;
        if (!in.empty()) {
            auto shorter = in;
            shorter.pop_back();
            EXPECT_EQ(status(h, rc.code, shorter, rc.out), static_cast<uint32_t>(ERROR_INVALID_PARAMETER)) << rc.name;
        }
        EXPECT_EQ(status(h, rc.code, in, rc.out + 1), static_cast<uint32_t>(ERROR_INVALID_PARAMETER)) << rc.name;
        if (rc.out > 0) {
            IoctlResult r = call(h, rc.code, in, rc.out - 1);
            EXPECT_EQ(r.status, static_cast<uint32_t>(ERROR_INSUFFICIENT_BUFFER)) << rc.name;
            EXPECT_TRUE(r.output.empty());
        }
    }
}

// An allowed code on a handle of the wrong kind answers ERROR_INVALID_FUNCTION, the same status as
// an unknown code, and not a size error.
TEST_F(EngineTest, RequestsOnTheWrongKindOfHandleAreRefused)
{
    for (const auto& rc : requestCases()) {
        for (HandleKind k : kAllKinds) {
            // Skips the kinds the entry lists, leaving only the disallowed ones.
            if (std::find(rc.on.begin(), rc.on.end(), k) != rc.on.end()) continue;
            EXPECT_EQ(status(handleOf(k), rc.code, rc.input(unit), rc.out),
                      static_cast<uint32_t>(ERROR_INVALID_FUNCTION))
                << rc.name << " on " << handleKindName(k);
        }
    }
}

TEST_F(EngineTest, UnknownCodesAndHandlesAreRefused)
{
    // None of these codes is served on any handle kind, even with empty input and no output.
    for (uint32_t code : {0u, 0x80882808u, 0x80883008u, 0x00882804u, 0x80882805u, 0xFFFFFFFFu})
        for (HandleKind k : kAllKinds)
            EXPECT_EQ(status(handleOf(k), code, {}, 0), static_cast<uint32_t>(ERROR_INVALID_FUNCTION))
                << std::hex << code;
    // A closed handle is no longer known, so even a request that was valid on it gives
    // ERROR_INVALID_HANDLE.
    e.close(c2);
    EXPECT_EQ(status(c2, IOCTL_KST_GET_DRIVER_VERSION, {}, 12), static_cast<uint32_t>(ERROR_INVALID_HANDLE));
}

TEST_F(EngineTest, EveryRequestIsLoggedWithItsInput)
{
    // Starts from an empty log so that the two calls below are entries 0 and 1.
    e.clearLog();
    call(c2, IOCTL_KST_SET_SAMPLE_RATE, words({0, 96000}), 0);
    // An unknown code is logged too, together with its refusal status.
    call(c2, 0x12345678u, {0xAB}, 0);
    auto log = e.requestLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].code, IOCTL_KST_SET_SAMPLE_RATE);
    // Input is logged byte for byte. words({0, 96000}) is two little-endian 32-bit words, and
    // 96000 is 0x17700, so the second word appears as 00 77 01 00.
    EXPECT_EQ(hexBytes(log[0].input.data(), log[0].input.size()), "00 00 00 00 00 77 01 00");
    EXPECT_EQ(log[0].status, 0u);
    EXPECT_EQ(log[1].code, 0x12345678u);
    EXPECT_EQ(log[1].status, static_cast<uint32_t>(ERROR_INVALID_FUNCTION));
    e.clearLog();
    EXPECT_TRUE(e.requestLog().empty());
}

// ---- opening ----------------------------------------------------------------------------------

TEST_F(EngineTest, OpenAcceptsKnownPathsInAnyCaseAndGivesDistinctTokens)
{
    // GUID paths are matched without regard to case: this one mixes upper- and lower-case hex
    // digits.
    OpenResult a = e.open("\\\\.\\{5baee048-7bc9-4DA5-a6fa-8424429e36c5}");
    OpenResult b = e.open("\\\\.\\{006902CB-E626-45B4-8A62-2EAAD63F8D12}");
    ASSERT_EQ(a.status, 0u);
    ASSERT_EQ(b.status, 0u);
    // Tokens are nonzero, since handleForToken treats 0 as no handle and answers 0.
    EXPECT_NE(a.token, 0u);
    EXPECT_NE(a.token, b.token);
    EXPECT_NE(a.handle, b.handle);
    EXPECT_EQ(e.handleForToken(a.token), a.handle);
    EXPECT_EQ(e.handleForToken(0), 0u);
    // Closing a handle retires its token, so the lookup then gives 0.
    e.close(a.handle);
    EXPECT_EQ(e.handleForToken(a.token), 0u);

    std::string itf = e.interfacePaths(GUID_KST_INTERFACE_V2).at(0);
    // The whole interface path is upper-cased, prefix included, and it still opens.
    for (auto& ch : itf) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(e.open(itf).status, 0u);
    // The empty path, an unknown GUID, a known path with one extra character after it, and a
    // foreign path all give ERROR_FILE_NOT_FOUND. A match must therefore be exact apart from case.
    for (const char* bad : {"", "\\\\.\\{00000000-0000-0000-0000-000000000000}",
                            "\\\\.\\{5BAEE048-7BC9-4da5-A6FA-8424429E36C5}x", "/dev/null"})
        EXPECT_EQ(e.open(bad).status, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND)) << bad;
}

// With one unit, each generation GUID lists one path. The path embeds the unit's serial and the
// lower-case GUID of its generation.
TEST_F(EngineTest, InterfacePathsNameTheUnitAndTheGeneration)
{
    auto v1 = e.interfacePaths(GUID_KST_INTERFACE_V1);
    auto v2 = e.interfacePaths(GUID_KST_INTERFACE_V2);
    ASSERT_EQ(v1.size(), 1u);
    ASSERT_EQ(v2.size(), 1u);
    const std::string serial = e.units()[0].serial;
    EXPECT_EQ(v1[0], "\\\\?\\1394#orvandel_kestrun#" + serial + "#{5baee048-7bc9-4da5-a6fa-8424429e36c5}");
    EXPECT_EQ(v2[0], "\\\\?\\1394#orvandel_kestrun#" + serial + "#{006902cb-e626-45b4-8a62-2eaad63f8d12}");
    // A GUID that belongs to neither generation lists no paths rather than failing.
    GUID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_TRUE(e.interfacePaths(other).empty());
}

// ---- records ----------------------------------------------------------------------------------

TEST_F(EngineTest, RecordsCarryTheDriverState)
{
    // Each record is fetched at its own size: 12 for the version, 260 for the id list, 432 and 424
    // for the V2 and V1 properties, 824 for sync modes, 44 for the clock, and 16 each for buffer
    // and CPU settings.
    auto v = as<_KST_DRIVER_VERSION>(call(c2, IOCTL_KST_GET_DRIVER_VERSION, {}, 12).output);
    EXPECT_EQ(v.bMajor, 2);
    EXPECT_EQ(v.bMinor, 13);

    auto ids = as<_KST_DEVICE_ID_LIST>(call(c2, IOCTL_KST_GET_DEVICE_IDS, {}, 260).output);
    ASSERT_EQ(ids.dwCount, 1u);
    EXPECT_EQ(ids.dwDeviceIds[0], unit);
    // The V1 id-list request on the V1 control handle reports the same unit.
    EXPECT_EQ(as<_KST_DEVICE_ID_LIST>(call(c1, IOCTL_KST_GET_DEVICE_IDS_V1, {}, 260).output).dwDeviceIds[0], unit);

    auto p = as<_KST_DEVICE_PROPERTIES>(call(c2, IOCTL_KST_GET_DEVICE_PROPERTIES, word(unit), 432).output);
    EXPECT_EQ(p.dwDeviceId, unit);
    // The only unit sits first in the order.
    EXPECT_EQ(p.dwOrder, 0u);
    EXPECT_STREQ(p.szName, "Kestrun");
    EXPECT_STREQ(p.szSerialNumber, e.units()[0].serial.c_str());
    auto p1 = as<_KST_DEVICE_PROPERTIES_V1>(call(c1, IOCTL_KST_GET_DEVICE_PROPERTIES_V1, word(unit), 424).output);
    EXPECT_STREQ(p1.szName, "Kestrun");
    EXPECT_STREQ(p1.szSerialNumber, p.szSerialNumber);

    auto sm = as<_KST_DEVICE_SYNCH_MODE_INFO>(call(c2, IOCTL_KST_GET_SYNC_MODE_INFO, word(unit), 824).output);
    EXPECT_EQ(sm.dwDeviceId, unit);
    EXPECT_EQ(sm.CurrentMode.dwType, static_cast<uint32_t>(KST_SYNC_TYPE_INTERNAL));  // the first unit is the master
    std::vector<uint32_t> types;
    // Only the first dwModeCount entries are meaningful. The default offers are internal, S/PDIF
    // and non-master, in that order.
    for (uint32_t i = 0; i < sm.dwModeCount; ++i) types.push_back(sm.Modes[i].dwType);
    EXPECT_EQ(types, (std::vector<uint32_t>{KST_SYNC_TYPE_INTERNAL, KST_SYNC_TYPE_SPDIF, KST_SYNC_TYPE_NON_MASTER}));

    // Defaults of a fresh engine: 48000 Hz, a buffer time of 8000 and the medium CPU setting.
    EXPECT_EQ(as<_KST_CLOCK_INFO>(call(c2, IOCTL_KST_GET_CLOCK_INFO, {}, 44).output).dwSampleRate, 48000u);
    EXPECT_EQ(as<_KST_BUFFER_SETTINGS>(call(c2, IOCTL_KST_GET_BUFFER_SETTINGS, {}, 16).output).dwBufferTime, 8000u);
    EXPECT_EQ(as<_KST_CPU_SETTINGS>(call(c2, IOCTL_KST_GET_CPU_SETTINGS, {}, 16).output).dwCpuSetting,
              static_cast<uint32_t>(KST_CPU_MEDIUM));
}

TEST_F(EngineTest, SetsAreReadBack)
{
    ASSERT_EQ(status(c2, IOCTL_KST_SET_DEVICE_FLAG, word(1), 0), 0u);
    EXPECT_EQ(as<uint32_t>(call(c2, IOCTL_KST_GET_DEVICE_FLAG, {}, 4).output), 1u);

    // The CPU record is four words. Only the last word, the setting, is checked on read-back, and
    // a setting of 3000 is refused.
    ASSERT_EQ(status(c2, IOCTL_KST_SET_CPU_SETTINGS, words({0xFFFFFFFF, 7, 7, KST_CPU_LOW}), 0), 0u);
    EXPECT_EQ(as<_KST_CPU_SETTINGS>(call(c2, IOCTL_KST_GET_CPU_SETTINGS, {}, 16).output).dwCpuSetting,
              static_cast<uint32_t>(KST_CPU_LOW));
    EXPECT_EQ(status(c2, IOCTL_KST_SET_CPU_SETTINGS, words({0, 0, 0, 3000}), 0),
              static_cast<uint32_t>(ERROR_INVALID_PARAMETER));

    // The buffer record goes back as it was read, with the new time.
    auto buf = call(c2, IOCTL_KST_GET_BUFFER_SETTINGS, {}, 16).output;
    // Only dwBufferTime is changed; every other field goes back exactly as it was read.
    auto b = as<_KST_BUFFER_SETTINGS>(buf);
    b.dwBufferTime = 4000;
    ASSERT_EQ(status(c2, IOCTL_KST_SET_BUFFER_SETTINGS, bytesOf(b), 0), 0u);
    EXPECT_EQ(e.settings().bufferTime, 4000u);
    // SET_BUFFER_SETTINGS refuses 0, 999 and 40001, while 4000 and 8000 are accepted.
    for (uint32_t bad : {0u, 999u, 40001u}) {
        b.dwBufferTime = bad;
        EXPECT_EQ(status(c2, IOCTL_KST_SET_BUFFER_SETTINGS, bytesOf(b), 0),
                  static_cast<uint32_t>(ERROR_INVALID_PARAMETER))
            << bad;
    }

    // Suspend and resume flip the engine's suspended flag, which settings() reports.
    ASSERT_EQ(status(c2, IOCTL_KST_SUSPEND, {}, 0), 0u);
    EXPECT_TRUE(e.settings().suspended);
    ASSERT_EQ(status(c2, IOCTL_KST_RESUME, {}, 0), 0u);
    EXPECT_FALSE(e.settings().suspended);
}

TEST_F(EngineTest, SampleRatesOfTheUnitOnly)
{
    // Only the four rates marked true are taken. 32000 and 192000 are refused, just like 0 and
    // 44101.
    struct Case {
        uint32_t rate;
        bool ok;
    } cases[] = {{44100, true}, {48000, true},  {88200, true},   {96000, true},
                 {0, false},    {32000, false}, {192000, false}, {44101, false}};
    for (auto c : cases) {
        // The rate before the attempt, so a refused set can be shown to leave it unchanged.
        uint32_t before = e.settings().sampleRate;
        // The rate is the second word; the first word is 0 in every call here.
        uint32_t st = status(c2, IOCTL_KST_SET_SAMPLE_RATE, words({0, c.rate}), 0);
        EXPECT_EQ(st, c.ok ? 0u : static_cast<uint32_t>(ERROR_INVALID_PARAMETER)) << c.rate;
        uint32_t now = as<_KST_CLOCK_INFO>(call(c2, IOCTL_KST_GET_CLOCK_INFO, {}, 44).output).dwSampleRate;
        // An accepted rate is reported by GET_CLOCK_INFO at once.
        EXPECT_EQ(now, c.ok ? c.rate : before) << c.rate;
    }
}

// ---- units ------------------------------------------------------------------------------------

TEST(EngineUnits, DistinctNamesSerialsAndStableOrder)
{
    Engine e(3);
    auto us = e.units();
    ASSERT_EQ(us.size(), 3u);
    // Units after the first get " 2" and " 3" after the base name, and each unit gets its own
    // serial.
    EXPECT_EQ(us[0].name, "Kestrun");
    EXPECT_EQ(us[1].name, "Kestrun 2");
    EXPECT_EQ(us[2].name, "Kestrun 3");
    EXPECT_NE(us[0].serial, us[1].serial);
    EXPECT_NE(us[1].serial, us[2].serial);
    // Only the first unit starts as the sync master; the second starts as non-master.
    EXPECT_EQ(us[1].syncType, static_cast<uint32_t>(KST_SYNC_TYPE_NON_MASTER));
    uint32_t c2 = e.open(std::string("\\\\.\\") + KST_INTERFACE_V2_TEXT).handle;
    auto first = e.ioctl(c2, IOCTL_KST_GET_DEVICE_IDS, nullptr, 0, 260).output;
    // Repeated GET_DEVICE_IDS calls return byte-identical lists, so the order does not shift
    // between reads.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(e.ioctl(c2, IOCTL_KST_GET_DEVICE_IDS, nullptr, 0, 260).output, first);
    // Each unit adds one path per generation.
    EXPECT_EQ(e.interfacePaths(GUID_KST_INTERFACE_V2).size(), 3u);
}

TEST(EngineUnits, PropertiesSetReordersTheUnitList)
{
    Engine e(3);
    uint32_t c2 = e.open(std::string("\\\\.\\") + KST_INTERFACE_V2_TEXT).handle;
    // Reads the id list and keeps only the first dwCount ids.
    auto ids = [&] {
        auto l = as<_KST_DEVICE_ID_LIST>(e.ioctl(c2, IOCTL_KST_GET_DEVICE_IDS, nullptr, 0, 260).output);
        return std::vector<uint32_t>(l.dwDeviceIds, l.dwDeviceIds + l.dwCount);
    };
    auto before = ids();
    ASSERT_EQ(before.size(), 3u);
    // Move the last unit first and rename it; the bytes after the name are carried as read.
    auto rec = e.ioctl(c2, IOCTL_KST_GET_DEVICE_PROPERTIES, &before[2], 4, 432).output;
    auto p = as<_KST_DEVICE_PROPERTIES>(rec);
    const std::string serial = p.szSerialNumber;
    p.dwOrder = 0;
    // The name field is zeroed first so that no bytes of the old name trail the new terminator.
    std::memset(p.szName, 0, sizeof p.szName);
    std::strcpy(p.szName, "Front of house");
    std::strcpy(p.szSerialNumber, "FORGED");
    ASSERT_EQ(e.ioctl(c2, IOCTL_KST_SET_DEVICE_PROPERTIES, &p, sizeof p, 0).status, 0u);
    // The other two units are pushed down by one, so the three orders become 0, 1 and 2 with the
    // renamed unit first.
    for (uint32_t id : {before[0], before[1]}) {
        auto q = as<_KST_DEVICE_PROPERTIES>(e.ioctl(c2, IOCTL_KST_GET_DEVICE_PROPERTIES, &id, 4, 432).output);
        q.dwOrder += 1;
        ASSERT_EQ(e.ioctl(c2, IOCTL_KST_SET_DEVICE_PROPERTIES, &q, sizeof q, 0).status, 0u);
    }
    // GET_DEVICE_IDS lists the units by their dwOrder values.
    EXPECT_EQ(ids(), (std::vector<uint32_t>{before[2], before[0], before[1]}));
    auto back = as<_KST_DEVICE_PROPERTIES>(e.ioctl(c2, IOCTL_KST_GET_DEVICE_PROPERTIES, &before[2], 4, 432).output);
    EXPECT_STREQ(back.szName, "Front of house");
    EXPECT_EQ(back.dwOrder, 0u);
    // szSerialNumber is ignored on write, so "FORGED" never reaches the unit.
    EXPECT_EQ(std::string(back.szSerialNumber), serial);  // the serial number is the unit's own
    // A device-interface list follows the same order.
    EXPECT_EQ(e.interfacePaths(GUID_KST_INTERFACE_V1).at(0), e.units().at(0).pathV1);
    EXPECT_EQ(e.units().at(0).id, before[2]);

    // A name without its terminator within 40 bytes is refused.
    std::memset(back.szName, 'x', sizeof back.szName);
    EXPECT_EQ(e.ioctl(c2, IOCTL_KST_SET_DEVICE_PROPERTIES, &back, sizeof back, 0).status,
              static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(e.units().at(0).name, "Front of house");
}

TEST(EngineUnits, RequestsForUnitsThatAreNotConnectedFail)
{
    // Two units, so one remains after the second is unplugged.
    Engine e(2);
    Recorder rec;
    // The observer is attached after construction, so the arrivals of the initial units are not
    // recorded; only the departures below are.
    e.setObserver(&rec);
    uint32_t c2 = e.open(std::string("\\\\.\\") + KST_INTERFACE_V2_TEXT).handle;
    uint32_t c1 = e.open(KST_CONTROL_DEVICE_PATH_V1).handle;
    auto second = e.units().at(1);
    // Handles on the second unit are opened while it is connected, and an AV/C command on one of
    // them succeeds first.
    uint32_t i1 = e.open(second.pathV1).handle;
    uint32_t i2 = e.open(second.pathV2).handle;
    auto avc = avcBlock(kSetVolumeMic1);
    ASSERT_EQ(e.ioctl(i1, IOCTL_KST_AVC_COMMAND, avc.data(), avc.size(), 516).status, 0u);

    // unplug returns true only for a connected unit; the second call finds it gone.
    ASSERT_TRUE(e.unplug(second.id));
    EXPECT_FALSE(e.unplug(second.id));
    const uint32_t gone = static_cast<uint32_t>(ERROR_DEVICE_NOT_CONNECTED);
    // Handles opened on the unit stay known but answer ERROR_DEVICE_NOT_CONNECTED for every code.
    // This holds even for an unknown code on i2, so the connection check comes before the code
    // check on interface handles.
    EXPECT_EQ(e.ioctl(i1, IOCTL_KST_AVC_COMMAND, avc.data(), avc.size(), 516).status, gone);
    EXPECT_EQ(e.ioctl(i2, IOCTL_KST_GET_CAPABILITIES, nullptr, 0, 4).status, gone);
    EXPECT_EQ(e.ioctl(i2, IOCTL_KST_GET_DRIVER_VERSION, nullptr, 0, 12).status, gone);
    EXPECT_EQ(e.ioctl(i2, 0x80882FFCu, nullptr, 0, 0).status, gone);
    EXPECT_EQ(e.ioctl(i1, IOCTL_KST_GET_DEVICE_IDS, nullptr, 0, 260).status, gone);
    // On control handles, requests that name the departed unit by id fail the same way, including
    // sync settings that carry its id.
    EXPECT_EQ(e.ioctl(c2, IOCTL_KST_GET_DEVICE_PROPERTIES, &second.id, 4, 432).status, gone);
    EXPECT_EQ(e.ioctl(c1, IOCTL_KST_GET_DEVICE_PROPERTIES_V1, &second.id, 4, 424).status, gone);
    EXPECT_EQ(e.ioctl(c2, IOCTL_KST_GET_SYNC_MODE_INFO, &second.id, 4, 824).status, gone);
    auto mode = words({second.id, KST_SYNC_TYPE_INTERNAL, 0});
    EXPECT_EQ(e.ioctl(c2, IOCTL_KST_SET_SYNC_MODE, mode.data(), mode.size(), 0).status, gone);
    auto master = words({0, 1, second.id});
    EXPECT_EQ(e.ioctl(c2, IOCTL_KST_SET_SYNC_MASTER, master.data(), master.size(), 0).status, gone);
    // The departed unit's interface paths can no longer be opened, and the id list shrinks to the
    // one unit that remains.
    EXPECT_EQ(e.open(second.pathV2).status, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(as<_KST_DEVICE_ID_LIST>(e.ioctl(c2, IOCTL_KST_GET_DEVICE_IDS, nullptr, 0, 260).output).dwCount, 1u);

    // The observer sees one departure per generation, V1 first and then V2.
    ASSERT_EQ(rec.changes.size(), 2u);
    EXPECT_FALSE(rec.changes[0].first);
    EXPECT_EQ(rec.changes[0].second.path, second.pathV1);
    EXPECT_TRUE(rec.changes[0].second.guid == GUID_KST_INTERFACE_V1);
    EXPECT_EQ(rec.changes[1].second.path, second.pathV2);

    // The last unit gone: AV/C has no unit to reach on any handle.
    uint32_t firstId = e.units().at(0).id;
    // The remaining unit is unplugged too. AV/C on its handle then fails, and the V1 id list
    // reports zero units.
    uint32_t i1first = e.open(e.units().at(0).pathV1).handle;
    ASSERT_TRUE(e.unplug(firstId));
    EXPECT_EQ(e.ioctl(i1first, IOCTL_KST_AVC_COMMAND, avc.data(), avc.size(), 516).status, gone);
    EXPECT_EQ(as<_KST_DEVICE_ID_LIST>(e.ioctl(c1, IOCTL_KST_GET_DEVICE_IDS_V1, nullptr, 0, 260).output).dwCount, 0u);
    // Detaches rec, which is destroyed before e at the end of the test.
    e.setObserver(nullptr);
}

TEST(EngineUnits, PlugChecksNamesAndSerials)
{
    // Starts with no units, so the observer counts every plug below.
    Engine e(0);
    Recorder rec;
    e.setObserver(&rec);
    std::string error;
    // A plug returns the new unit's id, or 0 with a reason written to error.
    uint32_t a = e.plug("Stage left", "AB-12.x_3", &error);
    ASSERT_NE(a, 0u) << error;
    // Serials are compared without regard to case. This one differs from the first only in case,
    // so it is refused as already in use.
    EXPECT_EQ(e.plug("Other", "ab-12.X_3", &error), 0u);  // the same serial, paths are case-blind
    EXPECT_NE(error.find("already"), std::string::npos);
    // Names are measured in bytes, and a name of 40 ASCII bytes is refused.
    EXPECT_EQ(e.plug(std::string(40, 'n'), "", &error), 0u);
    EXPECT_NE(error.find("longer than 39 bytes"), std::string::npos) << error;
    // 20 characters of two bytes each: 40 bytes, one more than the record's name field holds.
    std::string twoByteName;
    // Each "\xC3\xA9" pair is two bytes, so 20 pairs make 40 bytes and are refused, although they
    // are only 20 characters.
    for (int i = 0; i < 20; ++i) twoByteName += "\xC3\xA9";
    EXPECT_EQ(e.plug(twoByteName, "", &error), 0u);
    EXPECT_NE(error.find("longer than 39 bytes"), std::string::npos) << error;
    // A 39-byte name fits and leaves room for the terminator in the 40-byte field. An empty serial
    // does not block the plug.
    EXPECT_NE(e.plug(std::string(39, 'n'), "", &error), 0u);
    // A serial that contains a space or a '#' is refused; '#' separates the parts of an interface
    // path.
    EXPECT_EQ(e.plug("", "has space", &error), 0u);
    EXPECT_EQ(e.plug("", "x#y", &error), 0u);
    // A plug with default arguments gets an id larger than the earlier ids, and its name falls
    // back to "Kestrun".
    uint32_t b = e.plug();
    EXPECT_GT(b, a);
    EXPECT_EQ(e.units().back().name, "Kestrun");
    // The successful plugs are a, the 39-byte name and b, and each reports two arrivals.
    ASSERT_EQ(rec.changes.size(), 6u);  // three units, two interfaces each
    EXPECT_TRUE(rec.changes[0].first);
    e.unplug(a);
    // Once a unit is unplugged, its serial can be plugged again.
    EXPECT_NE(e.plug("Stage left again", "AB-12.x_3", &error), 0u) << "a serial is free once its unit left";
    // Fills the list up to kMaxUnits; one more plug is then refused with id 0.
    for (size_t i = e.units().size(); i < kMaxUnits; ++i) ASSERT_NE(e.plug(), 0u);
    EXPECT_EQ(e.plug(), 0u);
    e.setObserver(nullptr);
}

// ---- driver events ----------------------------------------------------------------------------

TEST_F(EngineTest, EventsQueueForRegisteredHandlesAndDrainOneAtATime)
{
    Recorder rec;
    e.setObserver(&rec);
    uint32_t other = openOk(std::string("\\\\.\\") + KST_INTERFACE_V2_TEXT);
    // Registering returns the value and sets bindEvent for the caller, but signals nothing itself.
    IoctlResult reg = call(c2, IOCTL_KST_REGISTER_EVENT, word(0xBEEF), 0);
    ASSERT_EQ(reg.status, 0u);
    EXPECT_TRUE(reg.bindEvent);
    EXPECT_EQ(reg.eventValue, 0xBEEFu);
    // A value of 0 is refused.
    EXPECT_EQ(status(c2, IOCTL_KST_REGISTER_EVENT, word(0), 0), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));

    // The two sets and the queued event each signal once, and every signal carries c2 with its
    // registered value. The unregistered handle other gets none.
    ASSERT_EQ(status(c2, IOCTL_KST_SET_SAMPLE_RATE, words({0, 44100}), 0), 0u);
    ASSERT_EQ(status(c2, IOCTL_KST_SET_SYNC_MASTER, words({0, 1, unit}), 0), 0u);
    e.queueEvent(9);
    ASSERT_EQ(rec.signals.size(), 3u);
    for (auto& s : rec.signals) EXPECT_EQ(s, std::make_pair(c2, 0xBEEFu));

    std::vector<int32_t> types;
    // Drains until the first nonzero status; the size guard stops the loop if the queue never
    // empties.
    for (;;) {
        IoctlResult n = call(c2, IOCTL_KST_GET_NOTIFICATION, {}, 12);
        if (n.status) {
            EXPECT_EQ(n.status, static_cast<uint32_t>(ERROR_NO_MORE_ITEMS));
            break;
        }
        types.push_back(as<_KST_NOTIFICATION>(n.output).dwType);
        ASSERT_LT(types.size(), 10u);
    }
    // Events leave in the order they were queued.
    EXPECT_EQ(types, (std::vector<int32_t>{kEventFormatChanged, kEventClockChanged, 9}));
    // A handle that registered nothing has nothing queued.
    EXPECT_EQ(status(other, IOCTL_KST_GET_NOTIFICATION, {}, 12), static_cast<uint32_t>(ERROR_NO_MORE_ITEMS));
    e.setObserver(nullptr);
}

TEST_F(EngineTest, AUnitOffersTheSyncModesItIsGiven)
{
    // The given offers replace the defaults. Each offer is a type and a second value.
    ASSERT_TRUE(e.setSyncModes(unit, {{KST_SYNC_TYPE_INTERNAL, 0}, {KST_SYNC_TYPE_NON_MASTER, 2}}));
    auto sm = as<_KST_DEVICE_SYNCH_MODE_INFO>(call(c2, IOCTL_KST_GET_SYNC_MODE_INFO, word(unit), 824).output);
    ASSERT_EQ(sm.dwModeCount, 2u);
    EXPECT_EQ(sm.Modes[0].dwType, static_cast<uint32_t>(KST_SYNC_TYPE_INTERNAL));
    EXPECT_EQ(sm.Modes[1].dwType, static_cast<uint32_t>(KST_SYNC_TYPE_NON_MASTER));
    // Entries after dwModeCount read as zero.
    EXPECT_EQ(sm.Modes[2].dwType, 0u) << "the rest of the record stays zero";
    // S/PDIF, which is offered by default, is no longer accepted once the offers are replaced.
    EXPECT_EQ(status(c2, IOCTL_KST_SET_SYNC_MODE, words({unit, KST_SYNC_TYPE_SPDIF, 1}), 0),
              static_cast<uint32_t>(ERROR_INVALID_PARAMETER))
        << "a mode the unit no longer offers";
    EXPECT_EQ(status(c2, IOCTL_KST_SET_SYNC_MODE, words({unit, KST_SYNC_TYPE_NON_MASTER, 2}), 0), 0u);
    // setSyncModes returns false for an unknown unit, and also for more offers than
    // KST_MAX_SYNC_MODES.
    EXPECT_FALSE(e.setSyncModes(unit + 100, {}));
    EXPECT_FALSE(
        e.setSyncModes(unit, std::vector<SyncModeOffer>(KST_MAX_SYNC_MODES + 1, {KST_SYNC_TYPE_NON_MASTER, 2})));
}

TEST_F(EngineTest, EveryClockAndFormatSetQueuesItsEventType)
{
    ASSERT_EQ(status(c2, IOCTL_KST_REGISTER_EVENT, word(1), 0), 0u);
    // Sample-rate and buffer sets queue kEventFormatChanged, while sync master, mode and option
    // sets queue kEventClockChanged. The buffer record is given as four words with the time first.
    struct Case {
        const char* name;
        uint32_t code;
        std::vector<uint8_t> in;
        int32_t type;
    } cases[] = {
        {"sample rate", IOCTL_KST_SET_SAMPLE_RATE, words({0, 88200}), kEventFormatChanged},
        {"buffer time", IOCTL_KST_SET_BUFFER_SETTINGS, words({8000, 0, 0, 0}), kEventFormatChanged},
        {"sync master", IOCTL_KST_SET_SYNC_MASTER, words({0, 1, unit}), kEventClockChanged},
        {"sync mode", IOCTL_KST_SET_SYNC_MODE, words({unit, KST_SYNC_TYPE_SPDIF, 1}), kEventClockChanged},
        {"sync option", IOCTL_KST_SET_SYNC_OPTION, words({0, 3}), kEventClockChanged},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(status(c2, c.code, c.in, 0), 0u) << c.name;
        IoctlResult n = call(c2, IOCTL_KST_GET_NOTIFICATION, {}, 12);
        ASSERT_EQ(n.status, 0u) << c.name;
        EXPECT_EQ(as<_KST_NOTIFICATION>(n.output).dwType, c.type) << c.name;
        // A second fetch finds the queue empty, so each set queues exactly one event.
        EXPECT_EQ(status(c2, IOCTL_KST_GET_NOTIFICATION, {}, 12), static_cast<uint32_t>(ERROR_NO_MORE_ITEMS)) << c.name;
    }
    // Refused sets change nothing and queue nothing.
    EXPECT_NE(status(c2, IOCTL_KST_SET_SAMPLE_RATE, words({0, 1}), 0), 0u);
    EXPECT_NE(status(c2, IOCTL_KST_SET_SYNC_MODE, words({unit, 3, 0}), 0), 0u);
    // S/PDIF with 0 is refused, although S/PDIF with 1 was accepted above, so the second value
    // must match the offer as well.
    EXPECT_NE(status(c2, IOCTL_KST_SET_SYNC_MODE, words({unit, KST_SYNC_TYPE_SPDIF, 0}), 0), 0u);
    EXPECT_EQ(status(c2, IOCTL_KST_GET_NOTIFICATION, {}, 12), static_cast<uint32_t>(ERROR_NO_MORE_ITEMS));
    // The settings hold the values of the last accepted sets only.
    auto s = e.settings();
    EXPECT_EQ(s.sampleRate, 88200u);
    EXPECT_EQ(s.bufferTime, 8000u);
    EXPECT_EQ(s.syncOption, 3u);
    EXPECT_EQ(s.syncMaster, unit);
    // SET_SYNC_MODE changes the unit's own syncType.
    EXPECT_EQ(e.units()[0].syncType, static_cast<uint32_t>(KST_SYNC_TYPE_SPDIF));
}

TEST_F(EngineTest, AQueueThatIsNeverReadIsBounded)
{
    ASSERT_EQ(status(c2, IOCTL_KST_REGISTER_EVENT, word(1), 0), 0u);
    // Queues 50 more events than the cap, with none read in between.
    for (size_t i = 0; i < kMaxQueuedEvents + 50; ++i) e.queueEvent(2);
    size_t n = 0;
    while (status(c2, IOCTL_KST_GET_NOTIFICATION, {}, 12) == 0) ++n;
    // Only kMaxQueuedEvents events stay queued.
    EXPECT_EQ(n, kMaxQueuedEvents);
}

// ---- AV/C -------------------------------------------------------------------------------------

TEST_F(EngineTest, AvcFramesAreDecodedIntoTheMixerState)
{
    // Each frame is sent in a block built by avcBlock and answered with status 0. Acceptance shows
    // only in the response byte.
    struct Case {
        std::vector<uint8_t> frame;
        bool accepted;
    } cases[] = {
        {kSetVolumeMic1, true},
        {{0x00, 0x08, 0xB8, 0x81, 0x07, 0x10, 0x02, 0x02, 0x03, 0x02, 0xFF, 0x00}, true},  // balance S/PDIF R
        {{0x00, 0x08, 0xB8, 0x81, 0x05, 0x10, 0x02, 0x01, 0x03, 0x02, 0x7F, 0xFE}, true},
        {{0x00, 0x08, 0xB8, 0x81, 0x09, 0x10, 0x02, 0x00, 0x02, 0x02, 0x80, 0x00}, true},   // playback mute
        {{0x00, 0x08, 0xB8, 0x81, 0x0B, 0x10, 0x02, 0x01, 0x02, 0x02, 0x0C, 0x00}, true},   // boost Line 3
        {{0x00, 0x08, 0xB8, 0x80, 0x04, 0x10, 0x02, 0x04, 0x01}, true},                     // headphones: mix
        {{0x00, 0x08, 0xB8, 0x80, 0x01, 0x10, 0x02, 0x01, 0x01}, true},                     // mix onto main
        {{0x00, 0x08, 0xB8, 0x80, 0x06, 0x10, 0x02, 0x04, 0x01}, false},                    // no plug 4 there
        {{0x00, 0x08, 0xB8, 0x80, 0x07, 0x10, 0x02, 0x00, 0x01}, false},                    // no selector 7
        {{0x00, 0x08, 0xB8, 0x81, 0x0C, 0x10, 0x02, 0x01, 0x02, 0x02, 0x00, 0x00}, false},  // no feature 12
        {{0x00, 0x08, 0xB8, 0x81, 0x05, 0x10, 0x02, 0x03, 0x02, 0x02, 0x00, 0x00}, false},  // no channel 3
        {{0x00, 0x08, 0xB8, 0x81, 0x05, 0x10, 0x02, 0x01, 0x04, 0x02, 0x00, 0x00}, false},  // unknown control
        {{0x01, 0x08, 0xB8, 0x81, 0x05, 0x10, 0x02, 0x01, 0x02, 0x02, 0x00, 0x00}, false},  // STATUS, not CONTROL
        {{0x00, 0x08, 0xB8, 0x81, 0x05, 0x10, 0x02, 0x01, 0x02, 0x02, 0x00}, false},        // truncated
        {{0x00}, false},
    };
    // Clears the AV/C log so that its entries line up with the cases.
    e.clearLog();
    for (const auto& c : cases) {
        IoctlResult r = call(i1, IOCTL_KST_AVC_COMMAND, avcBlock(c.frame), 516);
        // Even rejected and truncated frames succeed at the request level.
        ASSERT_EQ(r.status, 0u) << hexBytes(c.frame.data(), c.frame.size());
        auto resp = as<_KST_AVC_RESPONSE>(r.output);
        uint32_t len;
        // The response data opens with the frame length as a 32-bit value, then a response code in
        // byte 4, then the frame's bytes from index 1 on. The code thus takes the place of the
        // command's first byte.
        std::memcpy(&len, resp.Data, 4);
        EXPECT_EQ(len, c.frame.size());
        EXPECT_EQ(resp.Data[4], c.accepted ? kAvcAccepted : kAvcRejected) << hexBytes(c.frame.data(), c.frame.size());
        EXPECT_TRUE(std::equal(c.frame.begin() + 1, c.frame.end(), resp.Data + 5));
    }
    const auto units = e.units();
    const MixerState& m = units[0].mixer;
    // kSetVolumeMic1 sets feature 5, channel 1 to -14 * 256 = -3584, which the log shows as bytes
    // F2 00. The two-byte values are read big-endian and signed, so FF 00 gives -256 and 80 00
    // gives -32768.
    EXPECT_EQ(m.feature.at(5).at(1).volume, -14 * 256);
    EXPECT_EQ(m.feature.at(5).at(1).balance, 0x7FFE);
    EXPECT_EQ(m.feature.at(7).at(2).balance, -256);
    EXPECT_EQ(m.feature.at(9).at(0).volume, -32768);
    EXPECT_EQ(m.feature.at(0x0B).at(1).volume, 12 * 256);
    // Entries that no frame touched are present in their default state: feature 0x0A channel 1 has
    // volume 0, and feature 5 channel 2 equals FeatureChannel{}.
    EXPECT_EQ(m.feature.at(0x0A).at(1).volume, 0);
    EXPECT_EQ(m.feature.at(5).at(2), FeatureChannel{});
    EXPECT_EQ(m.selector.at(4), 4);
    EXPECT_EQ(m.selector.at(1), 1);
    // Selector 6 keeps 0 after its rejected frame, while selector 7 and feature 0x0C have no
    // entries at all.
    EXPECT_EQ(m.selector.at(6), 0);
    EXPECT_EQ(m.feature.count(0x0C), 0u);
    EXPECT_EQ(m.selector.count(7), 0u);

    // Every frame is logged as it was sent, rejected ones included.
    auto log = e.avcLog();
    ASSERT_EQ(log.size(), std::size(cases));
    EXPECT_EQ(hexBytes(log[0].data(), log[0].size()), "00 08 B8 81 05 10 02 01 02 02 F2 00");
    EXPECT_EQ(hexBytes(log[5].data(), log[5].size()), "00 08 B8 80 04 10 02 04 01");
}

TEST_F(EngineTest, MalformedAvcBlocksAreRefused)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
    } cases[] = {
        {"param 0", avcBlock(kSetVolumeMic1, 0)},
        {"param 2001", avcBlock(kSetVolumeMic1, 2001)},
        {"length 0", avcBlock(kSetVolumeMic1, KST_AVC_PARAM, 0)},
        {"length 513", avcBlock(kSetVolumeMic1, KST_AVC_PARAM, 513)},
        {"length huge", avcBlock(kSetVolumeMic1, KST_AVC_PARAM, 0x7FFFFFFF)},
    };
    // Blocks with a parameter of 0 or 2001, or with a length of 0, 513 or more, are refused. A
    // refused block is neither logged nor applied.
    e.clearLog();
    for (const auto& c : cases)
        EXPECT_EQ(status(i2, IOCTL_KST_AVC_COMMAND, c.block, 516), static_cast<uint32_t>(ERROR_INVALID_PARAMETER))
            << c.name;
    EXPECT_TRUE(e.avcLog().empty());
    EXPECT_EQ(e.units()[0].mixer.feature.at(5).at(1).volume, 0);
    // The largest frame is carried.
    EXPECT_EQ(status(i2, IOCTL_KST_AVC_COMMAND, avcBlock(std::vector<uint8_t>(512, 0), KST_AVC_PARAM), 516), 0u);
    ASSERT_EQ(e.avcLog().size(), 1u);
    EXPECT_EQ(e.avcLog()[0].size(), 512u);
}

TEST(EngineAvc, CommandsGoToTheUnitOfTheirHandle)
{
    Engine e(2);
    auto us = e.units();
    // Only the second unit's V2 path is opened. The command must change that unit's mixer and
    // leave the first unit's at 0.
    uint32_t second = e.open(us[1].pathV2).handle;
    auto block = avcBlock(kSetVolumeMic1);
    ASSERT_EQ(e.ioctl(second, IOCTL_KST_AVC_COMMAND, block.data(), block.size(), 516).status, 0u);
    // us was taken before the command, so it is read again.
    us = e.units();
    EXPECT_EQ(us[0].mixer.feature.at(5).at(1).volume, 0);
    EXPECT_EQ(us[1].mixer.feature.at(5).at(1).volume, -14 * 256);
}

// ---- fault switches ---------------------------------------------------------------------------

TEST_F(EngineTest, FaultSwitches)
{
    // setVersion changes what GET_DRIVER_VERSION reports, here checked on an interface handle.
    e.setVersion(2, 12);
    auto v = as<_KST_DRIVER_VERSION>(call(i2, IOCTL_KST_GET_DRIVER_VERSION, {}, 12).output);
    EXPECT_EQ(v.bMajor, 2);
    EXPECT_EQ(v.bMinor, 12);

    // A failure is set per code: the V2 id list fails with the chosen error while the V1 id-list
    // code still succeeds.
    e.failRequest(IOCTL_KST_GET_DEVICE_IDS, ERROR_GEN_FAILURE);
    EXPECT_EQ(status(c2, IOCTL_KST_GET_DEVICE_IDS, {}, 260), static_cast<uint32_t>(ERROR_GEN_FAILURE));
    EXPECT_EQ(status(c1, IOCTL_KST_GET_DEVICE_IDS_V1, {}, 260), 0u);
    e.failRequest(IOCTL_KST_AVC_COMMAND, ERROR_TIMEOUT);
    EXPECT_EQ(status(i1, IOCTL_KST_AVC_COMMAND, avcBlock(kSetVolumeMic1), 516), static_cast<uint32_t>(ERROR_TIMEOUT));
    // A failed AV/C command is not applied to the mixer.
    EXPECT_EQ(e.units()[0].mixer.feature.at(5).at(1).volume, 0) << "a failed command does not reach the unit";
    // An error of 0 removes the switch for that code, leaving only the AV/C failure in settings.
    e.failRequest(IOCTL_KST_GET_DEVICE_IDS, 0);
    EXPECT_EQ(status(c2, IOCTL_KST_GET_DEVICE_IDS, {}, 260), 0u);
    EXPECT_EQ(e.settings().failures.size(), 1u);
    // clearFailures removes every switch, so the AV/C command succeeds again.
    e.clearFailures();
    EXPECT_EQ(status(i1, IOCTL_KST_AVC_COMMAND, avcBlock(kSetVolumeMic1), 516), 0u);

    // With pending on, requests on interface handles report pending while requests on the control
    // device still complete at once.
    e.setPending(true);
    EXPECT_TRUE(call(i1, IOCTL_KST_AVC_COMMAND, avcBlock(kSetVolumeMic1), 516).pending);
    EXPECT_TRUE(call(i2, IOCTL_KST_GET_CAPABILITIES, {}, 4).pending);
    EXPECT_FALSE(call(c2, IOCTL_KST_GET_DEVICE_IDS, {}, 260).pending) << "the control device is synchronous";
    e.setPending(false);
    EXPECT_FALSE(call(i2, IOCTL_KST_GET_CAPABILITIES, {}, 4).pending);

    // "reject on": the request goes through, the unit answers REJECTED and keeps its mixer.
    const auto before = e.units()[0].mixer.feature.at(5).at(1);
    const std::vector<uint8_t> quieter = {0x00, 0x08, 0xB8, 0x81, 0x05, 0x10, 0x02, 0x01, 0x02, 0x02, 0xE0, 0x00};
    // The reject switch is set through control and answered with status 0.
    EXPECT_EQ(e.control({"reject", "on"}).status, 0u);
    // A volume frame and a selector frame are each answered with REJECTED while the request itself
    // succeeds.
    for (const auto& frame : {quieter, std::vector<uint8_t>{0x00, 0x08, 0xB8, 0x80, 0x04, 0x10, 0x02, 0x02, 0x01}}) {
        IoctlResult r = call(i1, IOCTL_KST_AVC_COMMAND, avcBlock(frame), 516);
        ASSERT_EQ(r.status, 0u);
        EXPECT_EQ(as<_KST_AVC_RESPONSE>(r.output).Data[4], kAvcRejected) << hexBytes(frame.data(), frame.size());
    }
    EXPECT_EQ(e.units()[0].mixer.feature.at(5).at(1), before);
    // Selector 4 may have no entry, so count guards the call to at().
    EXPECT_EQ(e.units()[0].mixer.selector.count(4) ? e.units()[0].mixer.selector.at(4) : 0, 0);
    // The switch appears in the JSON state as "reject".
    EXPECT_EQ(nlohmann::json::parse(e.stateJson())["reject"], true);
    EXPECT_EQ(e.control({"reject", "off"}).status, 0u);
    // With reject off, the same volume frame is accepted; its value bytes E0 00 give -32 * 256.
    IoctlResult r = call(i1, IOCTL_KST_AVC_COMMAND, avcBlock(quieter), 516);
    EXPECT_EQ(as<_KST_AVC_RESPONSE>(r.output).Data[4], kAvcAccepted);
    EXPECT_EQ(e.units()[0].mixer.feature.at(5).at(1).volume, -32 * 256);
}

// ---- control commands and state ---------------------------------------------------------------

TEST(EngineControl, CommandsChangeTheEngine)
{
    Engine e(1);
    uint32_t c2 = e.open(std::string("\\\\.\\") + KST_INTERFACE_V2_TEXT).handle;
    uint32_t v = 5;
    // c2 registers so that "event" below has a handle to queue to.
    ASSERT_EQ(e.ioctl(c2, IOCTL_KST_REGISTER_EVENT, &v, 4, 0).status, 0u);

    // plug replies with the new unit's id as decimal text.
    ControlReply r = e.control({"plug", "Booth", "KS99"});
    ASSERT_EQ(r.status, 0u) << r.text;
    uint32_t id = static_cast<uint32_t>(std::stoul(r.text));
    EXPECT_EQ(e.units().back().name, "Booth");
    EXPECT_EQ(e.units().back().serial, "KS99");
    // A second plug with the same serial is refused.
    EXPECT_EQ(e.control({"plug", "Booth", "KS99"}).status, static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(e.control({"unplug", std::to_string(id)}).status, 0u);
    // Unplugging an id that is no longer connected gives ERROR_DEVICE_NOT_CONNECTED, not the
    // parameter error that malformed ids get.
    EXPECT_EQ(e.control({"unplug", std::to_string(id)}).status, static_cast<uint32_t>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(e.units().size(), 1u);

    // "event -4" queues an event that the registered c2 can then fetch.
    EXPECT_EQ(e.control({"event", "-4"}).status, 0u);
    _KST_NOTIFICATION n{};
    ASSERT_EQ(e.ioctl(c2, IOCTL_KST_GET_NOTIFICATION, nullptr, 0, 12).status, 0u);
    // "version" takes a major.minor pair.
    EXPECT_EQ(e.control({"version", "3.0"}).status, 0u);
    EXPECT_EQ(e.settings().versionMajor, 3);
    // The code is given in hexadecimal: 0x80882860 is IOCTL_KST_GET_DEVICE_IDS, and the error is
    // decimal 31.
    EXPECT_EQ(e.control({"fail", "0x80882860", "31"}).status, 0u);
    EXPECT_EQ(e.settings().failures.at(IOCTL_KST_GET_DEVICE_IDS), 31u);
    EXPECT_EQ(e.control({"fail", "clear"}).status, 0u);
    EXPECT_TRUE(e.settings().failures.empty());
    EXPECT_EQ(e.control({"pending", "on"}).status, 0u);
    EXPECT_TRUE(e.settings().pending);
    // clear-log empties the request log, which held the register and GET_NOTIFICATION requests.
    EXPECT_EQ(e.control({"clear-log"}).status, 0u);
    EXPECT_TRUE(e.requestLog().empty());
    (void)n;
}

TEST(EngineControl, BadCommandsAreRefusedWithAMessage)
{
    Engine e(1);
    // Covers empty and unknown commands, wrong argument counts, an over-long name and a bad
    // serial. It also covers ids that are zero, negative or not numbers, event types that are not
    // 32-bit integers, malformed versions, a zero error, and a request code above 32 bits.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"launch"},
        {"state", "x"},
        {"plug", std::string(40, 'a')},
        {"plug", "a", "b", "c"},
        {"plug", "a", "bad serial"},
        {"unplug"},
        {"unplug", "x"},
        {"unplug", "0"},
        {"unplug", "-1"},
        {"event"},
        {"event", "2.5"},
        {"event", "99999999999"},
        {"version", "2"},
        {"version", "2.256"},
        {"version", "a.b"},
        {"version", "-1.3"},
        {"fail", "0x80882860"},
        {"fail", "0x80882860", "0"},
        {"fail", "zz", "31"},
        {"fail", "0x1FFFFFFFF", "31"},
        {"pending", "maybe"},
        {"reject"},
        {"reject", "yes"},
        {"clear-log", "now"},
    };
    // Every refusal carries a message of a single line.
    for (const auto& words : bad) {
        ControlReply r = e.control(words);
        EXPECT_EQ(r.status, static_cast<uint32_t>(ERROR_INVALID_PARAMETER)) << joinCommandLine(words);
        EXPECT_FALSE(r.text.empty());
        EXPECT_EQ(r.text.find('\n'), std::string::npos) << r.text;
    }
    // None of the refused plugs added a unit.
    EXPECT_EQ(e.units().size(), 1u);
}

TEST(EngineControl, NumbersAreDecimalOrHexadecimalAfter0x)
{
    struct Case {
        std::vector<std::string> words;
        uint64_t value;  // the id, the event type, or the request code then the error
    };
    // Leading zeros stay decimal ("010" is 10), while 0x or 0X switches to hexadecimal. Ids span
    // the whole unsigned 32-bit range, and event types span the signed range with a leading minus.
    const Case good[] = {
        {{"unplug", "010"}, 10},
        {{"unplug", "0x10"}, 16},
        {{"unplug", "0X1f"}, 31},
        {{"unplug", "4294967295"}, 0xFFFFFFFFu},
        {{"event", "-010"}, static_cast<uint32_t>(-10)},
        {{"event", "0x7FFFFFFF"}, 0x7FFFFFFF},
        {{"event", "-2147483648"}, 0x80000000u},
        {{"fail", "0x80882860", "010"}, 10},
    };
    for (const auto& c : good) {
        ControlCommand cmd;
        std::string error;
        ASSERT_TRUE(parseControl(c.words, cmd, error)) << joinCommandLine(c.words) << ": " << error;
        // Picks the parsed field that each command fills: id for unplug, eventType for event, and
        // error for fail.
        uint64_t got = c.words[0] == "unplug"  ? cmd.id
                       : c.words[0] == "event" ? static_cast<uint32_t>(cmd.eventType)
                                               : cmd.error;
        EXPECT_EQ(got, c.value) << joinCommandLine(c.words);
    }
    // Refused forms: 0x without digits, other radix prefixes, exponents, spaces, a plus sign, a
    // doubled prefix, trailing letters, values past 32 bits, a doubled or bare minus, event types
    // past the signed range even in hexadecimal, and hexadecimal in a version.
    const std::vector<std::vector<std::string>> bad = {
        {"unplug", "0x"},     {"unplug", "0o10"},           {"unplug", "1e3"},         {"unplug", " 1"},
        {"unplug", "+1"},     {"unplug", "0x0x1"},          {"unplug", "0x100000000"}, {"unplug", "08x"},
        {"event", "--1"},     {"event", "0x80000000"},      {"event", "-2147483649"},  {"event", "-"},
        {"version", "0x2.1"}, {"fail", "0x80882860", "0x"},
    };
    for (const auto& words : bad) {
        ControlCommand cmd;
        std::string error;
        EXPECT_FALSE(parseControl(words, cmd, error)) << joinCommandLine(words);
    }
}

TEST(EngineControl, AWrongNumberOfArgumentsIsReportedAsSuch)
{
    // Each case gives a command a number of arguments it does not take.
    const std::vector<std::vector<std::string>> cases = {
        {"state", "x"}, {"plug", "a", "b", "c"}, {"unplug"},  {"unplug", "1", "2"}, {"event"}, {"version"},
        {"fail", "1"},  {"fail", "clear", "x"},  {"pending"}, {"clear-log", "x"},
    };
    for (const auto& words : cases) {
        ControlCommand cmd;
        std::string error;
        EXPECT_FALSE(parseControl(words, cmd, error));
        // rfind at 0 tests that the message begins with the command, the phrase and the count
        // given, for example "unplug: wrong number of arguments (2 given)". A usage text for the
        // command must appear somewhere in the message.
        EXPECT_EQ(
            error.rfind(words[0] + ": wrong number of arguments (" + std::to_string(words.size() - 1) + " given)", 0),
            0u)
            << error;
        EXPECT_NE(error.find("usage: " + words[0]), std::string::npos) << error;
    }
}

TEST(EngineControl, CommandLinesSurviveTheWire)
{
    // Words with spaces, quotes, backslashes, and an empty word must all come back unchanged after
    // joining and splitting.
    const std::vector<std::vector<std::string>> cases = {
        {"plug"}, {"plug", "Kestrun 2", "KS1"}, {"plug", "a \"quoted\" \\ name"}, {"plug", ""}, {"event", "-3"}};
    for (const auto& words : cases) {
        std::vector<std::string> back;
        ASSERT_TRUE(splitCommandLine(joinCommandLine(words), back)) << joinCommandLine(words);
        EXPECT_EQ(back, words);
    }
    std::vector<std::string> w;
    // Refused: an unclosed quote, a quote inside a word, text right after a closing quote, and a
    // backslash that ends the line inside a quote.
    EXPECT_FALSE(splitCommandLine("plug \"open", w));
    EXPECT_FALSE(splitCommandLine("plug a\"b", w));
    EXPECT_FALSE(splitCommandLine("plug \"a\"b", w));
    EXPECT_FALSE(splitCommandLine("plug \"a\\", w));
}

TEST(EngineState, JsonHoldsSettingsUnitsAndLogs)
{
    Engine e(2);
    uint32_t c2 = e.open(std::string("\\\\.\\") + KST_INTERFACE_V2_TEXT).handle;
    uint32_t itf = e.open(e.units()[0].pathV1).handle;
    auto rate = words({0, 96000});
    // These two calls are the only entries in the request log; failRequest is not a request and is
    // not logged.
    e.ioctl(c2, IOCTL_KST_SET_SAMPLE_RATE, rate.data(), rate.size(), 0);
    auto block = avcBlock(kSetVolumeMic1);
    e.ioctl(itf, IOCTL_KST_AVC_COMMAND, block.data(), block.size(), 516);
    e.failRequest(IOCTL_KST_SUSPEND, 5);

    auto j = nlohmann::json::parse(e.stateJson());
    EXPECT_EQ(j["version"], "2.13");
    EXPECT_EQ(j["sample_rate"], 96000);
    EXPECT_EQ(j["buffer_time"], 8000);
    // 2000 is the fresh engine's CPU setting, the same default that GET_CPU_SETTINGS reports as
    // KST_CPU_MEDIUM.
    EXPECT_EQ(j["cpu_setting"], 2000);
    EXPECT_EQ(j["device_flag"], 0);
    EXPECT_EQ(j["suspended"], false);
    EXPECT_EQ(j["sync_master"], e.units()[0].id);
    EXPECT_EQ(j["sync_option"], 0);
    // Failures are keyed by the request code in lower-case hexadecimal.
    EXPECT_EQ(j["failures"]["0x80882a04"], 5);
    ASSERT_EQ(j["units"].size(), 2u);
    EXPECT_EQ(j["units"][1]["name"], "Kestrun 2");
    EXPECT_EQ(j["units"][1]["sync_type"], KST_SYNC_TYPE_NON_MASTER);
    // Mixer keys are feature, channel and selector numbers written as strings; selector 4 is
    // present with 0.
    EXPECT_EQ(j["units"][0]["mixer"]["feature"]["5"]["1"]["volume"], -3584);
    EXPECT_EQ(j["units"][0]["mixer"]["selector"]["4"], 0);
    ASSERT_EQ(j["requests"].size(), 2u);
    // Request codes are written in lower-case hexadecimal, while inputs and AV/C frames are
    // written as upper-case byte pairs.
    EXPECT_EQ(j["requests"][0]["code"], "0x808828c4");
    EXPECT_EQ(j["requests"][0]["input"], "00 00 00 00 00 77 01 00");
    EXPECT_EQ(j["requests"][1]["code"], "0x80883004");
    ASSERT_EQ(j["avc"].size(), 1u);
    EXPECT_EQ(j["avc"][0], "00 08 B8 81 05 10 02 01 02 02 F2 00");
}

TEST(EngineState, LogsKeepTheNewestEntries)
{
    Engine e(1);
    uint32_t c2 = e.open(std::string("\\\\.\\") + KST_INTERFACE_V2_TEXT).handle;
    uint32_t itf = e.open(e.units()[0].pathV2).handle;
    auto block = avcBlock(kSetVolumeMic1);
    // kMaxLogEntries + 10 logged requests, followed by kMaxLogEntries + 3 AV/C commands that go
    // into both logs.
    for (uint32_t i = 0; i < kMaxLogEntries + 10; ++i) {
        uint32_t flag = i;
        e.ioctl(c2, IOCTL_KST_SET_DEVICE_FLAG, &flag, 4, 0);
    }
    for (uint32_t i = 0; i < kMaxLogEntries + 3; ++i)
        e.ioctl(itf, IOCTL_KST_AVC_COMMAND, block.data(), block.size(), 516);
    auto log = e.requestLog();
    ASSERT_EQ(log.size(), kMaxLogEntries);
    // The newest kMaxLogEntries requests are all AV/C commands, so the oldest one kept is also an
    // AV/C command.
    EXPECT_EQ(log.front().code, IOCTL_KST_AVC_COMMAND);
    EXPECT_EQ(e.avcLog().size(), kMaxLogEntries);
    auto j = nlohmann::json::parse(e.stateJson());
    // Requests dropped: (kMaxLogEntries + 10) + (kMaxLogEntries + 3) minus the kMaxLogEntries
    // kept. Three AV/C frames are dropped.
    EXPECT_EQ(j["requests_dropped"], kMaxLogEntries + 13);
    EXPECT_EQ(j["avc_dropped"], 3);
    // clearLog resets the dropped counters as well as the entries.
    e.clearLog();
    j = nlohmann::json::parse(e.stateJson());
    EXPECT_EQ(j["requests_dropped"], 0);
    EXPECT_EQ(j["avc_dropped"], 0);
}

// What a client sends beyond the valid inputs (here 20,000 unknown requests of 64 KiB) cannot
// grow the log past its bytes, nor the state past what a reader takes.
TEST(EngineState, LongInputsAreCutAndTheLogIsBoundedByBytes)
{
    Engine e(1);
    uint32_t c2 = e.open(std::string("\\\\.\\") + KST_INTERFACE_V2_TEXT).handle;
    // 64 KiB of one filler byte. The call index is written into its first four bytes so that each
    // logged input can be told apart.
    std::vector<uint8_t> big(64u << 10, 0xC3);
    const uint32_t n = 20000;
    for (uint32_t i = 0; i < n; ++i) {
        std::memcpy(big.data(), &i, 4);
        // An unknown code, so each call is refused yet still logged.
        e.ioctl(c2, 0x80889000u, big.data(), big.size(), 0);
    }
    uint32_t flag = 7;
    // One short, valid request comes last.
    e.ioctl(c2, IOCTL_KST_SET_DEVICE_FLAG, &flag, 4, 0);
    auto log = e.requestLog();
    size_t bytes = 0;
    for (const auto& r : log) bytes += r.input.size();
    EXPECT_LE(bytes, kMaxLogBytes);
    // Every long input is cut to kMaxLoggedInput bytes, so the byte cap still leaves room for at
    // least kMaxLogBytes / kMaxLoggedInput entries.
    ASSERT_GE(log.size(), kMaxLogBytes / kMaxLoggedInput);
    for (size_t i = 0; i + 1 < log.size(); ++i) {
        ASSERT_EQ(log[i].input.size(), kMaxLoggedInput) << i;
        // inputLength keeps the size the client sent, 65536, and not the size that was kept.
        EXPECT_EQ(log[i].inputLength, big.size());
        EXPECT_EQ(log[i].status, static_cast<uint32_t>(ERROR_INVALID_FUNCTION));
    }
    uint32_t newest = 0;
    // The entry before the last is the newest unknown request, so its first word is n - 1 = 19999.
    std::memcpy(&newest, log[log.size() - 2].input.data(), 4);
    EXPECT_EQ(newest, n - 1);
    EXPECT_EQ(log.back().input, word(7)) << "a short input is kept whole";
    EXPECT_EQ(log.back().inputLength, 4u);

    const std::string text = e.stateJson();
    // The JSON text stays under 16 MiB.
    EXPECT_LT(text.size(), size_t{16} << 20);
    auto j = nlohmann::json::parse(text);
    ASSERT_EQ(j["requests"].size(), log.size());
    // n + 1 requests were made in all, less those kept.
    EXPECT_EQ(j["requests_dropped"], n + 1 - log.size());
    EXPECT_EQ(j["requests"][0]["input_length"], big.size());
    // Each byte takes two hex digits, with a space between bytes, so kMaxLoggedInput bytes give
    // kMaxLoggedInput * 3 - 1 characters.
    EXPECT_EQ(j["requests"][0]["input"].get<std::string>().size(), kMaxLoggedInput * 3 - 1);
    EXPECT_EQ(j["requests"].back()["input"], "07 00 00 00");
    EXPECT_EQ(j["requests"].back()["input_length"], 4);
}
