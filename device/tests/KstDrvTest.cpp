// The unit list of both generations against the driver stand-in.
#include <KstDrv.h>

#include "DriverFixture.h"

#include <cstring>

namespace kst::test {
namespace {

class CDrvTest : public DriverFixture {
protected:
    static std::vector<DWORD> DeviceIds(const kst::gen2::CDrv& drv)
    {
        std::vector<DWORD> ids;
        for (INT_PTR i = 0; i < drv.m_Devices.GetSize(); ++i) ids.push_back(drv.m_Devices.GetAt(i)->dwDeviceId);
        return ids;
    }
    static std::vector<DWORD> SyncModeIds(const kst::gen2::CDrv& drv)
    {
        std::vector<DWORD> ids;
        for (INT_PTR i = 0; i < drv.m_SyncModes.GetSize(); ++i) ids.push_back(drv.m_SyncModes.GetAt(i)->dwDeviceId);
        return ids;
    }
};

// ---- generation 2 ------------------------------------------------------------------------

TEST_F(CDrvTest, ConstructedEmptyAndZeroed)
{
    // A new generation 2 object is closed, its flags are zero, the sync-master and clock records
    // are all zero bytes, and all four lists are empty.
    kst::gen2::CDrv drv;
    EXPECT_FALSE(drv.IsOpen());
    EXPECT_EQ(drv.m_dwDeviceFlag, 0u);
    EXPECT_EQ(drv.m_dwSyncOption, 0u);
    const _KST_SYNC_MASTER zeroMaster{};
    const _KST_CLOCK_INFO zeroClock{};
    EXPECT_EQ(std::memcmp(&drv.m_SyncMaster, &zeroMaster, sizeof zeroMaster), 0);
    EXPECT_EQ(std::memcmp(&drv.m_ClockInfo, &zeroClock, sizeof zeroClock), 0);
    EXPECT_TRUE(drv.m_Devices.IsEmpty());
    EXPECT_TRUE(drv.m_SyncModes.IsEmpty());
    EXPECT_TRUE(drv.m_ChannelList1.IsEmpty());
    EXPECT_TRUE(drv.m_ChannelList2.IsEmpty());
}

TEST_F(CDrvTest, RefreshDevicesReadsTheIdListThenEachRecordInOrder)
{
    const std::vector<DWORD> units = SetUnitCount(3);
    kst::gen2::CDrv drv;
    ASSERT_EQ(drv.Open(), 0u);
    ClearRequests();
    EXPECT_EQ(drv.RefreshDevices(), 0u);
    EXPECT_EQ(DeviceIds(drv), units);

    std::vector<LoggedRequest> log = Requests();
    // One id-list request (no input, 260 bytes out), then one properties request per id (4-byte id
    // in, 432 bytes out), in the order of the id list.
    EXPECT_EQ(Describe(log), (std::vector<std::string>{Describe(IOCTL_KST_GET_DEVICE_IDS, 0, 260),
                                                       Describe(IOCTL_KST_GET_DEVICE_PROPERTIES, 4, 432),
                                                       Describe(IOCTL_KST_GET_DEVICE_PROPERTIES, 4, 432),
                                                       Describe(IOCTL_KST_GET_DEVICE_PROPERTIES, 4, 432)}));
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].InputWord(), units[0]);
    EXPECT_EQ(log[2].InputWord(), units[1]);
    EXPECT_EQ(log[3].InputWord(), units[2]);

    // A second refresh replaces the list whole.
    const std::vector<DWORD> replaced = SetUnitCount(1);
    // The list is replaced, not appended to: after the second refresh it holds one unit, not four.
    EXPECT_EQ(drv.RefreshDevices(), 0u);
    EXPECT_EQ(DeviceIds(drv), replaced);
}

TEST_F(CDrvTest, AUnitWhoseRecordFailsIsLeftOutAndItsCodeReturned)
{
    const std::vector<DWORD> units = SetUnitCount(3);
    // Only the second unit's property and sync-mode requests fail.
    FailRequest(IOCTL_KST_GET_DEVICE_PROPERTIES, ERROR_DEVICE_NOT_CONNECTED, &units[1]);
    FailRequest(IOCTL_KST_GET_SYNC_MODE_INFO, ERROR_GEN_FAILURE, &units[1]);
    kst::gen2::CDrv drv;
    ASSERT_EQ(drv.Open(), 0u);
    ClearRequests();

    // The failing unit is left out and its code returned, but the refresh goes on to the third
    // unit, which keeps the list order for the others.
    EXPECT_EQ(drv.RefreshDevices(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(DeviceIds(drv), (std::vector<DWORD>{units[0], units[2]}));
    EXPECT_EQ(Requests().size(), 4u) << "the third unit is still asked";

    // Sync modes follow the same rule: the failed unit is dropped and its code is returned.
    EXPECT_EQ(drv.RefreshSyncModes(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_EQ(SyncModeIds(drv), (std::vector<DWORD>{units[0], units[2]}));
}

TEST_F(CDrvTest, TheFirstFailureWins)
{
    const std::vector<DWORD> units = SetUnitCount(3);
    FailRequest(IOCTL_KST_GET_DEVICE_PROPERTIES, ERROR_GEN_FAILURE, &units[0]);
    FailRequest(IOCTL_KST_GET_DEVICE_PROPERTIES, ERROR_DEVICE_NOT_CONNECTED, &units[2]);
    kst::gen2::CDrv drv;
    ASSERT_EQ(drv.Open(), 0u);
    // Units 0 and 2 fail with different codes; the result is unit 0's code, and only unit 1 stays
    // in the list.
    EXPECT_EQ(drv.RefreshDevices(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_EQ(DeviceIds(drv), (std::vector<DWORD>{units[1]}));
}

TEST_F(CDrvTest, EmptyUnitIdListGivesAnEmptyListWithoutError)
{
    SetUnitCount(0);
    kst::gen2::CDrv drv;
    ASSERT_EQ(drv.Open(), 0u);
    ClearRequests();
    // With no ids each refresh makes just the id-list request and succeeds with an empty list.
    EXPECT_EQ(drv.RefreshDevices(), 0u);
    EXPECT_TRUE(drv.m_Devices.IsEmpty());
    EXPECT_EQ(drv.RefreshSyncModes(), 0u);
    EXPECT_TRUE(drv.m_SyncModes.IsEmpty());
    EXPECT_EQ(Describe(Requests()), (std::vector<std::string>{Describe(IOCTL_KST_GET_DEVICE_IDS, 0, 260),
                                                              Describe(IOCTL_KST_GET_DEVICE_IDS, 0, 260)}));
}

TEST_F(CDrvTest, RefreshWhileClosedEmptiesTheListAndReturnsNotOpen)
{
    SetUnitCount(2);
    kst::gen2::CDrv drv;
    ASSERT_EQ(drv.Open(), 0u);
    ASSERT_EQ(drv.RefreshDevices(), 0u);
    ASSERT_EQ(drv.RefreshSyncModes(), 0u);
    // Close keeps both lists; only a refresh on a closed object empties them.
    drv.Close();
    EXPECT_EQ(drv.m_Devices.GetSize(), 2) << "closing keeps the lists";
    ClearRequests();
    // On a closed object a refresh returns KST_E_NOT_OPEN and empties its list without sending a
    // request.
    EXPECT_EQ(drv.RefreshDevices(), KST_E_NOT_OPEN);
    EXPECT_TRUE(drv.m_Devices.IsEmpty());
    EXPECT_EQ(drv.RefreshSyncModes(), KST_E_NOT_OPEN);
    EXPECT_TRUE(drv.m_SyncModes.IsEmpty());
    EXPECT_TRUE(Requests().empty());
}

TEST_F(CDrvTest, FailedIdListEmptiesTheList)
{
    SetUnitCount(1);
    kst::gen2::CDrv drv;
    ASSERT_EQ(drv.Open(), 0u);
    ASSERT_EQ(drv.RefreshDevices(), 0u);
    FailRequest(IOCTL_KST_GET_DEVICE_IDS, ERROR_GEN_FAILURE);
    // A failed id list returns its code and leaves no stale units in the list.
    EXPECT_EQ(drv.RefreshDevices(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_TRUE(drv.m_Devices.IsEmpty());
}

TEST_F(CDrvTest, ApplySyncModesSendsUnitTypeAndValueOfEachRecordInOrder)
{
    const std::vector<DWORD> units = SetUnitCount(2);
    kst::gen2::CDrv drv;
    ASSERT_EQ(drv.Open(), 0u);
    ASSERT_EQ(drv.RefreshSyncModes(), 0u);
    ASSERT_EQ(drv.m_SyncModes.GetSize(), 2);
    // Each unit takes a different one of the modes the driver offers, as the control panel
    // copies a chosen entry into CurrentMode.
    _KST_DEVICE_SYNCH_MODE_INFO* first = drv.m_SyncModes[0];
    _KST_DEVICE_SYNCH_MODE_INFO* second = drv.m_SyncModes[1];
    // Two modes at least, so that Modes[1] exists for the first unit.
    ASSERT_GE(first->dwModeCount, 2u);
    first->CurrentMode = first->Modes[1];
    second->CurrentMode = second->Modes[0];
    std::memset(first->CurrentMode.Reserved, 0xEE, sizeof first->CurrentMode.Reserved);  // not sent
    ClearRequests();

    EXPECT_EQ(drv.ApplySyncModes(), 0u);
    std::vector<LoggedRequest> log = Requests();
    // One request per record, 12 bytes in and nothing out: the unit id, then CurrentMode's dwType
    // and dwValue.
    ASSERT_EQ(Describe(log), (std::vector<std::string>{Describe(IOCTL_KST_SET_SYNC_MODE, 12, 0),
                                                       Describe(IOCTL_KST_SET_SYNC_MODE, 12, 0)}));
    EXPECT_EQ(log[0].InputWord(0), units[0]);
    EXPECT_EQ(log[0].InputWord(1), first->Modes[1].dwType);
    EXPECT_EQ(log[0].InputWord(2), first->Modes[1].dwValue);
    EXPECT_EQ(log[1].InputWord(0), units[1]);
    EXPECT_EQ(log[1].InputWord(1), second->Modes[0].dwType);
    EXPECT_EQ(log[1].InputWord(2), second->Modes[0].dwValue);
}

TEST_F(CDrvTest, ApplySendsEveryRecordAndReturnsTheFirstFailure)
{
    const std::vector<DWORD> units = SetUnitCount(3);
    kst::gen2::CDrv drv;
    ASSERT_EQ(drv.Open(), 0u);
    ASSERT_EQ(drv.RefreshDevices(), 0u);
    ASSERT_EQ(drv.RefreshSyncModes(), 0u);
    // The second and third units' property requests fail with different codes, and the second
    // unit's sync-mode request fails.
    FailRequest(IOCTL_KST_SET_DEVICE_PROPERTIES, ERROR_ACCESS_DENIED, &units[1]);
    FailRequest(IOCTL_KST_SET_DEVICE_PROPERTIES, ERROR_GEN_FAILURE, &units[2]);
    FailRequest(IOCTL_KST_SET_SYNC_MODE, ERROR_NOT_SUPPORTED, &units[1]);
    std::strcpy(drv.m_Devices[0]->szName, "Studio A");
    drv.m_Devices[0]->dwOrder = 2;
    ClearRequests();

    // The result is the second unit's ERROR_ACCESS_DENIED, the first failure, not the third unit's
    // ERROR_GEN_FAILURE.
    EXPECT_EQ(drv.ApplyDeviceProperties(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    std::vector<LoggedRequest> log = Requests();
    // All three records are still sent after a failure, each as 432 bytes with nothing out.
    ASSERT_EQ(Describe(log), std::vector<std::string>(3, Describe(IOCTL_KST_SET_DEVICE_PROPERTIES, 432, 0)));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(log[i].InputWord(), units[i]);
    // the record goes out whole, as changed
    ASSERT_EQ(log[0].input.size(), 432u);
    EXPECT_EQ(std::memcmp(log[0].input.data(), drv.m_Devices[0], 432), 0);
    // The second input word carries dwOrder, set to 2 above, so dwOrder follows the id in the
    // record.
    EXPECT_EQ(log[0].InputWord(1), 2u);

    ClearRequests();
    EXPECT_EQ(drv.ApplySyncModes(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    // Sync modes also go to every unit after the second unit fails, three requests in all.
    EXPECT_EQ(Requests().size(), 3u);
}

TEST_F(CDrvTest, MoreIdsThanTheRecordHoldsAreCut)
{
    SetUnitCount(1);
    SetReportedDeviceIdCount(70);
    kst::gen2::CDrv drv;
    ASSERT_EQ(drv.Open(), 0u);
    ClearRequests();
    drv.RefreshDevices();  // ids past the first are not connected: their requests fail
    size_t propertyRequests = 0;
    for (const LoggedRequest& r : Requests()) propertyRequests += r.code == IOCTL_KST_GET_DEVICE_PROPERTIES;
    // Only 64 ids are kept, which matches the 260-byte reply: a 4-byte count plus 64 four-byte
    // ids.
    EXPECT_EQ(propertyRequests, 64u);
}

TEST_F(CDrvTest, MoreModesThanTheRecordHoldsAreCut)
{
    SetUnitCount(2);
    SetReportedModeCount(40);
    kst::gen2::CDrv drv;
    ASSERT_EQ(drv.Open(), 0u);
    ASSERT_EQ(drv.RefreshSyncModes(), 0u);
    ASSERT_EQ(drv.m_SyncModes.GetSize(), 2);
    EXPECT_EQ(drv.m_SyncModes[0]->dwModeCount, 16u);
    EXPECT_EQ(drv.m_SyncModes[1]->dwModeCount, 16u);
}

TEST_F(CDrvTest, ClearOperationsEmptyTheirList)
{
    SetUnitCount(2);
    kst::gen2::CDrv drv;
    ASSERT_EQ(drv.Open(), 0u);
    ASSERT_EQ(drv.RefreshDevices(), 0u);
    ASSERT_EQ(drv.RefreshSyncModes(), 0u);
    // The list receives a record made with new, so emptying it must leave nothing behind.
    drv.m_ChannelList1.Add(new _KST_CHANNEL_PROPERTIES{});
    // ClearDevices empties only the device list; the sync modes are untouched until
    // ClearSyncModes.
    drv.ClearDevices();
    EXPECT_TRUE(drv.m_Devices.IsEmpty());
    EXPECT_EQ(drv.m_SyncModes.GetSize(), 2);
    drv.ClearSyncModes();
    EXPECT_TRUE(drv.m_SyncModes.IsEmpty());
    drv.ClearChannels(drv.m_ChannelList1);
    EXPECT_TRUE(drv.m_ChannelList1.IsEmpty());
    drv.m_ChannelList2.Add(new _KST_CHANNEL_PROPERTIES{});  // the destructor frees this one
}

// ---- generation 1 ------------------------------------------------------------------------

TEST_F(CDrvTest, Gen1RefreshBeforeOpenFailsAndKeepsTheList)
{
    kst::gen1::CDrv drv;
    auto* kept = new _KST_DEVICE_PROPERTIES_V1{};
    kept->dwDeviceId = 99;
    drv.m_Devices.Add(kept);
    // Before Open a generation 1 refresh returns KST_E_FAILED and, unlike generation 2, keeps the
    // list it had.
    EXPECT_EQ(drv.RefreshDevices(), KST_E_FAILED);
    ASSERT_EQ(drv.m_Devices.GetSize(), 1);
    EXPECT_EQ(drv.m_Devices[0]->dwDeviceId, 99u);
    DWORD bytes = 0xDEADBEEF;
    // IoControl on an unopened object fails without touching the byte count or sending a request.
    EXPECT_EQ(drv.IoControl(IOCTL_KST_GET_DEVICE_IDS_V1, nullptr, 0, &drv.m_DeviceIds, 260, &bytes), KST_E_FAILED);
    EXPECT_EQ(bytes, 0xDEADBEEFu);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(CDrvTest, Gen1OpensTheFixedPathWithoutAVersionCheck)
{
    // Version 1.0 would be refused by generation 2; generation 1 opens without asking.
    SetDriverVersion(1, 0);  // generation 1 does not ask
    kst::gen1::CDrv drv;
    EXPECT_EQ(drv.Open(), 0u);
    EXPECT_TRUE(drv.IsOpen());
    // A second Open on an open generation 1 object returns 0, where generation 2 returns
    // KST_E_ALREADY_OPEN.
    EXPECT_EQ(drv.Open(), 0u);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(CDrvTest, Gen1RefreshUsesItsOwnRequestsAndDropsFailedUnitsSilently)
{
    const std::vector<DWORD> units = SetUnitCount(3);
    FailRequest(IOCTL_KST_GET_DEVICE_PROPERTIES_V1, ERROR_DEVICE_NOT_CONNECTED, &units[1]);
    kst::gen1::CDrv drv;
    ASSERT_EQ(drv.Open(), 0u);
    // The failing second unit is dropped, yet the refresh returns 0 while m_DeviceIds still counts
    // all three ids.
    EXPECT_EQ(drv.RefreshDevices(), 0u) << "single units' failures are not reported";
    ASSERT_EQ(drv.m_Devices.GetSize(), 2);
    EXPECT_EQ(drv.m_Devices[0]->dwDeviceId, units[0]);
    EXPECT_EQ(drv.m_Devices[1]->dwDeviceId, units[2]);
    EXPECT_EQ(drv.m_DeviceIds.dwCount, 3u);
    std::vector<LoggedRequest> log = Requests();
    // Generation 1 uses its _V1 requests, and its property record is 424 bytes, not 432.
    EXPECT_EQ(Describe(log), (std::vector<std::string>{Describe(IOCTL_KST_GET_DEVICE_IDS_V1, 0, 260),
                                                       Describe(IOCTL_KST_GET_DEVICE_PROPERTIES_V1, 4, 424),
                                                       Describe(IOCTL_KST_GET_DEVICE_PROPERTIES_V1, 4, 424),
                                                       Describe(IOCTL_KST_GET_DEVICE_PROPERTIES_V1, 4, 424)}));
}

TEST_F(CDrvTest, Gen1FailedIdListReturnsItsCode)
{
    SetUnitCount(1);
    FailRequest(IOCTL_KST_GET_DEVICE_IDS_V1, ERROR_GEN_FAILURE);
    kst::gen1::CDrv drv;
    ASSERT_EQ(drv.Open(), 0u);
    EXPECT_EQ(drv.RefreshDevices(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_TRUE(drv.m_Devices.IsEmpty());
}

TEST_F(CDrvTest, Gen1MoreIdsThanTheRecordHoldsAreCut)
{
    SetUnitCount(1);
    SetReportedDeviceIdCount(1000);
    kst::gen1::CDrv drv;
    ASSERT_EQ(drv.Open(), 0u);
    ClearRequests();
    EXPECT_EQ(drv.RefreshDevices(), 0u);
    // Of 1000 claimed ids 64 are kept, giving 65 requests: the id list plus 64 property requests.
    EXPECT_EQ(drv.m_DeviceIds.dwCount, 64u);
    EXPECT_EQ(Requests().size(), 65u);
}

TEST_F(CDrvTest, Gen1OpenWithoutDriverFails)
{
    StopDriver();
    kst::gen1::CDrv drv;
    // Without the driver Open fails with KST_E_FAILED, and a later refresh fails the same way.
    EXPECT_EQ(drv.Open(), KST_E_FAILED);
    EXPECT_FALSE(drv.IsOpen());
    EXPECT_EQ(drv.RefreshDevices(), KST_E_FAILED);
}

}  // namespace
}  // namespace kst::test
