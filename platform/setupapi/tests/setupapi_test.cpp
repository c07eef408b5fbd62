// SetupAPI enumeration against the fake driver: snapshots, sizes and error codes.
#include "fake_driver.h"

#include <setupapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using kst::test::fake::FakeDriver;

namespace {

const GUID kV1 = {0x5BAEE048, 0x7BC9, 0x4DA5, {0xA6, 0xFA, 0x84, 0x24, 0x42, 0x9E, 0x36, 0xC5}};
const GUID kV2 = {0x006902CB, 0xE626, 0x45B4, {0x8A, 0x62, 0x2E, 0xAA, 0xD6, 0x3F, 0x8D, 0x12}};
const DWORD kFlags = DIGCF_PRESENT | DIGCF_DEVICEINTERFACE;
const char* kUnit0 = "\\\\?\\kestrun#unit0#{006902cb-e626-45b4-8a62-2eaad63f8d12}";
const char* kUnit1 = "\\\\?\\kestrun#unit1#{006902cb-e626-45b4-8a62-2eaad63f8d12}";

SP_DEVICE_INTERFACE_DATA interfaceData()
{
    // Only cbSize is set, so Reserved stays 0 until an enumeration fills it in.
    SP_DEVICE_INTERFACE_DATA d{};
    d.cbSize = sizeof d;
    return d;
}

// The transport's two-step detail query; returns the device path or "" on failure.
std::string devicePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& ifd)
{
    DWORD required = 0;
    // This first call is expected to fail with ERROR_INSUFFICIENT_BUFFER; only the size it writes
    // to required is used.
    SetupDiGetDeviceInterfaceDetailA(set, &ifd, nullptr, 0, &required, nullptr);
    std::vector<char> buf(required);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buf.data());
    // cbSize is the fixed header size, not the buffer length. The buffer length goes in separately
    // as detailSize.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    SP_DEVINFO_DATA devInfo{};
    devInfo.cbSize = sizeof devInfo;
    // A failure returns "", so a comparison with an expected path fails visibly instead of reading
    // an unfilled buffer.
    if (!SetupDiGetDeviceInterfaceDetailA(set, &ifd, detail, required, nullptr, &devInfo)) return "";
    return detail->DevicePath;
}

class SetupApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test sees two kV2 interfaces in this order plus one kV1 interface, which a kV2 set
        // must never show. The driver is started only by tests that need it present.
        driver.addInterface(kV2, kUnit0);
        driver.addInterface(kV2, kUnit1);
        driver.addInterface(kV1, "\\\\?\\kestrun#unit0#v1");
    }
    FakeDriver driver;
};

TEST_F(SetupApiTest, EnumeratesThePresentInterfacesOfOneClassInOrder)
{
    driver.start();
    HDEVINFO set = SetupDiGetClassDevsA(&kV2, nullptr, nullptr, kFlags);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    ASSERT_NE(set, nullptr);
    std::vector<std::string> paths;
    // Indexes count up from 0 until ERROR_NO_MORE_ITEMS. With two kV2 paths, that happens at index
    // 2.
    for (DWORD i = 0;; ++i) {
        SP_DEVICE_INTERFACE_DATA ifd = interfaceData();
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &kV2, i, &ifd)) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
            break;
        }
        EXPECT_EQ(ifd.InterfaceClassGuid, kV2);
        EXPECT_EQ(ifd.Flags, static_cast<DWORD>(SPINT_ACTIVE));
        paths.push_back(devicePath(set, ifd));
    }
    EXPECT_EQ(paths, (std::vector<std::string>{kUnit0, kUnit1}));
    // A class the set was not made for has no interfaces in it.
    SP_DEVICE_INTERFACE_DATA ifd = interfaceData();
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &kV1, 0, &ifd));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

TEST_F(SetupApiTest, SetIsASnapshot)
{
    driver.start();
    HDEVINFO set = SetupDiGetClassDevsA(&kV2, nullptr, nullptr, kFlags);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    // The set was filled when it was made, so kUnit0 is still at index 0 of set after this
    // removal.
    driver.removeInterface(kV2, kUnit0);
    SP_DEVICE_INTERFACE_DATA ifd = interfaceData();
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &kV2, 0, &ifd));
    EXPECT_EQ(devicePath(set, ifd), kUnit0);
    // A new set asks the driver again and sees only kUnit1, at index 0, with nothing at index 1.
    HDEVINFO fresh = SetupDiGetClassDevsA(&kV2, nullptr, nullptr, kFlags);
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(fresh, nullptr, &kV2, 0, &ifd));
    EXPECT_EQ(devicePath(fresh, ifd), kUnit1);
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(fresh, nullptr, &kV2, 1, &ifd));
    SetupDiDestroyDeviceInfoList(set);
    SetupDiDestroyDeviceInfoList(fresh);
}

TEST_F(SetupApiTest, NoDriverGivesAnEmptyValidSet)
{
    // The driver is never started here, so the connection fails and the set is valid but empty.
    HDEVINFO set = SetupDiGetClassDevsA(&kV2, nullptr, nullptr, kFlags);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA ifd = interfaceData();
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &kV2, 0, &ifd));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

TEST_F(SetupApiTest, DriverRefusalFailsTheSet)
{
    // The driver answers the list request with this status. SetupDiGetClassDevsA returns no set
    // and passes the status on as the last error.
    driver.setListStatus(ERROR_GEN_FAILURE);
    driver.start();
    EXPECT_EQ(SetupDiGetClassDevsA(&kV2, nullptr, nullptr, kFlags), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
}

TEST_F(SetupApiTest, BadArgumentsToGetClassDevs)
{
    EXPECT_EQ(SetupDiGetClassDevsA(nullptr, nullptr, nullptr, kFlags), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // DIGCF_PRESENT without DIGCF_DEVICEINTERFACE is rejected as invalid flags.
    EXPECT_EQ(SetupDiGetClassDevsA(&kV2, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

TEST_F(SetupApiTest, UnknownSetsAreInvalidHandles)
{
    // The address of a local int is never among the live sets, so it is refused without being used
    // as a set.
    int notASet = 0;
    SP_DEVICE_INTERFACE_DATA ifd = interfaceData();
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(&notASet, nullptr, &kV2, 0, &ifd));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(&notASet));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    HDEVINFO set = SetupDiGetClassDevsA(&kV2, nullptr, nullptr, kFlags);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    // A handle that was already destroyed is refused the same way as one that was never handed
    // out.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(SetupApiTest, EnumChecksTheStructureSize)
{
    driver.start();
    HDEVINFO set = SetupDiGetClassDevsA(&kV2, nullptr, nullptr, kFlags);
    // None of these sizes is accepted, so each call fails before the index is looked at.
    for (DWORD size : {0u, 27u, 32u}) {
        SP_DEVICE_INTERFACE_DATA ifd{};
        ifd.cbSize = size;
        EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &kV2, 0, &ifd)) << size;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER)) << size;
    }
    SetupDiDestroyDeviceInfoList(set);
}

struct DetailCase {
    // Used as the suffix of the generated test name.
    const char* name;
    // False passes a null detail and size 0, which turns the call into a size query.
    bool withDetail;
    // Stored in detail->cbSize; only the fixed header size, 5, is accepted.
    DWORD detailCbSize;
    int sizeDelta;        // buffer size relative to the required size
    DWORD devInfoCbSize;  // 0: no SP_DEVINFO_DATA
    DWORD wantError;      // 0: success
};

// Deriving from SetupApiTest gives every case the same three interfaces from SetUp.
class DetailTest : public SetupApiTest, public ::testing::WithParamInterface<DetailCase> {};

TEST_P(DetailTest, SizesAndErrors)
{
    const DetailCase& c = GetParam();
    driver.start();
    HDEVINFO set = SetupDiGetClassDevsA(&kV2, nullptr, nullptr, kFlags);
    SP_DEVICE_INTERFACE_DATA ifd = interfaceData();
    // Index 1 is kUnit1, the second kV2 path.
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &kV2, 1, &ifd));
    // The path starts at offset 4 in the detail structure, so kUnit1 needs 4 + 56 + 1 = 61 bytes.
    const DWORD required = static_cast<DWORD>(4 + std::strlen(kUnit1) + 1);
    // The 16 spare bytes let LargerBuffer pass required+16 without overrunning. The 'x' fill means
    // the path compares equal only if the terminator was written.
    std::vector<char> buf(required + 16, 'x');
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buf.data());
    detail->cbSize = c.detailCbSize;
    SP_DEVINFO_DATA devInfo{};
    devInfo.cbSize = c.devInfoCbSize;
    DWORD got = 0;
    BOOL ok = SetupDiGetDeviceInterfaceDetailA(set, &ifd, c.withDetail ? detail : nullptr,
                                               c.withDetail ? static_cast<DWORD>(required + c.sizeDelta) : 0, &got,
                                               c.devInfoCbSize ? &devInfo : nullptr);
    if (c.wantError == 0) {
        ASSERT_TRUE(ok);
        EXPECT_STREQ(detail->DevicePath, kUnit1);
        EXPECT_EQ(got, required);
        if (c.devInfoCbSize) {
            // DevInst is the interface's 1-based number, so it is nonzero for any interface that
            // is returned.
            EXPECT_NE(devInfo.DevInst, 0u);
        }
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(GetLastError(), c.wantError);
        // Even when the buffer is too small or missing, the required size is still reported.
        if (c.wantError == ERROR_INSUFFICIENT_BUFFER) {
            EXPECT_EQ(got, required);
        }
    }
    SetupDiDestroyDeviceInfoList(set);
}

// The exact and larger buffers succeed, and OneByteShort lacks room for the terminator. A detail
// cbSize other than 5, or an SP_DEVINFO_DATA cbSize of 24 or 32, is refused as
// ERROR_INVALID_USER_BUFFER.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetailTest,
    ::testing::Values(DetailCase{"SizeQuery", false, 0, 0, 0, ERROR_INSUFFICIENT_BUFFER},
                      DetailCase{"SizeQueryWithDevInfo", false, 0, 0, 28, ERROR_INSUFFICIENT_BUFFER},
                      DetailCase{"ExactBuffer", true, 5, 0, 28, 0}, DetailCase{"LargerBuffer", true, 5, 16, 0, 0},
                      DetailCase{"OneByteShort", true, 5, -1, 28, ERROR_INSUFFICIENT_BUFFER},
                      DetailCase{"DetailSize8", true, 8, 0, 28, ERROR_INVALID_USER_BUFFER},
                      DetailCase{"DetailSize0", true, 0, 0, 28, ERROR_INVALID_USER_BUFFER},
                      DetailCase{"DevInfoSize32", true, 5, 0, 32, ERROR_INVALID_USER_BUFFER},
                      DetailCase{"DevInfoSize24", true, 5, 0, 24, ERROR_INVALID_USER_BUFFER}),
    [](const ::testing::TestParamInfo<DetailCase>& i) { return std::string(i.param.name); });

TEST_F(SetupApiTest, DetailOfAForeignInterfaceIsRefused)
{
    driver.start();
    HDEVINFO set = SetupDiGetClassDevsA(&kV2, nullptr, nullptr, kFlags);
    SP_DEVICE_INTERFACE_DATA ifd = interfaceData();
    ifd.Reserved = 99;  // never handed out by this set
    DWORD got = 0;
    // 99 exceeds the two paths in the set, so the interface-number check fails before any buffer
    // check.
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &ifd, nullptr, 0, &got, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SetupApiTest, DevicePathOpensTheInterface)
{
    driver.start();
    HDEVINFO set = SetupDiGetClassDevsA(&kV2, nullptr, nullptr, kFlags);
    SP_DEVICE_INTERFACE_DATA ifd = interfaceData();
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &kV2, 0, &ifd));
    std::string path = devicePath(set, ifd);
    // The enumerated path must be one that CreateFileA can open while the fake driver is running.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    SetupDiDestroyDeviceInfoList(set);
}

}  // namespace
