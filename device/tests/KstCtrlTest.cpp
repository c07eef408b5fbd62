// The device-interface transport of both generations against the driver stand-in.
#include <KstAvc.h>
#include <KstCtrl.h>

#include "DriverFixture.h"

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace kst::test {
namespace {

// Output counts start at this value so a test can tell whether a call wrote them at all.
constexpr DWORD kUntouched = 0xDEADBEEF;

class KstCtrlTest : public DriverFixture {
protected:
    HDEVINFO SetV1() { return kst::CKstCtrlCore::GetDeviceInfoSet(&GUID_KST_INTERFACE_V1); }
    HDEVINFO SetV2() { return kst::CKstCtrlCore::GetDeviceInfoSet(&GUID_KST_INTERFACE_V2); }

    // EXPECT_TRUE and not ASSERT_TRUE, because gtest's ASSERT macros only work in functions
    // returning void.
    static _KST_AVC_REQUEST VolumeBlock()
    {
        _KST_AVC_REQUEST block;
        EXPECT_TRUE(KstBuildAvcRequest(&block, KstFeatureVolumeCommand(5, 1, 0xF2, 0x00)));
        return block;
    }
};

// ---- generation 2 ------------------------------------------------------------------------

TEST_F(KstCtrlTest, Gen2OpenAsksVersionThenCapabilitiesOnTheNewHandle)
{
    kst::gen2::CKstCtrl ctrl;
    HDEVINFO set = SetV2();
    ASSERT_NE(set, nullptr);
    // Opening generation 2 makes two requests: driver version (no input, 12 bytes out), then
    // capabilities (no input, 4 bytes out).
    ASSERT_EQ(ctrl.Open(0, set, &GUID_KST_INTERFACE_V2), 0u);
    EXPECT_TRUE(ctrl.IsOpen());
    std::vector<LoggedRequest> log = Requests();
    EXPECT_EQ(Describe(log), (std::vector<std::string>{Describe(IOCTL_KST_GET_DRIVER_VERSION, 0, 12),
                                                       Describe(IOCTL_KST_GET_CAPABILITIES, 0, 4)}));
    ASSERT_EQ(log.size(), 2u);
    // The same handle on both requests shows that both go to the handle Open has just created.
    EXPECT_EQ(log[0].handle, log[1].handle);
}

// expected is Open's result; PrintTo makes gtest show a case as, for example, "2.13".
struct VersionCase {
    BYTE major;
    BYTE minor;
    DWORD expected;
    friend void PrintTo(const VersionCase& c, std::ostream* os) { *os << int(c.major) << "." << int(c.minor); }
};

class KstCtrlVersion : public KstCtrlTest, public ::testing::WithParamInterface<VersionCase> {};

// The cases accept major 2 with minor 13 or 200 and refuse 2.12, 1.99 and 3.0 with
// KST_E_DRIVER_VERSION.
TEST_P(KstCtrlVersion, IsCheckedWhenOpening)
{
    const VersionCase& c = GetParam();
    SetDriverVersion(c.major, c.minor);
    kst::gen2::CKstCtrl ctrl;
    EXPECT_EQ(ctrl.Open(0, SetV2(), &GUID_KST_INTERFACE_V2), c.expected);
    EXPECT_EQ(bool(ctrl.IsOpen()), c.expected == 0);
    if (c.expected == 0) return;

    // Refused: closed again, and no later request reaches the driver.
    EXPECT_EQ(Describe(Requests()), (std::vector<std::string>{Describe(IOCTL_KST_GET_DRIVER_VERSION, 0, 12)}));
    // After a refusal only the version request was sent; capabilities were never asked.
    ClearRequests();
    _KST_AVC_REQUEST block = VolumeBlock();
    _KST_AVC_RESPONSE response{};
    DWORD caps = 0;
    DWORD bytes = kUntouched;
    // Each call on the refused object returns KST_E_CTRL_NOT_OPEN, sends nothing and, for
    // IoControl, leaves the byte count as it was.
    EXPECT_EQ(ctrl.SendAvcCommand(&block, &response), KST_E_CTRL_NOT_OPEN);
    EXPECT_EQ(ctrl.GetCapabilities(&caps), KST_E_CTRL_NOT_OPEN);
    EXPECT_EQ(ctrl.IoControl(IOCTL_KST_RESUME, nullptr, 0, nullptr, 0, &bytes), KST_E_CTRL_NOT_OPEN);
    EXPECT_EQ(bytes, kUntouched);
    EXPECT_TRUE(Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Versions, KstCtrlVersion,
                         ::testing::Values(VersionCase{2, 13, 0}, VersionCase{2, 200, 0},
                                           VersionCase{2, 12, KST_E_DRIVER_VERSION},
                                           VersionCase{1, 99, KST_E_DRIVER_VERSION},
                                           VersionCase{3, 0, KST_E_DRIVER_VERSION}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) {
                             // Gives test names such as v2_13.
                             return "v" + std::to_string(info.param.major) + "_" + std::to_string(info.param.minor);
                         });

TEST_F(KstCtrlTest, Gen2FailedVersionOrCapabilityRequestClosesWithItsCode)
{
    // Each open-time request in turn is made to fail; Open returns that Win32 code unchanged and
    // leaves the object closed.
    for (DWORD code : {IOCTL_KST_GET_DRIVER_VERSION, IOCTL_KST_GET_CAPABILITIES}) {
        SCOPED_TRACE(code);
        FailRequest(code, ERROR_NOT_SUPPORTED);
        kst::gen2::CKstCtrl ctrl;
        EXPECT_EQ(ctrl.Open(0, SetV2(), &GUID_KST_INTERFACE_V2), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
        EXPECT_FALSE(ctrl.IsOpen());
        // Code 0 lifts the failure so the next round fails only its own request.
        FailRequest(code, 0);  // back to normal
    }
}

// ---- generation 1 ------------------------------------------------------------------------

TEST_F(KstCtrlTest, Gen1OpenMakesNoRequestAndCarriesTheCommandBlock)
{
    kst::gen1::CKstCtrl ctrl;
    HDEVINFO set = SetV1();
    ASSERT_NE(set, nullptr);
    // Generation 1 opens without asking the driver anything.
    ASSERT_EQ(ctrl.Open(0, set, &GUID_KST_INTERFACE_V1), 0u);
    EXPECT_TRUE(Requests().empty());

    _KST_AVC_REQUEST block = VolumeBlock();
    _KST_AVC_RESPONSE response;
    std::memset(&response, 0x55, sizeof response);
    // The command goes out as one AV/C request with the 520-byte block in and 516 bytes out, the
    // block copied byte for byte.
    EXPECT_EQ(ctrl.SendAvcCommand(&block, &response), 0u);
    std::vector<LoggedRequest> log = Requests();
    ASSERT_EQ(Describe(log), (std::vector<std::string>{Describe(IOCTL_KST_AVC_COMMAND, 520, 516)}));
    ASSERT_EQ(log[0].input.size(), 520u);
    EXPECT_EQ(std::memcmp(log[0].input.data(), &block, 520), 0);
}

TEST_F(KstCtrlTest, Gen1RequestWhileClosedFailsWithoutARequest)
{
    kst::gen1::CKstCtrl ctrl;
    _KST_AVC_REQUEST block = VolumeBlock();
    _KST_AVC_RESPONSE response{};
    // A closed generation 1 object refuses without contacting the driver.
    EXPECT_EQ(ctrl.SendAvcCommand(&block, &response), KST_E_CTRL_NOT_OPEN);
    EXPECT_TRUE(Requests().empty());
}

// ---- opening -----------------------------------------------------------------------------

TEST_F(KstCtrlTest, IndexPastTheLastInterfaceIsNoMoreDevices)
{
    SetUnitCount(1);  // one unit: one interface
    kst::gen1::CKstCtrl ctrl;
    // With one unit only index 0 exists, so index 1 is past the end.
    EXPECT_EQ(ctrl.Open(1, SetV1(), &GUID_KST_INTERFACE_V1), KST_E_NO_MORE_DEVICES);
    EXPECT_FALSE(ctrl.IsOpen());

    SetUnitCount(0);
    kst::gen2::CKstCtrl ctrl2;
    // With no units even index 0 is past the end.
    EXPECT_EQ(ctrl2.Open(0, SetV2(), &GUID_KST_INTERFACE_V2), KST_E_NO_MORE_DEVICES);
}

TEST_F(KstCtrlTest, MissingSetOrIdentifierIsAnInvalidParameter)
{
    kst::gen2::CKstCtrl ctrl;
    // A missing set or interface identifier is refused before anything is opened.
    EXPECT_EQ(ctrl.Open(0, nullptr, &GUID_KST_INTERFACE_V2), KST_E_INVALID_PARAMETER);
    EXPECT_EQ(ctrl.Open(0, SetV2(), nullptr), KST_E_INVALID_PARAMETER);
    EXPECT_FALSE(ctrl.IsOpen());
}

TEST_F(KstCtrlTest, OpenWhileOpenIsRefusedAndChangesNothing)
{
    kst::gen2::CKstCtrl ctrl;
    HDEVINFO set = SetV2();
    ASSERT_EQ(ctrl.Open(0, set, &GUID_KST_INTERFACE_V2), 0u);
    ClearRequests();
    // A second Open on an open object is refused without a request and leaves the first handle
    // working, as the capabilities call that follows shows.
    EXPECT_EQ(ctrl.Open(0, set, &GUID_KST_INTERFACE_V2), KST_E_ALREADY_OPEN);
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(ctrl.IsOpen());
    DWORD caps = 0;
    EXPECT_EQ(ctrl.GetCapabilities(&caps), 0u);
}

TEST_F(KstCtrlTest, CloseAndOpenAgainOpensAFreshHandle)
{
    kst::gen2::CKstCtrl ctrl;
    // Close on an object that was never opened does nothing.
    ctrl.Close();  // closed: nothing happens
    HDEVINFO set = SetV2();
    ASSERT_EQ(ctrl.Open(0, set, &GUID_KST_INTERFACE_V2), 0u);
    ctrl.Close();
    EXPECT_FALSE(ctrl.IsOpen());
    _KST_AVC_REQUEST block = VolumeBlock();
    _KST_AVC_RESPONSE response{};
    EXPECT_EQ(ctrl.SendAvcCommand(&block, &response), KST_E_CTRL_NOT_OPEN);
    ASSERT_EQ(ctrl.Open(0, set, &GUID_KST_INTERFACE_V2), 0u);
    EXPECT_EQ(ctrl.SendAvcCommand(&block, &response), 0u);
    std::vector<LoggedRequest> log = Requests();
    // Log entries 0–1 are the first open, 2–3 the second and 4 the command.
    ASSERT_EQ(log.size(), 5u);  // version, capabilities; version, capabilities, command
    // The reopened object has a new handle, and the command uses that one and not the first.
    EXPECT_NE(log[0].handle, log[2].handle);
    EXPECT_EQ(log[2].handle, log[4].handle);
}

// The device path SetupAPI gives for interface `index` of the set.
std::string InterfacePath(HDEVINFO set, const GUID* guid, DWORD index)
{
    SP_DEVICE_INTERFACE_DATA data;
    std::memset(&data, 0, sizeof data);
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, guid, index, &data)) return {};
    DWORD required = 0;
    // This call is expected to fail for lack of a buffer; only required is used.
    SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
    // The buffer is at least the size of the detail structure so that writing cbSize always fits.
    std::vector<char> buffer(
        required > sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) ? required : sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
    // cbSize takes the structure's fixed size, not the buffer size, as SetupAPI requires.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    // Any failure yields an empty string, which the test treats as no path.
    if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr)) return {};
    return detail->DevicePath;
}

// With two units the paths differ, so the path reported can be matched to the index that was
// opened.
TEST_F(KstCtrlTest, TheDevicePathIsThatOfTheOpenInterfaceAndNullWhileClosed)
{
    SetUnitCount(2);
    HDEVINFO set = SetV2();
    ASSERT_NE(set, nullptr);
    const std::string first = InterfacePath(set, &GUID_KST_INTERFACE_V2, 0);
    const std::string second = InterfacePath(set, &GUID_KST_INTERFACE_V2, 1);
    ASSERT_FALSE(first.empty());
    ASSERT_NE(first, second);

    kst::gen2::CKstCtrl ctrl;
    EXPECT_EQ(ctrl.GetDevicePath(), nullptr);
    ASSERT_EQ(ctrl.Open(1, set, &GUID_KST_INTERFACE_V2), 0u);
    ASSERT_NE(ctrl.GetDevicePath(), nullptr);
    EXPECT_EQ(std::string(ctrl.GetDevicePath()), second);
    ctrl.Close();
    EXPECT_EQ(ctrl.GetDevicePath(), nullptr) << "the buffers outlive the handle, the path does not";
    ASSERT_EQ(ctrl.Open(0, set, &GUID_KST_INTERFACE_V2), 0u);
    EXPECT_EQ(std::string(ctrl.GetDevicePath()), first);
    ctrl.Close();

    // A refused version closes the handle again: no path either.
    SetDriverVersion(2, 12);
    EXPECT_EQ(ctrl.Open(0, set, &GUID_KST_INTERFACE_V2), KST_E_DRIVER_VERSION);
    EXPECT_EQ(ctrl.GetDevicePath(), nullptr);
}

TEST_F(KstCtrlTest, NoDriverGivesNoSetOrNoInterface)
{
    StopDriver();
    HDEVINFO set = SetV1();
    // Without a set the test ends here and passes.
    if (set == nullptr) return;  // no set at all: what the mixer stops at
    kst::gen1::CKstCtrl ctrl;
    DWORD result = ctrl.Open(0, set, &GUID_KST_INTERFACE_V1);
    // With a set but no driver, Open must fail with some non-zero code.
    EXPECT_NE(result, 0u);
    EXPECT_FALSE(ctrl.IsOpen());
}

// ---- immediate and pending completion ----------------------------------------------------

struct Completion {
    DWORD result;
    DWORD bytes;
};

class KstCtrlCompletion : public KstCtrlTest, public ::testing::WithParamInterface<bool> {
protected:
    // Both fields start at the sentinel so a result or count IoControl did not write stays
    // visible.
    Completion Run(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize)
    {
        Completion c{kUntouched, kUntouched};
        c.result = m_ctrl.IoControl(code, in, inSize, out, outSize, &c.bytes);
        return c;
    }
    kst::gen2::CKstCtrl m_ctrl;
};

TEST_P(KstCtrlCompletion, GivesTheSameResultAndByteCount)
{
    ASSERT_EQ(m_ctrl.Open(0, SetV2(), &GUID_KST_INTERFACE_V2), 0u);
    SetPendingCompletion(GetParam());

    _KST_AVC_REQUEST block = VolumeBlock();
    _KST_AVC_RESPONSE response{};
    Completion avc = Run(IOCTL_KST_AVC_COMMAND, &block, sizeof block, &response, sizeof response);
    EXPECT_EQ(avc.result, 0u);
    // A completed command reports the full size of the response as bytes returned.
    EXPECT_EQ(avc.bytes, sizeof response);

    _KST_DRIVER_VERSION version{};
    Completion v = Run(IOCTL_KST_GET_DRIVER_VERSION, nullptr, 0, &version, sizeof version);
    EXPECT_EQ(v.result, 0u);
    EXPECT_EQ(v.bytes, sizeof version);
    EXPECT_EQ(version.bMajor, 2);

    FailRequest(IOCTL_KST_AVC_COMMAND, ERROR_DEVICE_NOT_CONNECTED);
    Completion failed = Run(IOCTL_KST_AVC_COMMAND, &block, sizeof block, &response, sizeof response);
    EXPECT_EQ(failed.result, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    // A failed request gives the driver's code and a byte count of 0.
    EXPECT_EQ(failed.bytes, 0u);
    EXPECT_TRUE(m_ctrl.IsOpen()) << "a failed request leaves the object open";

    // one request after another on the shared OVERLAPPED
    FailRequest(IOCTL_KST_AVC_COMMAND, 0);
    // Five commands in a row must each succeed, one after the other.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(m_ctrl.SendAvcCommand(&block, &response), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, KstCtrlCompletion, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names the two runs pending and immediate.
                             return info.param ? "pending" : "immediate";
                         });

}  // namespace
}  // namespace kst::test
