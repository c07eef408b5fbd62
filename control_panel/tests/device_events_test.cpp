// The main dialog following driver events and the arrival and removal of the units' device
// interfaces, against the driver stand-in.
#include "dialog_fixture.h"

#include <dbt.h>

#include <KstDeviceGen2.h>

#include <cstring>

namespace {

using cptest::DialogTest;
using cptest::Settle;
using cptest::WaitUntil;
using Names = std::vector<std::string>;

// The requests of a reopen of the unit list object with n units: open with the version check
// and the unit list, the refresh of the lists, then the unit list read again for the list view.
Names ReopenRequests(int n)
{
    Names out = {"driver version", "device ids"};
    out.insert(out.end(), n, "device properties");
    out.insert(out.end(), {"clock info", "buffer settings", "device ids"});
    out.insert(out.end(), n, "device properties");
    return out;
}

size_t NotificationReads(const std::vector<kst::driver::RequestRecord>& log, bool succeeded)
{
    size_t n = 0;
    for (const auto& r : log) n += r.code == IOCTL_KST_GET_NOTIFICATION && (r.status == 0) == succeeded ? 1 : 0;
    return n;
}

TEST_F(DialogTest, PendingEventsAreAllReadAndEachFormatOrClockEventRefreshesTheLists)
{
    Run({[&] {
        ClearRequests();
        // Queued together, before the dialog can read any of them.
        Engine().queueEvent(kst::driver::kEventFormatChanged);
        Engine().queueEvent(5);
        Engine().queueEvent(kst::driver::kEventClockChanged);
        EXPECT_TRUE(WaitUntil([&] { return NotificationReads(Log(), false) >= 1; }));
        Settle(200);
        const auto log = Log();
        EXPECT_EQ(NotificationReads(log, true), 3u) << "all three events are consumed";
        EXPECT_EQ(CountOf(IOCTL_KST_GET_CLOCK_INFO), 2u) << "two refreshes: types 2 and 3";
        EXPECT_EQ(CountOf(IOCTL_KST_GET_BUFFER_SETTINGS), 2u);
        // Every other read of the notifier's posts finds nothing and does nothing more.
        EXPECT_EQ(log.size(), NotificationReads(log, true) + NotificationReads(log, false) + 4);
    }});
}

TEST_F(DialogTest, ANotifyWithNoPendingEventReadsOnceAndDoesNothing)
{
    Run({[&] {
        ClearRequests();
        EXPECT_EQ(Dlg().SendMessage(WM_KST_NOTIFY, 0, 0), 0);
        const auto log = Log();
        ASSERT_EQ(RequestNames(), Names{"notification"});
        EXPECT_NE(log[0].status, 0u);
    }});
}

// A device-interface broadcast with the given name, sized as the system sizes it.
std::vector<uint8_t> InterfaceBroadcast(const std::string& name)
{
    std::vector<uint8_t> record(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + name.size() + 1, 0);
    auto* b = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(record.data());
    b->dbcc_size = static_cast<DWORD>(record.size());
    b->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    b->dbcc_classguid = GUID_KST_INTERFACE_V2;
    std::memcpy(b->dbcc_name, name.c_str(), name.size() + 1);
    return record;
}

std::vector<uint8_t> OtherBroadcast(DWORD type)
{
    std::vector<uint8_t> record(sizeof(DEV_BROADCAST_HDR) + 8, 0);
    auto* h = reinterpret_cast<DEV_BROADCAST_HDR*>(record.data());
    h->dbch_size = static_cast<DWORD>(record.size());
    h->dbch_devicetype = type;
    return record;
}

TEST_F(DialogTest, OnlyArrivalsAndCompletedRemovalsOfNamedInterfacesReopenTheUnitList)
{
    struct Case {
        const char* what;
        WPARAM event;
        std::vector<uint8_t> record;  // empty: a null lParam
        bool reopens;
    };
    const std::vector<Case> cases = {
        {"volume broadcast", DBT_DEVICEARRIVAL, OtherBroadcast(DBT_DEVTYP_VOLUME), false},
        {"port broadcast", DBT_DEVICEREMOVECOMPLETE, OtherBroadcast(DBT_DEVTYP_PORT), false},
        {"interface with an empty name", DBT_DEVICEARRIVAL, InterfaceBroadcast(""), false},
        {"interface with a 4-character name", DBT_DEVICEARRIVAL, InterfaceBroadcast("\\\\?\\"), false},
        {"query remove", DBT_DEVICEQUERYREMOVE, InterfaceBroadcast("\\\\?\\kestrun#1"), false},
        {"remove pending", DBT_DEVICEREMOVEPENDING, InterfaceBroadcast("\\\\?\\kestrun#1"), false},
        {"devnodes changed", DBT_DEVNODES_CHANGED, {}, false},
        {"arrival without a record", DBT_DEVICEARRIVAL, {}, false},
        {"arrival, 5-character name", DBT_DEVICEARRIVAL, InterfaceBroadcast("\\\\?\\k"), true},
        {"completed removal", DBT_DEVICEREMOVECOMPLETE, InterfaceBroadcast("\\\\?\\kestrun#1"), true},
    };
    Run({[&] {
        for (const Case& c : cases) {
            ClearRequests();
            LPARAM lParam = c.record.empty() ? 0 : reinterpret_cast<LPARAM>(c.record.data());
            EXPECT_EQ(Dlg().SendMessage(WM_DEVICECHANGE, c.event, lParam), TRUE) << c.what;
            EXPECT_EQ(RequestNames(), c.reopens ? ReopenRequests(1) : Names{}) << c.what;
        }
    }});
}

TEST_F(DialogTest, PluggingAUnitInReopensTheUnitListAndRebuildsEveryList)
{
    SaveClockSource(2);
    _KST_BUFFER_SETTINGS buffer{};
    buffer.dwBufferTime = 8000;
    ASSERT_EQ(DriverRequest(IOCTL_KST_SET_BUFFER_SETTINGS, &buffer, sizeof buffer), 0u);
    Run({[&] {
             EXPECT_EQ(Dlg().Entries(IDC_SAMPLE_RATE), (Names{"44.1 kHz", "48.0 kHz", "88.2 kHz", "96.0 kHz"}));
             EXPECT_EQ(Dlg().Entries(IDC_CLOCK_SOURCE), (Names{"Internal", "S/PDIF"}));
             EXPECT_EQ(Dlg().Selection(IDC_LATENCY), "8.0 ms");
             // A mark and another selection in the latency list show whether it is filled again.
             ::SendMessageA(Item(IDC_LATENCY), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("mark"));
             ::SendMessageA(Item(IDC_LATENCY), CB_SETCURSEL, 0, 0);
             ASSERT_TRUE(WaitForDeviceChanges());
             ClearRequests();
             Engine().plug("Second", "KS24069999");
             EXPECT_TRUE(WaitUntil([&] { return Rows().size() == 2; }));
             Settle(100);
         },
         [&] {
             EXPECT_EQ(RequestNames(), ReopenRequests(2)) << "one reopen for the one generation-2 interface";
             EXPECT_EQ(Dlg().Entries(IDC_SAMPLE_RATE), (Names{"44.1 kHz", "48.0 kHz"}));
             EXPECT_EQ(Dlg().Selection(IDC_SAMPLE_RATE), "48.0 kHz");
             EXPECT_EQ(Dlg().Entries(IDC_CLOCK_SOURCE), (Names{"Internal", "S/PDIF 1", "S/PDIF 2"}));
             EXPECT_EQ(Dlg().Selection(IDC_CLOCK_SOURCE), "S/PDIF 2") << "read from \"SPDIFSync\" again";
             EXPECT_TRUE(Dlg().Enabled(IDC_CLOCK_SOURCE));
             EXPECT_EQ(Dlg().m_nClockSource, 2);
             EXPECT_EQ(Dlg().Entries(IDC_LATENCY).size(), 13u) << "the latency list is filled again";
             EXPECT_EQ(Dlg().Selection(IDC_LATENCY), "8.0 ms");
             EXPECT_TRUE(Dlg().Enabled(IDC_LATENCY));
             EXPECT_EQ(Rows()[1], (cptest::Row{"2", "Second", "KS24069999", 1}));
         }});
}

TEST_F(DialogTest, UnpluggingTheLastUnitLeavesNoDeviceAndADisabledClockSourceList)
{
    const uint32_t unit = Engine().units().at(0).id;
    Run({[&] {
             ASSERT_TRUE(WaitForDeviceChanges());
             EXPECT_TRUE(Dlg().Enabled(IDC_CLOCK_SOURCE));
             ClearRequests();
             Engine().unplug(unit);
             EXPECT_TRUE(WaitUntil([&] { return Rows().empty(); }));
             Settle(100);
         },
         [&] {
             EXPECT_EQ(RequestNames(), ReopenRequests(0));
             EXPECT_EQ(Dlg().Entries(IDC_SAMPLE_RATE), Names{" No Device"});
             EXPECT_EQ(Dlg().Selection(IDC_SAMPLE_RATE), " No Device");
             EXPECT_FALSE(Dlg().Enabled(IDC_CLOCK_SOURCE));
             EXPECT_EQ(Dlg().m_nClockSource, -1);
             EXPECT_EQ(ButtonStates(), "---");
             // The control device still answers: the latency list is filled and enabled.
             EXPECT_TRUE(Dlg().Enabled(IDC_LATENCY));
         }});
}

TEST_F(DialogTest, AfterASecondUnitCameAndWentTheBoostReachesTheFirstUnit)
{
    Run({[&] {
             ASSERT_TRUE(WaitForDeviceChanges());
             const uint32_t second = Engine().plug("Second", "KS24060002");
             EXPECT_TRUE(WaitUntil([&] { return Rows().size() == 2; }));
             Engine().unplug(second);
             EXPECT_TRUE(WaitUntil([&] { return Rows().size() == 1; }));
             ClearRequests();
             Click(IDC_BOOST2);
         },
         [&] {
             EXPECT_EQ(AvcFrames(), Names{"00 08 B8 81 0A 10 02 02 02 02 0C 00"});
             EXPECT_EQ(Engine().units().at(0).mixer.feature[0x0A][2].volume, 0x0C00);
         }});
}

TEST_F(DialogTest, AControlDeviceThatDoesNotReopenKeepsTheUnitsCountedUntilTheNextRefresh)
{
    Engine().plug("Second", "KS24060002");
    Run({[&] {
        EXPECT_EQ(Dlg().Entries(IDC_SAMPLE_RATE).size(), 2u);
        // A driver of another version refuses the new control-device handle.
        Engine().setVersion(2, 0);
        ClearRequests();
        auto arrival = InterfaceBroadcast("\\\\?\\kestrun#3");
        EXPECT_EQ(Dlg().SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(arrival.data())),
                  TRUE);
        EXPECT_EQ(RequestNames(), Names{"driver version"}) << "nothing more reaches the driver";
        EXPECT_FALSE(g_Drv.IsOpen());
        // The two units read before still count; the last rate read stays selected.
        EXPECT_EQ(Dlg().Entries(IDC_SAMPLE_RATE), (Names{"44.1 kHz", "48.0 kHz"}));
        EXPECT_EQ(Dlg().Selection(IDC_SAMPLE_RATE), "48.0 kHz");
        EXPECT_FALSE(Dlg().Enabled(IDC_LATENCY));
        EXPECT_TRUE(Rows().empty());
        EXPECT_EQ(g_Drv.m_Devices.GetSize(), 0) << "the list view's read emptied the unit list";
        // The next refresh, on a driver event, finds no unit.
        Engine().queueEvent(kst::driver::kEventFormatChanged);
        EXPECT_TRUE(WaitUntil([&] { return Dlg().Selection(IDC_SAMPLE_RATE) == " No Device"; }));
        EXPECT_FALSE(Dlg().Enabled(IDC_CLOCK_SOURCE));
    }});
}

// The driver stand-in ended and started again: the notifier runs on the new driver, so its
// events refresh the lists as before.
TEST_F(DialogTest, AfterTheDriverIsStartedAgainItsEventsRefreshTheLists)
{
    Run({[&] {
        ASSERT_TRUE(WaitForDeviceChanges());
        const std::string socket = m_server->socketPath();
        m_server->stop();
        EXPECT_TRUE(WaitUntil([&] { return Rows().empty(); })) << "the driver's removal is handled";
        m_server = std::make_unique<kst::driver::Server>(socket);
        std::string error;
        ASSERT_TRUE(m_server->start(&error)) << error;
        EXPECT_TRUE(WaitUntil([&] { return Rows().size() == 1; }, 10000)) << "the new driver's unit is listed";
        Settle(200);
        ClearRequests();
        Engine().queueEvent(kst::driver::kEventFormatChanged);
        EXPECT_TRUE(WaitUntil([&] { return NotificationReads(Log(), false) >= 1; }));
        Settle(100);
        EXPECT_EQ(NotificationReads(Log(), true), 1u) << "the event is read";
        EXPECT_EQ(CountOf(IOCTL_KST_GET_CLOCK_INFO), 1u) << "and refreshes the lists";
        EXPECT_EQ(CountOf(IOCTL_KST_GET_BUFFER_SETTINGS), 1u);
    }});
}

// The unit that was the clock master replaced by another: the list still shows its entry, and
// choosing that entry applies it to the unit now in that place; chosen again once applied, it
// sends nothing.
TEST_F(DialogTest, AfterTheMasterUnitIsReplacedChoosingTheShownEntryAppliesIt)
{
    std::vector<uint32_t> ids = SetUnits(2);
    SaveClockSource(2);
    uint32_t replacement = 0;
    Run({[&] {
             ASSERT_TRUE(WaitForDeviceChanges());
             Dlg().m_nClockSource = 2;
             ASSERT_TRUE(Dlg().ApplyClockSource());
             ASSERT_EQ(Engine().settings().syncMaster, ids[1]);
             Engine().unplug(ids[1]);
             EXPECT_TRUE(WaitUntil([&] { return Dlg().Entries(IDC_CLOCK_SOURCE).size() == 2; }));
             replacement = Engine().plug("Replacement", "KS24060077");
             EXPECT_TRUE(WaitUntil([&] { return Dlg().Entries(IDC_CLOCK_SOURCE).size() == 3; }));
             Settle(100);
             EXPECT_EQ(Dlg().Selection(IDC_CLOCK_SOURCE), "S/PDIF 2");
             ASSERT_EQ(Engine().units().at(1).id, replacement);
             EXPECT_NE(Engine().units()[1].syncType, KST_SYNC_TYPE_SPDIF) << "the new unit is no master";
             ClearRequests();
             Dlg().Choose(IDC_CLOCK_SOURCE, 2);
         },
         [&] {
             EXPECT_EQ(CountOf(IOCTL_KST_SUSPEND), 1u);
             EXPECT_EQ(Engine().settings().syncMaster, replacement);
             EXPECT_EQ(Engine().units()[1].syncType, KST_SYNC_TYPE_SPDIF);
             EXPECT_EQ(Engine().units()[0].syncType, KST_SYNC_TYPE_NON_MASTER);
             EXPECT_EQ(StoredClockSource(), 2);
             Settle(300);  // the driver's events of the change
             ClearRequests();
             Dlg().Choose(IDC_CLOCK_SOURCE, 2);
         },
         [&] { EXPECT_EQ(CountOf(IOCTL_KST_SUSPEND), 0u) << "applied: the same entry sends nothing"; }});
}

// The interface transport stays with its own unit: it is closed when that unit has left, at once
// and before anything arrives, and opened again on a unit still there; a unit with another path
// that comes or goes leaves it as it is.
enum class TransportChange { UnplugFirst, UnplugSecond, PlugNew };

struct TransportCase {
    const char* name;
    size_t units;
    TransportChange change;
    int transportOn;  // the unit at start whose path the transport has after it; -1 closed
    bool opened;      // the transport was opened again
    friend void PrintTo(const TransportCase& c, std::ostream* os) { *os << c.name; }
};

class TransportAfterUnitChange : public DialogTest, public ::testing::WithParamInterface<TransportCase> {};

TEST_P(TransportAfterUnitChange, FollowsItsOwnUnit)
{
    const TransportCase& c = GetParam();
    SetUnits(c.units);
    const std::vector<kst::driver::UnitInfo> atStart = Engine().units();
    Run({[&] {
        ASSERT_TRUE(WaitForDeviceChanges());
        ASSERT_TRUE(g_KstCtrl.IsOpen());
        ASSERT_EQ(std::string(g_KstCtrl.GetDevicePath()), atStart[0].pathV2);
        ClearRequests();
        switch (c.change) {
        case TransportChange::UnplugFirst: Engine().unplug(atStart[0].id); break;
        case TransportChange::UnplugSecond: Engine().unplug(atStart[1].id); break;
        case TransportChange::PlugNew: {
            EXPECT_NE(Engine().plug("New", "KS24060055"), 0u);
            break;
        }
        }
        // The one broadcast handled: the unit list is read twice for it.
        EXPECT_TRUE(WaitUntil([&] { return CountOf(IOCTL_KST_GET_DEVICE_IDS) >= 2; }));
        Settle(100);
        if (c.transportOn < 0) {
            EXPECT_FALSE(g_KstCtrl.IsOpen());
        } else {
            ASSERT_TRUE(g_KstCtrl.IsOpen());
            EXPECT_EQ(std::string(g_KstCtrl.GetDevicePath()), atStart[static_cast<size_t>(c.transportOn)].pathV2);
        }
        size_t opens = 0;
        for (const auto& r : Log())
            opens += r.handle == kst::driver::HandleKind::InterfaceV2 && r.code == IOCTL_KST_GET_DRIVER_VERSION;
        EXPECT_EQ(opens, c.opened ? 1u : 0u);
    }});
}

INSTANTIATE_TEST_SUITE_P(
    Units, TransportAfterUnitChange,
    ::testing::Values(TransportCase{"ItsUnitLeavesNoneStays", 1, TransportChange::UnplugFirst, -1, false},
                      TransportCase{"ItsUnitLeavesAnotherStays", 2, TransportChange::UnplugFirst, 1, true},
                      TransportCase{"AnotherUnitLeaves", 2, TransportChange::UnplugSecond, 0, false},
                      TransportCase{"AnotherUnitArrives", 1, TransportChange::PlugNew, 0, false}),
    [](const ::testing::TestParamInfo<TransportCase>& info) { return std::string(info.param.name); });

}  // namespace
