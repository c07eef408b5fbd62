// The generation-2 control-device handle against the driver stand-in.
#include <Kst1394Driver.h>

#include "DriverFixture.h"

#include <cstring>
#include <functional>
#include <ostream>

namespace kst::test {
namespace {

using kst::gen2::CKst1394Driver;

// Sentinel for a byte count that a call must leave untouched.
constexpr DWORD kUntouched = 0xDEADBEEF;

class Kst1394DriverTest : public DriverFixture {};

// ---- Open and the version check ----------------------------------------------------------

struct VersionCase {
    BYTE major;
    BYTE minor;
    // The value Open must return for this version.
    DWORD expected;
    // Lets gtest print a case as major.minor.
    friend void PrintTo(const VersionCase& c, std::ostream* os) { *os << int(c.major) << "." << int(c.minor); }
};

class Kst1394DriverVersion : public DriverFixture, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(Kst1394DriverVersion, IsCheckedWhenOpening)
{
    const VersionCase& c = GetParam();
    SetDriverVersion(c.major, c.minor);
    CKst1394Driver drv;
    EXPECT_EQ(drv.Open(), c.expected);
    // Open sends exactly one request, the version query with a 12-byte output.
    EXPECT_EQ(Describe(Requests()), (std::vector<std::string>{Describe(IOCTL_KST_GET_DRIVER_VERSION, 0, 12)}));
    EXPECT_EQ(bool(drv.IsOpen()), c.expected == 0);

    // A refused driver leaves the object closed: every request is refused without a request.
    if (c.expected != 0) {
        ClearRequests();
        DWORD flag = 1;
        _KST_CLOCK_INFO clock{};
        _KST_NOTIFICATION notification{};
        EXPECT_EQ(drv.GetDeviceFlag(&flag), KST_E_NOT_OPEN);
        EXPECT_EQ(drv.SetSampleRate(48000), KST_E_NOT_OPEN);
        EXPECT_EQ(drv.GetClockInfo(&clock), KST_E_NOT_OPEN);
        EXPECT_EQ(drv.GetNotification(&notification), KST_E_NOT_OPEN);
        EXPECT_EQ(drv.Suspend(), KST_E_NOT_OPEN);
        EXPECT_TRUE(Requests().empty());
    }
}

// With major 2, minor 13, 200 and 255 are accepted; minor 12 and every other major shown are
// refused.
INSTANTIATE_TEST_SUITE_P(Versions, Kst1394DriverVersion,
                         ::testing::Values(VersionCase{2, 13, 0}, VersionCase{2, 200, 0}, VersionCase{2, 255, 0},
                                           VersionCase{2, 12, KST_E_DRIVER_VERSION},
                                           VersionCase{1, 99, KST_E_DRIVER_VERSION},
                                           VersionCase{3, 0, KST_E_DRIVER_VERSION},
                                           VersionCase{0, 13, KST_E_DRIVER_VERSION},
                                           VersionCase{130, 13, KST_E_DRIVER_VERSION}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) {
                             // For example {2, 13} becomes "v2_13"; names must be unique
                             // identifiers within the suite.
                             return "v" + std::to_string(info.param.major) + "_" + std::to_string(info.param.minor);
                         });

TEST_F(Kst1394DriverTest, OpenTwiceMakesNoSecondRequest)
{
    CKst1394Driver drv;
    ASSERT_EQ(drv.Open(), 0u);
    ClearRequests();
    // A second Open while open returns 0 and sends nothing.
    EXPECT_EQ(drv.Open(), 0u);
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(drv.IsOpen());
}

TEST_F(Kst1394DriverTest, FailedVersionRequestClosesAndReturnsItsCode)
{
    // No unit id, so the engine fails the version request on every handle.
    FailRequest(IOCTL_KST_GET_DRIVER_VERSION, ERROR_GEN_FAILURE);
    CKst1394Driver drv;
    EXPECT_EQ(drv.Open(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_FALSE(drv.IsOpen());
    DWORD flag = 0;
    EXPECT_EQ(drv.GetDeviceFlag(&flag), KST_E_NOT_OPEN);
}

TEST_F(Kst1394DriverTest, NoDriverGivesTheWin32ErrorOfTheOpening)
{
    // Both the tap and the server stop and the tap's socket file is unlinked, so opening cannot
    // connect.
    StopDriver();
    CKst1394Driver drv;
    DWORD result = drv.Open();
    EXPECT_NE(result, 0u);
    // The library's own codes have the top three bits set; a Win32 error such as 2 gives 0 under
    // this mask.
    EXPECT_NE(result & 0xE0000000u, 0xE0000000u) << "a Win32 error, not one of the library's codes";
    EXPECT_FALSE(drv.IsOpen());
}

TEST_F(Kst1394DriverTest, CloseThenOpenOpensAFreshHandleAndAsksTheVersionAgain)
{
    CKst1394Driver drv;
    ASSERT_EQ(drv.Open(), 0u);
    drv.Close();
    EXPECT_FALSE(drv.IsOpen());
    drv.Close();  // closing a closed object does nothing
    ASSERT_EQ(drv.Open(), 0u);
    std::vector<LoggedRequest> log = Requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].code, IOCTL_KST_GET_DRIVER_VERSION);
    EXPECT_EQ(log[1].code, IOCTL_KST_GET_DRIVER_VERSION);
    // Each Open is a new connection, and the tap numbers each connection separately.
    EXPECT_NE(log[0].handle, log[1].handle);
}

// ---- IoControl ---------------------------------------------------------------------------

TEST_F(Kst1394DriverTest, IoControlWhileClosedLeavesTheByteCountAlone)
{
    CKst1394Driver drv;
    _KST_CLOCK_INFO clock{};
    DWORD bytes = kUntouched;
    EXPECT_EQ(drv.IoControl(IOCTL_KST_GET_CLOCK_INFO, nullptr, 0, &clock, sizeof clock, &bytes), KST_E_NOT_OPEN);
    // While closed, IoControl refuses before touching the byte count and sends no request.
    EXPECT_EQ(bytes, kUntouched);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(Kst1394DriverTest, IoControlWhileOpenAlwaysStoresTheByteCount)
{
    CKst1394Driver drv;
    ASSERT_EQ(drv.Open(), 0u);

    _KST_CLOCK_INFO clock{};
    DWORD bytes = kUntouched;
    EXPECT_EQ(drv.IoControl(IOCTL_KST_GET_CLOCK_INFO, nullptr, 0, &clock, sizeof clock, &bytes), 0u);
    EXPECT_EQ(bytes, sizeof clock);

    bytes = kUntouched;
    EXPECT_EQ(drv.IoControl(IOCTL_KST_RESUME, nullptr, 0, nullptr, 0, &bytes), 0u);
    EXPECT_EQ(bytes, 0u) << "no output: the count is 0";

    // Set after Open: injected failures apply to later requests on an open handle.
    FailRequest(IOCTL_KST_GET_CLOCK_INFO, ERROR_DEVICE_NOT_CONNECTED);
    bytes = kUntouched;
    EXPECT_EQ(drv.IoControl(IOCTL_KST_GET_CLOCK_INFO, nullptr, 0, &clock, sizeof clock, &bytes),
              static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    // On failure the count is stored as 0 instead of left at the sentinel.
    EXPECT_EQ(bytes, 0u) << "a failed request stores the count too";

    // The count pointer may be omitted.
    EXPECT_EQ(drv.IoControl(IOCTL_KST_RESUME, nullptr, 0, nullptr, 0), 0u) << "no count asked for";
}

TEST_F(Kst1394DriverTest, AFailedRequestLeavesTheHandleOpen)
{
    CKst1394Driver drv;
    ASSERT_EQ(drv.Open(), 0u);
    FailRequest(IOCTL_KST_SUSPEND, ERROR_NOT_SUPPORTED);
    // Cleared after the rule is set, so the log holds only the two calls below.
    ClearRequests();
    EXPECT_EQ(drv.Suspend(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_TRUE(drv.IsOpen());
    EXPECT_EQ(drv.Resume(), 0u);
    EXPECT_EQ(Describe(Requests()),
              (std::vector<std::string>{Describe(IOCTL_KST_SUSPEND, 0, 0), Describe(IOCTL_KST_RESUME, 0, 0)}));
}

// ---- the typed requests ------------------------------------------------------------------

struct TypedCase {
    const char* name;
    DWORD code;
    DWORD inSize;
    DWORD outSize;
    // Makes the typed call on the open driver and returns its result.
    std::function<DWORD(CKst1394Driver&)> call;
    std::vector<DWORD> inputWords;  // expected leading words of the input
};

TEST_F(Kst1394DriverTest, TypedRequestsSendTheirCodeAndSizes)
{
    // One unit, so every request that names a unit has a valid id.
    const DWORD unit = SetUnitCount(1)[0];
    // Shared by the case lambdas by reference; later cases reuse what earlier ones filled in.
    struct Buffers {
        DWORD flag = 1;
        DWORD unitId = 0;
        _KST_DRIVER_VERSION version{};
        _KST_NOTIFICATION notification{};
        _KST_DEVICE_ID_LIST ids{};
        _KST_DEVICE_PROPERTIES properties{};
        _KST_CPU_SETTINGS cpu{};
        _KST_BUFFER_SETTINGS buffer{};
        _KST_CLOCK_INFO clock{};
        _KST_DEVICE_SYNCH_MODE_INFO syncInfo{};
        _KST_SYNC_MODE syncMode{};
        _KST_SYNC_MASTER syncMaster{};
    } b;
    b.unitId = unit;

    CKst1394Driver drv;
    ASSERT_EQ(drv.Open(), 0u);
    // Auto-reset, initially unsignaled; its handle value is what RegisterEvent must send.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    // The register request is expected to carry the handle value cut to 32 bits.
    const DWORD eventValue = static_cast<DWORD>(reinterpret_cast<uintptr_t>(event));
    // Values the driver accepts: a mode it offers, a CPU setting, the unit as master.
    ASSERT_EQ(drv.GetSyncModeInfo(&b.unitId, &b.syncInfo), 0u);
    ASSERT_GT(b.syncInfo.dwModeCount, 0u);
    // The first mode the unit offers, so SetSyncMode is accepted.
    b.syncMode = _KST_SYNC_MODE{unit, b.syncInfo.Modes[0].dwType, b.syncInfo.Modes[0].dwValue};
    b.syncMaster = _KST_SYNC_MASTER{0, 1, unit};
    b.cpu.dwCpuSetting = KST_CPU_LOW;

    // In this order: the event is registered before a notification is read.
    // clang-format off
    const std::vector<TypedCase> cases = {
        {"GetDriverVersion", IOCTL_KST_GET_DRIVER_VERSION, 0, 12, [&](auto& d) { return d.GetDriverVersion(&b.version); }, {}},
        {"GetDeviceFlag", IOCTL_KST_GET_DEVICE_FLAG, 0, 4, [&](auto& d) { return d.GetDeviceFlag(&b.flag); }, {}},
        {"SetDeviceFlag", IOCTL_KST_SET_DEVICE_FLAG, 4, 0,
         [&](auto& d) {
             // GetDeviceFlag has just overwritten b.flag, so it is set back to give input word 1.
             b.flag = 1;
             return d.SetDeviceFlag(&b.flag);
         },
         {1}},
        {"RegisterEvent", IOCTL_KST_REGISTER_EVENT, 4, 0, [&](auto& d) { return d.RegisterEvent(event); }, {eventValue}},
        {"GetNotification", IOCTL_KST_GET_NOTIFICATION, 0, 12,
         [&](auto& d) {
             // Queued after RegisterEvent in the list, so the event reaches this handle and the
             // read returns type 2, checked after the loop.
             QueueEvent(2);
             return d.GetNotification(&b.notification);
         },
         {}},
        {"GetDeviceIds", IOCTL_KST_GET_DEVICE_IDS, 0, 260, [&](auto& d) { return d.GetDeviceIds(&b.ids); }, {}},
        {"GetDeviceProperties", IOCTL_KST_GET_DEVICE_PROPERTIES, 4, 432,
         [&](auto& d) { return d.GetDeviceProperties(&b.unitId, &b.properties); }, {unit}},
        {"SetDeviceProperties", IOCTL_KST_SET_DEVICE_PROPERTIES, 432, 0,
         [&](auto& d) { return d.SetDeviceProperties(&b.properties); }, {unit}},
        {"GetCpuSettings", IOCTL_KST_GET_CPU_SETTINGS, 0, 16, [&](auto& d) { return d.GetCpuSettings(&b.cpu); }, {}},
        {"SetCpuSettings", IOCTL_KST_SET_CPU_SETTINGS, 16, 0,
         [&](auto& d) {
             // GetCpuSettings has just overwritten b.cpu, so the setting is put back to a value
             // the driver accepts.
             b.cpu.dwCpuSetting = KST_CPU_LOW;
             return d.SetCpuSettings(&b.cpu);
         },
         {0, 0, 0, KST_CPU_LOW}},
        {"GetBufferSettings", IOCTL_KST_GET_BUFFER_SETTINGS, 0, 16,
         [&](auto& d) { return d.GetBufferSettings(&b.buffer); }, {}},
        {"SetBufferSettings", IOCTL_KST_SET_BUFFER_SETTINGS, 16, 0,
         [&](auto& d) {
             // The first input word is expected to be this buffer time.
             b.buffer.dwBufferTime = 4000;
             return d.SetBufferSettings(&b.buffer);
         },
         {4000}},
        {"GetClockInfo", IOCTL_KST_GET_CLOCK_INFO, 0, 44, [&](auto& d) { return d.GetClockInfo(&b.clock); }, {}},
        {"SetSampleRate", IOCTL_KST_SET_SAMPLE_RATE, 8, 0, [&](auto& d) { return d.SetSampleRate(44100); }, {0, 44100}},
        {"SetSyncOption", IOCTL_KST_SET_SYNC_OPTION, 8, 0, [&](auto& d) { return d.SetSyncOption(3); }, {0, 3}},
        {"GetSyncModeInfo", IOCTL_KST_GET_SYNC_MODE_INFO, 4, 824,
         [&](auto& d) { return d.GetSyncModeInfo(&b.unitId, &b.syncInfo); }, {unit}},
        {"SetSyncMode", IOCTL_KST_SET_SYNC_MODE, 12, 0, [&](auto& d) { return d.SetSyncMode(&b.syncMode); },
         {unit, b.syncMode.dwType, b.syncMode.dwValue}},
        {"SetSyncMaster", IOCTL_KST_SET_SYNC_MASTER, 12, 0, [&](auto& d) { return d.SetSyncMaster(&b.syncMaster); },
         {0, 1, unit}},
        {"Suspend", IOCTL_KST_SUSPEND, 0, 0, [&](auto& d) { return d.Suspend(); }, {}},
        {"Resume", IOCTL_KST_RESUME, 0, 0, [&](auto& d) { return d.Resume(); }, {}},
    };
    // clang-format on
    ASSERT_EQ(cases.size(), 20u);

    // Each case must produce exactly one request with its code, sizes and leading input words.
    for (const TypedCase& c : cases) {
        // Names the failing case in gtest output.
        SCOPED_TRACE(c.name);
        ClearRequests();
        EXPECT_EQ(c.call(drv), 0u);
        std::vector<LoggedRequest> log = Requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(Describe(log), (std::vector<std::string>{Describe(c.code, c.inSize, c.outSize)}));
        // The word index is printed on a mismatch.
        for (size_t i = 0; i < c.inputWords.size(); ++i) EXPECT_EQ(log[0].InputWord(i), c.inputWords[i]) << i;
    }
    // Type 2 comes from the QueueEvent(2) in the GetNotification case.
    EXPECT_EQ(b.notification.dwType, 2);
    CloseHandle(event);
}

TEST_F(Kst1394DriverTest, ATypedRequestReturnsTheDriversErrorUnchanged)
{
    CKst1394Driver drv;
    ASSERT_EQ(drv.Open(), 0u);
    FailRequest(IOCTL_KST_SET_SAMPLE_RATE, ERROR_INVALID_PARAMETER);
    // The typed call passes the driver's error through unchanged.
    EXPECT_EQ(drv.SetSampleRate(12345), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// ---- replies outside the protocol --------------------------------------------------------

TEST_F(Kst1394DriverTest, UnitIdCountBeyondTheRecordIsCut)
{
    const std::vector<DWORD> units = SetUnitCount(3);
    // The tap rewrites the reply's count to 70 while the reply lists only three ids.
    SetReportedDeviceIdCount(70);
    CKst1394Driver drv;
    ASSERT_EQ(drv.Open(), 0u);
    _KST_DEVICE_ID_LIST ids{};
    ASSERT_EQ(drv.GetDeviceIds(&ids), 0u);
    // The record holds 64 ids, so 70 is cut to 64; the ids themselves still start with the real
    // first unit.
    EXPECT_EQ(ids.dwCount, 64u);
    EXPECT_EQ(ids.dwDeviceIds[0], units[0]);

    // A count equal to the record's capacity is kept as it is.
    SetReportedDeviceIdCount(64);
    ASSERT_EQ(drv.GetDeviceIds(&ids), 0u);
    EXPECT_EQ(ids.dwCount, 64u);
}

TEST_F(Kst1394DriverTest, ModeCountBeyondTheRecordIsCut)
{
    DWORD unit = SetUnitCount(1)[0];
    CKst1394Driver drv;
    ASSERT_EQ(drv.Open(), 0u);
    _KST_DEVICE_SYNCH_MODE_INFO info{};
    // Both one above the 16-mode capacity and the largest DWORD are cut to 16.
    for (DWORD reported : {17u, 0xFFFFFFFFu}) {
        SetReportedModeCount(reported);
        ASSERT_EQ(drv.GetSyncModeInfo(&unit, &info), 0u);
        EXPECT_EQ(info.dwModeCount, 16u) << reported;
    }
    SetReportedModeCount(16);
    ASSERT_EQ(drv.GetSyncModeInfo(&unit, &info), 0u);
    EXPECT_EQ(info.dwModeCount, 16u);
    // A count below the capacity is returned unchanged, here 3.
    SetReportedModeCount(3);
    ASSERT_EQ(drv.GetSyncModeInfo(&unit, &info), 0u);
    EXPECT_EQ(info.dwModeCount, 3u);
}

}  // namespace
}  // namespace kst::test
