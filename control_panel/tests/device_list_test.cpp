// The unit list: its rows, its buttons, renaming and reordering, against the driver stand-in.
#include "dialog_fixture.h"

#include <KstDeviceGen2.h>

#include <algorithm>
#include <cstring>

#include <kst/test/XDesktop.h>  // last: Xlib's macros (None, Bool) would clash

namespace {

using cptest::DialogTest;
using cptest::Settle;
using cptest::WaitUntil;
using cptest::Row;
using Names = std::vector<std::string>;

// Three name and serial pairs, shared by the tests that need a middle row and two edges.
const std::vector<std::pair<std::string, std::string>> kThreeUnits = {
    {"Alpha", "KS24060001"}, {"Bravo", "KS24060002"}, {"Charlie", "KS24060003"}};

// The names of the units the driver reports, in its order.
Names DriverOrder(kst::driver::Engine& driver)
{
    Names out;
    for (const kst::driver::UnitInfo& u : driver.units()) out.push_back(u.name);
    return out;
}

// The name column of the rows, from top to bottom.
Names ListOrder(const std::vector<Row>& rows)
{
    Names out;
    for (const Row& r : rows) out.push_back(r.name);
    return out;
}

// The records the log shows written with SET_DEVICE_PROPERTIES.
std::vector<_KST_DEVICE_PROPERTIES> WrittenRecords(const std::vector<kst::driver::RequestRecord>& log)
{
    std::vector<_KST_DEVICE_PROPERTIES> out;
    for (const auto& r : log)
        if (r.code == IOCTL_KST_SET_DEVICE_PROPERTIES && r.input.size() == sizeof(_KST_DEVICE_PROPERTIES)) {
            out.emplace_back();
            std::memcpy(&out.back(), r.input.data(), sizeof out.back());
        }
    return out;
}

// The requests of a list fill with n units.
Names FillRequests(int n)
{
    // One unit-list read, then one properties read per unit; n = 3 gives four names.
    Names out = {"device ids"};
    out.insert(out.end(), n, "device properties");
    return out;
}

// Writing the order of n units: every record, then the list filled again.
Names OrderRequests(int n)
{
    // For n = 3: three writes followed by the four reads of the fill, seven names in all.
    Names out(n, "set device properties");
    Names fill = FillRequests(n);
    out.insert(out.end(), fill.begin(), fill.end());
    return out;
}

void SendCommand(COrvandelVantrelDlg& dlg, int id)
{
    // Sent straight to the dialog as a click from the button, so the command arrives whether or
    // not the button is enabled.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dlg.m_hWnd, id)));
}

TEST_F(DialogTest, TheListShowsEveryUnitNumberedFromOne)
{
    SetUnits({{"Alpha", "KS24060001"}, {"Bravo", "KS24060002"}, {"Charlie", "KS24060003"}, {"Delta", "KS24060004"}});
    Run({[&] {
        // The number column counts from one, while the last field counts from zero.
        EXPECT_EQ(Rows(), (std::vector<Row>{{"1", "Alpha", "KS24060001", 0},
                                            {"2", "Bravo", "KS24060002", 1},
                                            {"3", "Charlie", "KS24060003", 2},
                                            {"4", "Delta", "KS24060004", 3}}));
        // A fresh list has no selection, so all three buttons start disabled.
        EXPECT_EQ(SelectedRow(), -1);
        EXPECT_EQ(ButtonStates(), "---");
        CListCtrlEx& list = Dlg().m_deviceList;
        EXPECT_EQ(list.GetColumnWidth(0), 22);
        EXPECT_EQ(list.GetColumnWidth(1), 102);
        EXPECT_EQ(list.GetColumnWidth(2), 110);
        EXPECT_EQ(list.GetExtendedStyle() & 0x31u, 0x31u) << "grid lines, header drag and drop, full-row selection";
    }});
}

TEST_F(DialogTest, TheButtonsFollowTheSelectedRow)
{
    // states holds one character per button (Edit, Up, Down): the button's letter when it is
    // enabled, '-' when it is disabled. For example, row 0 of two units gives "E-D", since the
    // first row cannot move up.
    struct Case {
        size_t units;
        int row;  // chosen by the user, -1 none
        const char* states;
    } cases[] = {
        {1, -1, "---"}, {1, 0, "E--"}, {2, 0, "E-D"}, {2, 1, "EU-"}, {3, 0, "E-D"}, {3, 1, "EUD"}, {3, 2, "EU-"},
    };
    for (const Case& c : cases) {
        // Takes the first c.units pairs, so each case runs a new dialog on one, two or three
        // units.
        std::vector<std::pair<std::string, std::string>> units(kThreeUnits.begin(), kThreeUnits.begin() + c.units);
        SetUnits(units);
        // The check runs as a step of its own, so the selection has been handled first.
        Run({[&] {
                 if (c.row >= 0) SelectRow(c.row);
             },
             [&] {
                 EXPECT_EQ(SelectedRow(), c.row);
                 EXPECT_EQ(ButtonStates(), c.states) << c.units << " units, row " << c.row;
             }});
    }
}

TEST_F(DialogTest, TheKeyboardMovesTheSelectionAndTheButtonsFollow)
{
    // The second VK_DOWN at the last row leaves the selection at row 2.
    struct Case {
        int key;
        int row;
        const char* states;
    } cases[] = {{VK_DOWN, 1, "EUD"}, {VK_DOWN, 2, "EU-"}, {VK_DOWN, 2, "EU-"},
                 {VK_HOME, 0, "E-D"}, {VK_END, 2, "EU-"},  {VK_UP, 1, "EUD"}};
    SetUnits(kThreeUnits);
    // Every key is posted in one step and checked in the next, so the list has processed it before
    // the check.
    std::vector<std::function<void()>> steps = {[&] { SelectRow(0); }};
    for (const Case& c : cases) {
        steps.push_back([&] { ::PostMessageA(Item(IDC_DEVICE_LIST), WM_KEYDOWN, static_cast<WPARAM>(c.key), 1); });
        steps.push_back([&] {
            EXPECT_EQ(SelectedRow(), c.row) << "key " << c.key;
            EXPECT_EQ(ButtonStates(), c.states) << "key " << c.key;
        });
    }
    Run(std::move(steps));
}

TEST_F(DialogTest, ARenameSendsTheWholeRecordWithTheNewNameAndTheListShowsIt)
{
    enum class Way { DoubleClick, Button };
    for (Way way : {Way::DoubleClick, Way::Button}) {
        // A ten-letter name, so the shorter new name leaves old bytes behind its terminator.
        SetUnits({{"Alpha", "KS24060001"}, {"ABCDEFGHIJ", "KS24060002"}});
        _KST_DEVICE_PROPERTIES before;
        Run({[&] {
                 // The record as the dialog holds it before the rename; it is the base of the
                 // expected write.
                 std::memcpy(&before, g_Drv.m_Devices.GetAt(1), sizeof before);
                 ClearRequests();
                 if (way == Way::DoubleClick) {
                     DoubleClickRow(1);
                 } else {
                     SelectRow(1);
                     Click(IDC_EDIT_NAME);
                 }
             },
             [&] {
                 HWND edit = cptest::FindDialog("Edit KESTRUN Name");
                 ASSERT_NE(edit, nullptr);
                 char shown[64] = {};
                 ::GetDlgItemTextA(edit, IDC_NAME, shown, sizeof shown);
                 EXPECT_STREQ(shown, "ABCDEFGHIJ");
                 ::SetDlgItemTextA(edit, IDC_NAME, "XYZ");
                 ::PostMessageA(::GetDlgItem(edit, IDOK), KST_WM_CLICK, 0, 0);
             },
             [&] {
                 EXPECT_EQ(cptest::FindDialog("Edit KESTRUN Name"), nullptr);
                 // One write of the record, then the list filled again with both units.
                 Names expected = {"set device properties"};
                 Names fill = FillRequests(2);
                 expected.insert(expected.end(), fill.begin(), fill.end());
                 EXPECT_EQ(RequestNames(), expected);
                 // The record as read, with "XYZ" and a zero over the name's first bytes.
                 _KST_DEVICE_PROPERTIES want = before;
                 std::memcpy(want.szName, "XYZ", 4);
                 const auto written = WrittenRecords(Log());
                 ASSERT_EQ(written.size(), 1u);
                 EXPECT_EQ(std::memcmp(&written[0], &want, sizeof want), 0);
                 // Traced: "ABCDEFGHIJ" under a four-byte copy of "XYZ" becomes "XYZ\0EFGHIJ\0",
                 // so the rest of the old name is sent along.
                 EXPECT_EQ(std::string(written[0].szName, 11), std::string("XYZ\0EFGHIJ\0", 11));
                 EXPECT_EQ(Rows()[1], (Row{"2", "XYZ", "KS24060002", 1}));
                 EXPECT_EQ(Engine().units()[1].name, "XYZ");
                 EXPECT_EQ(SelectedRow(), 1) << "the row stays selected";
             }});
    }
}

TEST_F(DialogTest, ACancelledRenameSendsNothing)
{
    SetUnits({{"ABCDEFGHIJ", "KS24060001"}});
    Run({[&] {
             ClearRequests();
             DoubleClickRow(0);
         },
         [&] {
             HWND edit = cptest::FindDialog("Edit KESTRUN Name");
             ASSERT_NE(edit, nullptr);
             ::SetDlgItemTextA(edit, IDC_NAME, "XYZ");
             ::PostMessageA(::GetDlgItem(edit, IDCANCEL), KST_WM_CLICK, 0, 0);
         },
         [&] {
             EXPECT_EQ(cptest::FindDialog("Edit KESTRUN Name"), nullptr);
             // A cancel sends the driver nothing, not even a list fill.
             EXPECT_TRUE(Log().empty());
             EXPECT_EQ(Rows()[0].name, "ABCDEFGHIJ");
         }});
}

TEST_F(DialogTest, UpAndDownMoveTheRowAndTheDriversOrderFollows)
{
    SetUnits(kThreeUnits);
    Run({[&] { SelectRow(1); },
         [&] {
             EXPECT_EQ(ButtonStates(), "EUD");
             ClearRequests();
             // Row 1 is Bravo, so Up swaps it with Alpha.
             Click(IDC_MOVE_UP);
         },
         [&] {
             EXPECT_EQ(RequestNames(), OrderRequests(3));
             // Every record goes out in the unit list's order with its row's index.
             const auto written = WrittenRecords(Log());
             ASSERT_EQ(written.size(), 3u);
             // Written in the old list order, each with its new row index: Alpha gets 1, Bravo
             // gets 0 and Charlie keeps 2.
             EXPECT_STREQ(written[0].szName, "Alpha");
             EXPECT_EQ(written[0].dwOrder, 1u);
             EXPECT_STREQ(written[1].szName, "Bravo");
             EXPECT_EQ(written[1].dwOrder, 0u);
             EXPECT_EQ(written[2].dwOrder, 2u);
             EXPECT_EQ(DriverOrder(Engine()), (Names{"Bravo", "Alpha", "Charlie"}));
             EXPECT_EQ(Rows(), (std::vector<Row>{{"1", "Bravo", "KS24060002", 0},
                                                 {"2", "Alpha", "KS24060001", 1},
                                                 {"3", "Charlie", "KS24060003", 2}}));
             EXPECT_EQ(SelectedRow(), 0) << "the moved row stays selected";
             EXPECT_EQ(ButtonStates(), "E-D");
             ClearRequests();
             // Row 1 is now Alpha; Down swaps it with Charlie, giving Bravo, Charlie, Alpha with
             // row 2 selected.
             SelectRow(1);
             Click(IDC_MOVE_DOWN);
         },
         [&] {
             EXPECT_EQ(RequestNames(), OrderRequests(3));
             EXPECT_EQ(DriverOrder(Engine()), (Names{"Bravo", "Charlie", "Alpha"}));
             EXPECT_EQ(ListOrder(Rows()), (Names{"Bravo", "Charlie", "Alpha"}));
             EXPECT_EQ(SelectedRow(), 2);
             EXPECT_EQ(ButtonStates(), "EU-");
         }});
}

TEST_F(DialogTest, AMoveAtAnEdgeLeavesTheRowAndStillWritesEveryRecord)
{
    // The buttons are disabled there; the command can still come, e.g. from a template whose
    // buttons are never disabled.
    struct Case {
        int row;
        int command;
    } cases[] = {{0, IDC_MOVE_UP}, {2, IDC_MOVE_DOWN}};
    SetUnits(kThreeUnits);
    std::vector<std::function<void()>> steps;
    for (const Case& c : cases) {
        steps.push_back([&] { SelectRow(c.row); });
        steps.push_back([&] {
            ClearRequests();
            // SendCommand is used because the button at that edge is disabled.
            SendCommand(Dlg(), c.command);
            EXPECT_EQ(RequestNames(), OrderRequests(3)) << "row " << c.row;
            const auto written = WrittenRecords(Log());
            ASSERT_EQ(written.size(), 3u);
            // Every record still goes out, with the indexes 0, 1 and 2 it already had.
            for (DWORD i = 0; i < 3; ++i) EXPECT_EQ(written[i].dwOrder, i) << "the same order again";
            EXPECT_EQ(ListOrder(Rows()), (Names{"Alpha", "Bravo", "Charlie"}));
            EXPECT_EQ(SelectedRow(), c.row);
        });
    }
    Run(std::move(steps));
}

TEST_F(DialogTest, WithSpdif2AMoveFromOrIntoTheSecondRowAppliesTheClockSourceAgain)
{
    // With clock source 2, the master is the unit in the second row, so a move applies it again
    // exactly when the unit in row 1 changes. The four moves that touch row 1 do so; the two edge
    // moves, which change nothing, do not.
    struct Case {
        int row;
        int command;
        bool applies;
    } cases[] = {
        {1, IDC_MOVE_UP, true},     // from the second row
        {2, IDC_MOVE_UP, true},     // into the second row
        {0, IDC_MOVE_DOWN, true},   // into the second row
        {1, IDC_MOVE_DOWN, true},   // from the second row
        {0, IDC_MOVE_UP, false},    // at the edge: first row stays first
        {2, IDC_MOVE_DOWN, false},  // at the edge: last row stays last
    };
    SaveClockSource(2);
    SetUnits(kThreeUnits);
    std::vector<std::function<void()>> steps;
    for (const Case& c : cases) {
        steps.push_back([&] { SelectRow(c.row); });
        steps.push_back([&] {
            // The clock events of the case before have been handled.
            Settle(100);
            ASSERT_EQ(Dlg().m_nClockSource, 2);
            ClearRequests();
            SendCommand(Dlg(), c.command);
            Names names = RequestNames();
            Names order = OrderRequests(3);
            ASSERT_GE(names.size(), order.size());
            EXPECT_TRUE(std::equal(order.begin(), order.end(), names.begin())) << "the order is written first";
            // Applying shows as exactly one suspend request and, below, one sync-mode write per
            // unit.
            const bool applied = std::count(names.begin(), names.end(), "suspend") == 1;
            EXPECT_EQ(applied, c.applies) << "row " << c.row;
            if (!applied) {
                EXPECT_EQ(names.size(), order.size());
            } else {
                EXPECT_EQ(std::count(names.begin(), names.end(), "set sync mode"), 3);
                // The unit now in the second place is the master, on its S/PDIF input.
                const auto units = Engine().units();
                EXPECT_EQ(Engine().settings().syncMaster, units[1].id);
                EXPECT_EQ(units[1].syncType, static_cast<uint32_t>(KST_SYNC_TYPE_SPDIF));
                EXPECT_EQ(units[0].syncType, static_cast<uint32_t>(KST_SYNC_TYPE_NON_MASTER));
            }
        });
    }
    Run(std::move(steps));
}

TEST_F(DialogTest, ASelectedRowThatARefreshNoLongerHasLeavesNothingSelected)
{
    // ids holds the driver's ids of the units, so the third can be unplugged while its row is
    // selected.
    const auto ids = SetUnits(kThreeUnits);
    Run({[&] { SelectRow(2); },
         [&] {
             EXPECT_EQ(ButtonStates(), "EU-");
             ASSERT_TRUE(WaitForDeviceChanges());
             Engine().unplug(ids[2]);
             EXPECT_TRUE(WaitUntil([&] { return Rows().size() == 2; }));
             // The refresh has no row 2, so nothing stays selected and all three buttons are
             // disabled.
             EXPECT_EQ(SelectedRow(), -1);
             EXPECT_EQ(ButtonStates(), "---");
         }});
}

// The three buttons on the shown dialog: what a change of the rows enables or disables is drawn
// at once, with the pixels of a fresh paint of that state (the buttons hidden and shown again).
TEST_F(DialogTest, TheButtonsAreDrawnInTheStateTheRowsGiveThem)
{
    using Looks = std::vector<std::vector<uint32_t>>;
    const int buttons[] = {IDC_EDIT_NAME, IDC_MOVE_UP, IDC_MOVE_DOWN};
    // Parallel to buttons, for naming a button in failure messages.
    const char* names[] = {"Edit name...", "Up", "Down"};
    ASSERT_TRUE(kst::test::moveTo(5, 5));
    kst::test::XDesktop desk;
    ASSERT_TRUE(desk.ok());
    // Captures the screen pixels under each button's window rectangle, in the order of buttons.
    auto shoot = [&] {
        Looks out;
        for (int id : buttons) {
            RECT r{};
            ::GetWindowRect(Item(id), &r);
            out.push_back(desk.pixels({r.left, r.top, r.right - r.left, r.bottom - r.top}));
        }
        return out;
    };
    // The buttons' pictures once the dialog stays in place and two pictures in a row are alike.
    auto settled = [&] {
        Looks last, now;
        RECT lastRect{}, rect{};
        // Up to forty rounds of 100 ms. It stops early once a shot is non-empty and equals the one
        // before while the dialog has not moved; otherwise the last shot is returned.
        for (int i = 0; i < 40; ++i) {
            Settle(100);
            ::GetWindowRect(Dlg().m_hWnd, &rect);
            now = shoot();
            if (!now[0].empty() && now == last && std::memcmp(&rect, &lastRect, sizeof rect) == 0) break;
            last = now;
            lastRect = rect;
        }
        return now;
    };
    auto fresh = [&] {
        // Hiding and showing the buttons without activating them makes them paint from scratch,
        // giving the reference look of their state.
        for (int id : buttons) ::ShowWindow(Item(id), SW_HIDE);
        Settle(100);
        for (int id : buttons) ::ShowWindow(Item(id), SW_SHOWNA);
        return settled();
    };
    // Waits for the buttons to show `looks`; the buttons whose pixels differ then.
    auto becomes = [&](const Looks& looks) {
        std::string differing;
        // Up to thirty rounds of 100 ms. The result lists, comma-separated, the buttons that still
        // differ from looks, and is empty once all of them match.
        for (int i = 0; i < 30; ++i) {
            Settle(100);
            Looks now = shoot();
            differing.clear();
            for (size_t b = 0; b < looks.size(); ++b)
                if (now[b] != looks[b]) differing += std::string(differing.empty() ? "" : ", ") + names[b];
            if (differing.empty()) break;
        }
        return differing;
    };
    SetUnits(kThreeUnits);
    Looks disabled, enabled;
    Run({[&] {
             ::ShowWindow(Dlg().m_hWnd, SW_SHOWNORMAL);
             ::SetForegroundWindow(Dlg().m_hWnd);
             ASSERT_EQ(ButtonStates(), "---");
             // The reference for the disabled state, taken before a row is chosen.
             disabled = fresh();
             SelectRow(1);
         },
         [&] {
             ASSERT_EQ(ButtonStates(), "EUD");
             enabled = fresh();
             // Without a visible difference between the two references, the later comparisons
             // would show nothing.
             for (size_t b = 0; b < enabled.size(); ++b)
                 ASSERT_NE(enabled[b], disabled[b]) << names[b] << ": enabled and disabled look alike";
             // The list emptied: all three disabled, drawn so at once.
             ASSERT_TRUE(WaitForDeviceChanges());
             // The units are removed while the dialog runs; the following wait covers the refresh
             // that empties the rows.
             SetUnits({});
             ASSERT_TRUE(WaitUntil([&] { return Rows().empty() && ButtonStates() == "---"; }));
             EXPECT_EQ(becomes(disabled), "") << "drawn unlike a fresh paint of the disabled buttons";
             // Units again and row 1 chosen: all three enabled, drawn so at once.
             SetUnits(kThreeUnits);
             ASSERT_TRUE(WaitUntil([&] { return Rows().size() == 3; }));
             // Repaints the buttons from scratch while they are still disabled, so what becomes
             // then sees is only the redraw that the selection causes.
             fresh();
             SelectRow(1);
         },
         [&] {
             ASSERT_EQ(ButtonStates(), "EUD");
             EXPECT_EQ(becomes(enabled), "") << "drawn unlike a fresh paint of the enabled buttons";
         }});
}

// The framework's message box, if one is shown: its text.
std::string MessageBoxText()
{
    // The box is found by its title, which is the application's name.
    HWND box = cptest::FindDialog(AfxGetAppName());
    if (!box) return "";
    for (HWND child : cptest::Children(box)) {
        char text[128] = {};
        ::GetWindowTextA(child, text, sizeof text);
        // The first child whose text is not "OK" holds the message itself; "" is returned when the
        // box has no such child.
        if (std::strcmp(text, "OK") != 0) return text;
    }
    return "";
}

void CloseMessageBox()
{
    HWND box = cptest::FindDialog(AfxGetAppName());
    // The click on OK is posted rather than sent, so this call returns at once.
    if (box) ::PostMessageA(::GetDlgItem(box, IDOK), KST_WM_CLICK, 0, 0);
}

TEST_F(DialogTest, ARowWhoseUnitIsGoneGivesTheFrameworksMessageBoxAndSendsNothing)
{
    const auto ids = SetUnits({{"Alpha", "KS24060001"}, {"Bravo", "KS24060002"}});
    std::vector<std::function<void()>> steps = {
        [&] { SelectRow(1); },
        [&] {
            // No device change reaches the dialog (as when its registration failed); the unit
            // leaves, and choosing a clock source reads the unit list again.
            ASSERT_TRUE(::UnregisterDeviceNotification(Dlg().m_hDevNotify));
            // Cleared after unregistering, so the dialog holds no stale registration handle.
            Dlg().m_hDevNotify = nullptr;
            Engine().unplug(ids[1]);
            ::SendMessageA(Item(IDC_CLOCK_SOURCE), CB_SETCURSEL, 1, 0);
            Dlg().SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CLOCK_SOURCE, CBN_SELCHANGE),
                              reinterpret_cast<LPARAM>(Item(IDC_CLOCK_SOURCE)));
            // The clock-source change read the unit list again, so g_Drv holds one unit while the
            // list view still has two rows.
            ASSERT_EQ(g_Drv.m_Devices.GetSize(), 1);
            ASSERT_EQ(Rows().size(), 2u) << "the list view still shows the unit";
            ASSERT_EQ(SelectedRow(), 1);
        },
    };
    // Each way to act on the row meets the missing unit before anything is sent.
    for (auto act : std::vector<std::function<void()>>{[&] { Click(IDC_EDIT_NAME); }, [&] { DoubleClickRow(1); },
                                                       [&] { Click(IDC_MOVE_UP); }}) {
        // act is captured by copy, because each loop copy ends with its iteration while the step
        // runs later.
        steps.push_back([&, act] {
            Settle(100);
            ClearRequests();
            act();
        });
        steps.push_back([&] {
            // Every action stops at this message box, opens no edit dialog and sends no request.
            EXPECT_EQ(MessageBoxText(), "An invalid argument was encountered.");
            EXPECT_EQ(cptest::FindDialog("Edit KESTRUN Name"), nullptr);
            EXPECT_TRUE(Log().empty());
            CloseMessageBox();
        });
        steps.push_back([&] {
            // Once the box is closed, none remains and the rows are unchanged.
            EXPECT_EQ(MessageBoxText(), "");
            EXPECT_EQ(Rows().size(), 2u);
        });
    }
    Run(std::move(steps));
}

}  // namespace
