// The main dialog's visibility and ending, and the tray icon with its menu: the notifications
// reach the tray's hidden window as the shell sends them; the menu is answered by a chooser
// that records what it was shown.
#include "panel_fixture.h"

#include <kst/user.h>

namespace {

using cptest::PanelDlg;

// What the menu looked like when it was tracked, and the command the chooser answers.
struct MenuSeen {
    // How often the chooser ran; tests reset the whole struct before each notification whose menu
    // they count.
    int shown = 0;
    // GetMenuDefaultItem returns -1 when the menu has no default, so this start value stays
    // distinct from position 0.
    UINT defaultPos = static_cast<UINT>(-1);
    std::string first;
    UINT checked[3] = {};  // Low, Medium, High: MF_CHECKED or 0
    // The command RecordMenu hands back as the choice; it stays 0 unless a test sets it, as the
    // restore and exit cases do.
    UINT answer = 0;
};
// Shared by RecordMenu and the tests; SetUp resets it so no test sees another's menu.
MenuSeen g_menu;

UINT RecordMenu(HMENU menu)
{
    ++g_menu.shown;
    // TRUE asks for the item's position rather than its command id, which is what the restore case
    // compares with 0.
    g_menu.defaultPos = ::GetMenuDefaultItem(menu, TRUE, 0);
    char text[32] = {};
    ::GetMenuStringA(menu, 0, text, sizeof text, MF_BYPOSITION);
    g_menu.first = text;
    const UINT ids[3] = {ID_CPU_LOW, ID_CPU_MEDIUM, ID_CPU_HIGH};
    // Masking leaves exactly MF_CHECKED or 0 per item, the form the expected arrays in the CPU
    // test use.
    for (int i = 0; i < 3; ++i) g_menu.checked[i] = ::GetMenuState(menu, ids[i], MF_BYCOMMAND) & MF_CHECKED;
    return g_menu.answer;
}

class Tray : public cptest::PanelTest {
protected:
    void SetUp() override
    {
        cptest::PanelTest::SetUp();
        g_menu = MenuSeen();
        // Installed after the fixture's SetUp, so every menu the tray tracks in these tests is
        // answered by RecordMenu.
        KstSetMenuChooser(RecordMenu);
    }
    // A notification as the shell posts it for the icon.
    static LRESULT Notify(PanelDlg& dlg, UINT mouseMessage, UINT id = IDR_TRAY_MENU)
    {
        // Sent, not posted, so the handling and any menu tracking are over when Notify returns.
        // wParam carries the icon id and lParam the mouse message.
        return ::SendMessageA(dlg.m_pTray->GetSafeHwnd(), dlg.m_nTrayMessage, id, mouseMessage);
    }
    // Both conditions are needed: a window that is iconic but still visible, as in the taskbar
    // test, does not count as hidden.
    static bool Hidden(PanelDlg& dlg) { return !::IsWindowVisible(dlg.m_hWnd) && dlg.m_bMinimized; }
};

TEST_F(Tray, TheDialogStartsHiddenBehindItsTrayIcon)
{
    HWND trayWindow = nullptr;
    RunDialog({[&](PanelDlg& dlg) {
                   // Shown by the dialog manager first; the posted minimise has not run yet.
                   EXPECT_TRUE(::IsWindowVisible(dlg.m_hWnd));
                   ASSERT_NE(dlg.m_pTray, nullptr);
                   trayWindow = dlg.m_pTray->GetSafeHwnd();
                   EXPECT_NE(KstTrayIconWindow(trayWindow, IDR_TRAY_MENU), 0u) << "the icon is in the tray";
                   EXPECT_TRUE(dlg.m_pTray->IsKindOf(RUNTIME_CLASS(CSystemTray)));
                   EXPECT_STREQ(dlg.m_pTray->GetRuntimeClass()->m_lpszClassName, "CSystemTray");
                   EXPECT_FALSE(::IsWindowVisible(trayWindow)) << "the tray's window is never shown";
               },
               [&](PanelDlg& dlg) {
                   // This step runs after the posted minimise has been handled, so the dialog is
                   // now hidden, iconic and flagged.
                   EXPECT_TRUE(Hidden(dlg));
                   EXPECT_TRUE(::IsIconic(dlg.m_hWnd));
               }});
    // Checked after RunDialog returns, once the dialog has ended.
    EXPECT_EQ(KstTrayIconWindow(trayWindow, IDR_TRAY_MENU), 0u) << "ending removes the icon";
    EXPECT_FALSE(::IsWindow(trayWindow));
}

TEST_F(Tray, TheMenuTicksTheDriversCpuSettingAndRestoresTheDialog)
{
    struct Case {
        const char* name;
        DWORD setting;  // 0: the request fails
        UINT checked[3];
    } cases[] = {
        {"High", KST_CPU_HIGH, {0, 0, MF_CHECKED}},
        {"Medium", KST_CPU_MEDIUM, {0, MF_CHECKED, 0}},
        {"Low", KST_CPU_LOW, {MF_CHECKED, 0, 0}},
        {"no answer", 0, {0, 0, 0}},
    };
    RunDialog({[&](PanelDlg& dlg) {
                   for (const Case& c : cases) {
                       SCOPED_TRACE(c.name);
                       // Clears the previous case's injected failure so that a real setting can be
                       // read again.
                       Engine().clearFailures();
                       if (c.setting) {
                           _KST_CPU_SETTINGS s{};
                           s.dwCpuSetting = c.setting;
                           ASSERT_EQ(g_Drv.SetCpuSettings(&s), 0u);
                       } else {
                           // With the read failing, the expected array has no item ticked.
                           Engine().failRequest(IOCTL_KST_GET_CPU_SETTINGS, ERROR_GEN_FAILURE);
                       }
                       g_menu = MenuSeen();
                       // A result of 1 means the tray handled the notification.
                       EXPECT_EQ(Notify(dlg, WM_RBUTTONUP), 1);
                       EXPECT_EQ(g_menu.shown, 1);
                       EXPECT_EQ(g_menu.defaultPos, 0u) << "\"&Restore\" is the default item";
                       EXPECT_EQ(g_menu.first, "&Restore");
                       for (int i = 0; i < 3; ++i) EXPECT_EQ(g_menu.checked[i], c.checked[i]) << i;
                   }
                   Engine().clearFailures();
                   // Low was the last setting written, by the third case; after four menus it is
                   // still Low.
                   EXPECT_EQ(Engine().settings().cpuSetting, static_cast<uint32_t>(KST_CPU_LOW))
                       << "the menu never changes the setting";
               },
               [&](PanelDlg& dlg) {
                   ASSERT_TRUE(Hidden(dlg));
                   g_menu = MenuSeen();
                   // The chooser now answers Restore; its effect is checked in the next step, once
                   // the messages this one caused have run.
                   g_menu.answer = ID_TRAY_RESTORE;
                   Notify(dlg, WM_RBUTTONUP);
               },
               [&](PanelDlg& dlg) {
                   EXPECT_TRUE(::IsWindowVisible(dlg.m_hWnd));
                   EXPECT_FALSE(::IsIconic(dlg.m_hWnd));
                   EXPECT_FALSE(dlg.m_bMinimized);
               }});
}

TEST_F(Tray, ADoubleClickRestoresOtherMouseMessagesAndOtherIconsDoNothing)
{
    RunDialog({[&](PanelDlg&) {},
               [&](PanelDlg& dlg) {
                   ASSERT_TRUE(Hidden(dlg));
                   // Single clicks, moves and right-button down all return 1 but neither show the
                   // menu nor restore the dialog.
                   for (UINT msg : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE, WM_RBUTTONDOWN})
                       EXPECT_EQ(Notify(dlg, msg), 1) << msg;
                   // An id other than IDR_TRAY_MENU returns 0 and is ignored, even for the
                   // messages that would otherwise act.
                   EXPECT_EQ(Notify(dlg, WM_RBUTTONUP, IDR_TRAY_MENU + 1), 0) << "another icon's";
                   EXPECT_EQ(Notify(dlg, WM_LBUTTONDBLCLK, IDR_TRAY_MENU + 1), 0);
                   EXPECT_EQ(g_menu.shown, 0);
                   EXPECT_TRUE(Hidden(dlg));
                   // Only a double click on this icon restores, and it does so without the menu.
                   EXPECT_EQ(Notify(dlg, WM_LBUTTONDBLCLK), 1);
                   EXPECT_EQ(g_menu.shown, 0) << "no menu for a double click";
                   EXPECT_TRUE(::IsWindowVisible(dlg.m_hWnd));
                   EXPECT_FALSE(dlg.m_bMinimized);
               }});
}

TEST_F(Tray, DoneEnterAndTheMinimiseBoxHideTheAboutItemChangesNothing)
{
    auto restore = [](PanelDlg& dlg) {
        // Sent to the dialog directly; each hiding check below is followed by it so the next
        // trigger starts from a shown dialog.
        dlg.SendMessage(WM_COMMAND, ID_TRAY_RESTORE);
        EXPECT_TRUE(::IsWindowVisible(dlg.m_hWnd));
    };
    RunDialog({[&](PanelDlg&) {}, restore,
               [&](PanelDlg& dlg) { ::PostMessageA(::GetDlgItem(dlg.m_hWnd, IDC_DONE), WM_KEYDOWN, VK_RETURN, 1); },
               [&](PanelDlg&) {},  // Done's click, then its minimise
               [&](PanelDlg&) {}, [&](PanelDlg& dlg) { EXPECT_TRUE(Hidden(dlg)) << "Enter"; }, restore,
               [&](PanelDlg& dlg) {
                   ::PostMessageA(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_DONE, BN_CLICKED),
                                  reinterpret_cast<LPARAM>(::GetDlgItem(dlg.m_hWnd, IDC_DONE)));
               },
               [&](PanelDlg&) {},  // Done posts the minimise
               [&](PanelDlg& dlg) { EXPECT_TRUE(Hidden(dlg)) << "Done"; }, restore,
               [&](PanelDlg& dlg) {
                   // Sent, so the system command is handled and the window hidden before the
                   // expectation runs.
                   dlg.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
                   EXPECT_TRUE(Hidden(dlg)) << "the minimise box";
               },
               restore, [&](PanelDlg& dlg) { dlg.PostMessage(WM_SYSCOMMAND, IDM_ABOUTBOX); },
               [&](PanelDlg& dlg) {
                   // This step runs inside the about box's modal loop; the box is found by its
                   // caption while the main dialog stays shown.
                   HWND about = cptest::FindDialog("About Orvandel KESTRUN");
                   ASSERT_NE(about, nullptr);
                   EXPECT_TRUE(::IsWindowVisible(dlg.m_hWnd));
                   EXPECT_FALSE(dlg.m_bMinimized);
                   ::PostMessageA(about, WM_KEYDOWN, VK_ESCAPE, 1);
               },
               [&](PanelDlg& dlg) {
                   // Escape, posted in the step before, has closed the about box without touching
                   // the main dialog.
                   EXPECT_EQ(cptest::FindDialog("About Orvandel KESTRUN"), nullptr);
                   EXPECT_TRUE(::IsWindowVisible(dlg.m_hWnd));
                   EXPECT_FALSE(dlg.m_bMinimized);
               }});
}

TEST_F(Tray, AWindowShownDirectlyKeepsItsFlagAndMinimisesToTheTaskbarOnce)
{
    RunDialog({[&](PanelDlg&) {},
               [&](PanelDlg& dlg) {
                   ASSERT_TRUE(Hidden(dlg));
                   // A second start restores the window itself.
                   ::ShowWindow(dlg.m_hWnd, SW_RESTORE);
                   EXPECT_TRUE(::IsWindowVisible(dlg.m_hWnd));
                   EXPECT_TRUE(dlg.m_bMinimized);
                   // Because the flag is still set from the start, this minimise only iconifies
                   // the window and leaves it visible.
                   dlg.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
                   EXPECT_TRUE(::IsWindowVisible(dlg.m_hWnd)) << "minimised, not hidden";
                   EXPECT_TRUE(::IsIconic(dlg.m_hWnd));
                   dlg.SendMessage(WM_SYSCOMMAND, SC_RESTORE);
                   // Restoring through the system command clears the flag that SW_RESTORE left
                   // set.
                   EXPECT_FALSE(dlg.m_bMinimized);
                   EXPECT_FALSE(::IsIconic(dlg.m_hWnd));
                   dlg.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
                   // With the flag cleared, the next minimise hides the window in the tray again.
                   EXPECT_TRUE(Hidden(dlg));
               }});
}

TEST_F(Tray, EscapeAndTheTraysExitEndTheDialogAndRemoveTheIcon)
{
    // Both ways of ending are run against a fresh dialog with the same checks.
    for (bool exitFromTray : {false, true}) {
        SCOPED_TRACE(exitFromTray ? "E&xit" : "Escape");
        HWND trayWindow = nullptr;
        INT_PTR result = RunDialog({[&](PanelDlg& dlg) {
                                        trayWindow = dlg.m_pTray->GetSafeHwnd();
                                        // Unit list, interface, notifier with its event channel, device notifications.
                                        EXPECT_TRUE(cptest::WaitFor([&] { return m_server->connectionCount() == 5; }));
                                    },
                                    [&](PanelDlg& dlg) {
                                        if (exitFromTray) {
                                            g_menu.answer = ID_TRAY_EXIT;
                                            Notify(dlg, WM_RBUTTONUP);
                                        } else {
                                            dlg.SendMessage(WM_COMMAND, ID_TRAY_RESTORE);
                                            ::PostMessageA(dlg.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 1);
                                        }
                                    }},
                                   false);
        // Escape and the tray's Exit both end the dialog with IDCANCEL.
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(KstTrayIconWindow(trayWindow, IDR_TRAY_MENU), 0u);
        EXPECT_FALSE(::IsWindow(trayWindow));
        // The connection count must fall from the five counted in the first step to 0.
        EXPECT_TRUE(cptest::WaitFor([&] { return m_server->connectionCount() == 0; }))
            << "the notifier stopped, the registration ended and both device objects closed";
        EXPECT_FALSE(g_Drv.IsOpen());
        EXPECT_FALSE(g_KstCtrl.IsOpen());
    }
}

TEST_F(Tray, WithoutADriverTheDialogStillOpensHidesAndEndsFromTheTray)
{
    // The server is stopped before the dialog opens, so the driver cannot be opened at all.
    m_server->stop();
    INT_PTR result = RunDialog({[&](PanelDlg& dlg) {
                                    EXPECT_FALSE(g_Drv.IsOpen());
                                    EXPECT_EQ(dlg.Selection(IDC_SAMPLE_RATE), " No Device");
                                    EXPECT_FALSE(dlg.Enabled(IDC_CLOCK_SOURCE));
                                    EXPECT_FALSE(dlg.Enabled(IDC_LATENCY));
                                },
                                [&](PanelDlg& dlg) {
                                    EXPECT_TRUE(Hidden(dlg));
                                    g_menu.answer = ID_TRAY_EXIT;
                                    Notify(dlg, WM_RBUTTONUP);
                                    EXPECT_EQ(g_menu.shown, 1);
                                    // With no driver to read a setting from, none of the three CPU
                                    // items is ticked.
                                    for (UINT c : g_menu.checked) EXPECT_EQ(c, 0u) << "no CPU setting to tick";
                                }},
                               false);
    EXPECT_EQ(result, IDCANCEL);
}

TEST(SystemTray, DeletingTheObjectRemovesTheIconAndAnOldSystemGetsNone)
{
    HICON icon = AfxGetApp()->LoadIcon(IDI_MAIN);
    UINT message = ::RegisterWindowMessageA("KESTRUN tray notification");
    auto* tray = new CSystemTray;
    ASSERT_TRUE(tray->AddToTray(nullptr, message, "KESTRUN", icon, IDR_TRAY_MENU));
    HWND h = tray->GetSafeHwnd();
    ASSERT_NE(h, nullptr);
    // Of the three style bits, only WS_POPUP is set: the tray's window is a hidden top-level
    // popup.
    EXPECT_EQ(::GetWindowLongA(h, GWL_STYLE) & (WS_POPUP | WS_VISIBLE | WS_CHILD), static_cast<LONG>(WS_POPUP));
    RECT r{};
    ::GetWindowRect(h, &r);
    // The tray's window is 10 by 10 pixels.
    EXPECT_EQ(r.right - r.left, 10);
    EXPECT_EQ(r.bottom - r.top, 10);
    EXPECT_NE(KstTrayIconWindow(h, IDR_TRAY_MENU), 0u);
    // Deleting the object removes the icon and destroys its window.
    delete tray;
    EXPECT_EQ(KstTrayIconWindow(h, IDR_TRAY_MENU), 0u);
    EXPECT_FALSE(::IsWindow(h));

    // A second add of the same icon is refused by the shell: no icon, the window stays.
    CSystemTray first, second;
    ASSERT_TRUE(first.AddToTray(nullptr, message, "KESTRUN", icon, IDR_TRAY_MENU));
    CWnd parent;
    // The CWnd only borrows first's window to serve as second's parent; the Detach below hands it
    // back before parent is destroyed.
    parent.Attach(first.GetSafeHwnd());
    EXPECT_FALSE(second.AddToTray(&parent, message, "KESTRUN", icon, IDR_TRAY_MENU));
    parent.Detach();
    // The window exists even though the shell refused the icon.
    EXPECT_NE(second.GetSafeHwnd(), nullptr);
    // Removing second's icon, which was never added, leaves first's in place.
    second.RemoveFromTray();
    EXPECT_NE(KstTrayIconWindow(first.GetSafeHwnd(), IDR_TRAY_MENU), 0u) << "the other icon stays";
}

}  // namespace
