// The input boost boxes, the tray's "CPU" choices and the device flag, against the driver
// stand-in.
#include "dialog_fixture.h"

#include "SystemTray.h"

#include <KstDeviceGen2.h>

#include <algorithm>
#include <cstring>
#include <ostream>

namespace {

using cptest::DialogTest;
using cptest::RequestName;
using cptest::Settle;
using cptest::WaitUntil;
using Names = std::vector<std::string>;

// Registry entries in the same order as kBoostBoxes.
const char* const kBoostEntries[] = {"Ch1Boost", "Ch2Boost", "Ch3Boost", "Ch4Boost"};
const int kBoostBoxes[] = {IDC_BOOST1, IDC_BOOST2, IDC_BOOST3, IDC_BOOST4};

TEST_F(DialogTest, EachBoostBoxSendsItsFeatureVolumeAndWritesItsRegistryValue)
{
    struct Case {
        int box;
        const char* entry;
        const char* on;   // the frame sent when the box is ticked
        const char* off;  // and when it is cleared again
        uint8_t block, channel;
    } cases[] = {
        {IDC_BOOST1, "Ch1Boost", "00 08 B8 81 0A 10 02 01 02 02 0C 00", "00 08 B8 81 0A 10 02 01 02 02 00 00", 0x0A, 1},
        {IDC_BOOST2, "Ch2Boost", "00 08 B8 81 0A 10 02 02 02 02 0C 00", "00 08 B8 81 0A 10 02 02 02 02 00 00", 0x0A, 2},
        {IDC_BOOST3, "Ch3Boost", "00 08 B8 81 0B 10 02 01 02 02 0C 00", "00 08 B8 81 0B 10 02 01 02 02 00 00", 0x0B, 1},
        {IDC_BOOST4, "Ch4Boost", "00 08 B8 81 0B 10 02 02 02 02 0C 00", "00 08 B8 81 0B 10 02 02 02 02 00 00", 0x0B, 2},
    };
    // 7 is neither 0 nor 1, so each 1 or 0 read afterwards shows that the click wrote it.
    for (const char* entry : kBoostEntries) WriteProfileInt(entry, 7);
    // The box, the frame sent, the registry value and the unit's volume after a click.
    auto expectBoost = [this](const Case& c, bool on) {
        EXPECT_EQ(Checked(c.box), on) << c.entry;
        EXPECT_EQ(AvcFrames(), Names{on ? c.on : c.off}) << c.entry;
        EXPECT_EQ(ProfileInt(c.entry), on ? 1 : 0) << c.entry;
        // The mixer is indexed by the case's block and channel: 12 * 256 when ticked, 0 when
        // cleared.
        EXPECT_EQ(Engine().units().at(0).mixer.feature[c.block][c.channel].volume, on ? 12 * 256 : 0) << c.entry;
    };
    // Each click sits in a step of its own, so the dialog handles it before the next step checks
    // its effects. The steps capture c by reference into cases, which outlives Run.
    std::vector<std::function<void()>> steps;
    for (const Case& c : cases) {
        steps.push_back([&] {
            ClearRequests();
            Click(c.box);
        });
        steps.push_back([&] {
            expectBoost(c, true);
            // One request, the 520-byte block on the interface handle.
            const auto log = Log();
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].code, IOCTL_KST_AVC_COMMAND);
            EXPECT_EQ(log[0].handle, kst::driver::HandleKind::InterfaceV2);
            // A request must be exactly one request block in size.
            ASSERT_EQ(log[0].input.size(), sizeof(_KST_AVC_REQUEST));
            _KST_AVC_REQUEST sent;
            std::memcpy(&sent, log[0].input.data(), sizeof sent);
            EXPECT_EQ(sent.dwParam, 2000u);
            // Each frame string holds 12 bytes, and every Frame byte after the frame must be zero.
            EXPECT_EQ(sent.dwFrameLength, 12u);
            EXPECT_TRUE(std::all_of(sent.Frame + 12, sent.Frame + sizeof sent.Frame, [](BYTE b) { return b == 0; }));
            ClearRequests();
            Click(c.box);
        });
        steps.push_back([&] { expectBoost(c, false); });
    }
    Run(std::move(steps));
}

TEST_F(DialogTest, BoostBoxesStartClearedWhateverTheRegistrySays)
{
    for (const char* entry : kBoostEntries) WriteProfileInt(entry, 1);
    Run({[&] {
        // The boxes start cleared even though every registry entry is 1.
        for (int box : kBoostBoxes) EXPECT_FALSE(Checked(box));
    }});
    // Checked after Run returns, so this covers the dialog's whole run.
    EXPECT_EQ(CountOf(IOCTL_KST_AVC_COMMAND), 0u) << "nothing is sent at start";
}

TEST_F(DialogTest, QuickClicksSendTheirCommandsInClickOrder)
{
    Run({[&] {
             ClearRequests();
             // All three clicks come within one step. The check in the next step shows their
             // frames in click order, and Ch3Boost back at 0 after its second click.
             Click(IDC_BOOST3);
             Click(IDC_BOOST3);
             Click(IDC_BOOST1);
         },
         [&] {
             EXPECT_EQ(AvcFrames(), (Names{"00 08 B8 81 0B 10 02 01 02 02 0C 00", "00 08 B8 81 0B 10 02 01 02 02 00 00",
                                           "00 08 B8 81 0A 10 02 01 02 02 0C 00"}));
             EXPECT_EQ(ProfileInt("Ch3Boost"), 0);
             EXPECT_EQ(ProfileInt("Ch1Boost"), 1);
         }});
}

TEST_F(DialogTest, WithoutAnInterfaceTheBoxStaysAsClickedAndTheValueIsWritten)
{
    // Only the control device is found: no device interface to open.
    for (const kst::driver::UnitInfo& unit : Engine().units()) Engine().unplug(unit.id);
    WriteProfileInt("Ch2Boost", 7);
    Run({[&] {
             EXPECT_FALSE(g_KstCtrl.IsOpen());
             ClearRequests();
             Click(IDC_BOOST2);
         },
         [&] {
             EXPECT_TRUE(Checked(IDC_BOOST2));
             EXPECT_EQ(ProfileInt("Ch2Boost"), 1);
             // The box and the registry value still change, but no request at all is made.
             EXPECT_TRUE(Log().empty());
         }});
}

// The units change while the dialog runs; a boost click then reaches the first unit present.
enum class UnitChange { UnplugFirst, PlugNew, PlugFirstBack };
// The serial that PlugNew gives. A boostedUnit of -1 means this unit.
const char kNewSerial[] = "KS24060042";

struct UnitChangeCase {
    const char* name;
    size_t unitsAtStart;
    std::vector<UnitChange> changes;
    bool waitForEach;  // the dialog handles each change before the next one is made
    int boostedUnit;   // the click must reach this unit of those at start; -1 the new one
    // Test output names each case by its name alone.
    friend void PrintTo(const UnitChangeCase& c, std::ostream* os) { *os << c.name; }
};

// The unit's volume on input 1 (channel 1 of feature block 0x0A); 0 when never set.
int InputOneVolume(const kst::driver::UnitInfo& unit)
{
    // A block or channel that was never set is missing from the maps, and 0 is returned then.
    auto block = unit.mixer.feature.find(0x0A);
    if (block == unit.mixer.feature.end()) return 0;
    auto channel = block->second.find(1);
    return channel == block->second.end() ? 0 : channel->second.volume;
}

class BoostAfterUnitChanges : public DialogTest, public ::testing::WithParamInterface<UnitChangeCase> {};

TEST_P(BoostAfterUnitChanges, ReachTheFirstUnitPresent)
{
    const UnitChangeCase& c = GetParam();
    SetUnits(c.unitsAtStart);
    // A copy taken before any change, so the first unit's id, name and serial can still be used
    // after it is unplugged.
    const std::vector<kst::driver::UnitInfo> atStart = Engine().units();
    const std::string boosted = c.boostedUnit < 0 ? kNewSerial : atStart.at(c.boostedUnit).serial;
    // Counts the unit-list reads in the log; handled is compared against this count.
    auto deviceIdReads = [this] { return CountOf(IOCTL_KST_GET_DEVICE_IDS); };
    Run({[&] {
             ASSERT_TRUE(WaitForDeviceChanges());
             EXPECT_EQ(bool(g_KstCtrl.IsOpen()), c.unitsAtStart > 0);
             // The count of reads starts from zero just before the changes.
             ClearRequests();
             size_t handled = 0;
             for (UnitChange change : c.changes) {
                 switch (change) {
                 case UnitChange::UnplugFirst: Engine().unplug(atStart.at(0).id); break;
                 case UnitChange::PlugNew: EXPECT_NE(Engine().plug("Replacement", kNewSerial), 0u); break;
                 case UnitChange::PlugFirstBack:
                     EXPECT_NE(Engine().plug(atStart.at(0).name, atStart.at(0).serial), 0u);
                     break;
                 }
                 // Each change is one broadcast: the unit list is read twice for it.
                 handled += 2;
                 // When waitForEach is false, the next change is made before the previous one is
                 // handled; for example, a unit can be plugged back before its removal is handled.
                 if (c.waitForEach) {
                    EXPECT_TRUE(WaitUntil([&] { return deviceIdReads() >= handled; }));
                }
             }
             EXPECT_TRUE(WaitUntil([&] { return deviceIdReads() >= handled; }));
             // Gives the dialog time for work that comes after the last unit-list read.
             Settle(100);
             // The transport was opened once, on the unit present then.
             Names onInterface;
             for (const auto& r : Log())
                 if (r.handle == kst::driver::HandleKind::InterfaceV2) onInterface.push_back(RequestName(r.code));
             // Exactly these two requests on the interface, in this order.
             EXPECT_EQ(onInterface, (Names{"driver version", "capabilities"}));
             EXPECT_TRUE(g_KstCtrl.IsOpen());
             ClearRequests();
             Click(IDC_BOOST1);
         },
         [&] {
             EXPECT_EQ(AvcFrames(), Names{"00 08 B8 81 0A 10 02 01 02 02 0C 00"});
             const auto log = Log();
             ASSERT_EQ(log.size(), 1u);
             EXPECT_EQ(log[0].handle, kst::driver::HandleKind::InterfaceV2);
             EXPECT_EQ(log[0].status, 0u);
             for (const kst::driver::UnitInfo& unit : Engine().units())
                 EXPECT_EQ(InputOneVolume(unit), unit.serial == boosted ? 0x0C00 : 0) << unit.serial;
             EXPECT_EQ(ProfileInt("Ch1Boost"), 1);
             EXPECT_TRUE(Checked(IDC_BOOST1));
         }});
}

// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Units, BoostAfterUnitChanges,
    ::testing::Values(
        UnitChangeCase{"AnotherUnitPluggedIn", 1, {UnitChange::UnplugFirst, UnitChange::PlugNew}, true, -1},
        UnitChangeCase{"TheSameUnitPluggedBack", 1, {UnitChange::UnplugFirst, UnitChange::PlugFirstBack}, true, 0},
        UnitChangeCase{
            "PluggedBackBeforeTheRemovalIsHandled", 1, {UnitChange::UnplugFirst, UnitChange::PlugFirstBack}, false, 0},
        UnitChangeCase{"ASecondUnitStays", 2, {UnitChange::UnplugFirst}, true, 1},
        UnitChangeCase{"NoUnitAtStart", 0, {UnitChange::PlugNew}, true, -1}),
    [](const ::testing::TestParamInfo<UnitChangeCase>& info) { return std::string(info.param.name); });

// The tray menu of the hidden dialog, opened with a right-click, answers with this command.
UINT g_chosen = 0;
// Stands in for the user's pick from the tray menu: it returns the command stored in g_chosen.
UINT ChooseFromTray(HMENU) { return g_chosen; }

void OpenTrayMenuAndChoose(COrvandelVantrelDlg& dlg, UINT command)
{
    // The choice is stored before the post, since the chooser runs later, when the message is
    // handled.
    g_chosen = command;
    // Installs the chooser, so the menu returns the stored command instead of waiting for a user.
    KstSetMenuChooser(ChooseFromTray);
    ::PostMessageA(dlg.m_pTray->GetSafeHwnd(), dlg.m_nTrayMessage, IDR_TRAY_MENU, WM_RBUTTONUP);
}

// High, Low and Medium correspond to 1000, 4000 and 2000, taken in an order where each value
// differs from the one before.
TEST_F(DialogTest, TheTraysCpuChoicesSetTheDriverThenSuspendAndResumeIt)
{
    struct Case {
        UINT command;
        DWORD value;
    } cases[] = {{ID_CPU_HIGH, 1000}, {ID_CPU_LOW, 4000}, {ID_CPU_MEDIUM, 2000}};
    std::vector<std::function<void()>> steps;
    for (const Case& c : cases) {
        steps.push_back([&] {
            // Each choice needs the dialog to be hidden in the tray.
            ASSERT_TRUE(Dlg().m_bMinimized) << "the menu of the dialog hidden in the tray";
            ClearRequests();
            OpenTrayMenuAndChoose(Dlg(), c.command);
        });
        steps.push_back([&] {
            // The chosen command is posted when the menu closes.
            EXPECT_TRUE(WaitUntil([&] { return Log().size() >= 4; }));
            // The menu reads the setting to tick it; the choice is then sent, suspend and resume.
            EXPECT_EQ(RequestNames(), (Names{"cpu settings", "set cpu settings", "suspend", "resume"})) << c.value;
            const auto log = Log();
            ASSERT_EQ(log.size(), 4u);
            ASSERT_EQ(log[1].input.size(), sizeof(_KST_CPU_SETTINGS));
            _KST_CPU_SETTINGS sent;
            std::memcpy(&sent, log[1].input.data(), sizeof sent);
            EXPECT_EQ(sent.dwCpuSetting, c.value);
            EXPECT_TRUE(
                std::all_of(sent.Reserved, sent.Reserved + sizeof sent.Reserved, [](BYTE b) { return b == 0; }));
            EXPECT_TRUE(log[2].input.empty() && log[3].input.empty()) << "suspend and resume carry no buffer";
            // The driver keeps the value sent and is no longer suspended after the resume.
            EXPECT_EQ(Engine().settings().cpuSetting, c.value);
            EXPECT_FALSE(Engine().settings().suspended);
        });
    }
    Run(std::move(steps));
}

TEST_F(DialogTest, TheCpuSettingResumesTheDriverAlsoWhenTheSuspendFails)
{
    // Suspend requests fail with status 31 from now on.
    Engine().failRequest(IOCTL_KST_SUSPEND, 31);
    Run({[&] {
             ClearRequests();
             OpenTrayMenuAndChoose(Dlg(), ID_CPU_MEDIUM);
         },
         [&] {
             EXPECT_TRUE(WaitUntil([&] { return Log().size() >= 4; }));
             EXPECT_EQ(RequestNames(), (Names{"cpu settings", "set cpu settings", "suspend", "resume"}));
             const auto log = Log();
             ASSERT_EQ(log.size(), 4u);
             // The failed suspend is logged with its status, and the resume still comes after it.
             EXPECT_EQ(log[2].status, 31u);
         }});
}

TEST_F(DialogTest, TheDeviceFlagBoxShowsTheDriversFlagAndSendsEachClick)
{
    // The driver's flag is set before the dialog starts.
    const DWORD one = 1;
    // The flag is set directly on the driver before the dialog exists, so only a read at start can
    // tick the box.
    ASSERT_EQ(DriverRequest(IOCTL_KST_SET_DEVICE_FLAG, &one, sizeof one), 0u);
    Run({[&] {
             EXPECT_TRUE(Checked(IDC_DEVICE_FLAG)) << "read at start";
             EXPECT_EQ(Dlg().m_bDeviceFlag, TRUE);
             ASSERT_TRUE(Dlg().Enabled(IDC_DEVICE_FLAG));
             ClearRequests();
             Click(IDC_DEVICE_FLAG);
         },
         [&] {
             EXPECT_EQ(RequestNames(), Names{"set device flag"});
             // The input is the flag as a 4-byte DWORD with its lowest byte first: 0 after the
             // first click, then 1.
             EXPECT_EQ(Log().at(0).input, (std::vector<uint8_t>{0, 0, 0, 0}));
             EXPECT_EQ(Engine().settings().deviceFlag, 0u);
             // The driver wrapper's own copy of the flag follows the click, too.
             EXPECT_EQ(g_Drv.m_dwDeviceFlag, 0u);
             ClearRequests();
             Click(IDC_DEVICE_FLAG);
         },
         [&] {
             EXPECT_EQ(Log().at(0).input, (std::vector<uint8_t>{1, 0, 0, 0}));
             EXPECT_EQ(Engine().settings().deviceFlag, 1u);
         }});
}

}  // namespace
