/*
 * Creates dialogs from in-memory templates built with kst::dlg::Builder and checks what the dialog
 * manager does with them: layout in the font's base units, child order and start states, keys and
 * close requests turned into WM_COMMAND, tab order, modal runs and the message box. DlgLog holds
 * shared static state that every test reads. Its proc counts WM_INITDIALOG and records each
 * WM_COMMAND, and the fixture clears both before each test. Keys are posted rather than sent, then
 * pumpUntil runs the queue until the dialog's handling shows up in DlgLog or in the focus.
 */
#include "support.h"

#include <gtest/gtest.h>

using kst::test::pumpUntil;

namespace {

// The same styles go into the template and into AdjustWindowRectEx in the layout fixer test, so
// the computed frame matches the one the dialog was created with.
constexpr DWORD kDialogStyle =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;

// Seven controls in a fixed order that the order, tab and key tests count on. extra defaults to
// WS_VISIBLE so modeless dialogs show at once; the modal test passes 0.
std::vector<uint8_t> testTemplate(DWORD extra = WS_VISIBLE)
{
    kst::dlg::Builder b(kDialogStyle | extra, WS_EX_APPWINDOW, 0, 0, 200, 100, "Test dialog");
    // The default push button and the first tab stop: it takes the initial focus and answers
    // Enter.
    b.add(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 10, 80, 50, 14, 1007, 0x80, "Done");
    // No WS_VISIBLE and disabled, so tab navigation must skip it.
    b.add(WS_CHILD | WS_DISABLED | WS_TABSTOP, 70, 80, 25, 11, 1010, 0x80, "Up");
    b.add(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 10, 10, 9, 10, 1016, 0x80, "");
    // No WS_TABSTOP, so tab navigation also skips this one.
    b.add(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL, 30, 10, 68, 52, 1000, 0x85, "");
    b.add(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 10, 30, 150,
          40, 1013, "SysListView32", "");
    b.add(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_LEFT, 110, 10, 80, 14, 1014, 0x81, "");
    // An id of -1, which GetDlgCtrlID reports back as -1 in the order test.
    b.add(WS_CHILD | WS_VISIBLE | SS_LEFT, 110, 80, 60, 8, static_cast<DWORD>(-1), 0x82, "Static text");
    return b.bytes();
}

// Function-local statics, so both the plain callback and lambdas without captures (the modal test)
// can reach the log.
struct DlgLog {
    static std::vector<std::pair<WORD, WORD>>& commands()
    {
        static std::vector<std::pair<WORD, WORD>> v;
        return v;
    }
    static int& inits()
    {
        static int n = 0;
        return n;
    }
    // Returns TRUE from WM_INITDIALOG only when the init parameter is 1234, so the dialog moves
    // the focus itself. Tests that pass 0 leave the focus alone.
    static INT_PTR CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
    {
        if (msg == WM_INITDIALOG) {
            ++inits();
            return lp == 1234 ? TRUE : FALSE;
        }
        if (msg == WM_COMMAND) {
            commands().emplace_back(LOWORD(wp), HIWORD(wp));
            // In a modal run this ends DialogBoxIndirectParamA, and the id becomes its result.
            if (LOWORD(wp) == IDCANCEL || LOWORD(wp) == IDOK) EndDialog(h, LOWORD(wp));
            return TRUE;
        }
        return FALSE;
    }
};

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        DlgLog::commands().clear();
        DlgLog::inits() = 0;
    }
};

TEST_F(Dialogs, LayoutFromTheTemplateWithTheTemplateFontsBaseUnits)
{
    auto bytes = testTemplate();
    HWND dlg = CreateDialogIndirectParamA(nullptr, bytes.data(), nullptr, DlgLog::proc, 1234);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(DlgLog::inits(), 1);
    EXPECT_TRUE(IsWindowVisible(dlg));
    // 8-point "MS Shell Dlg" gives 6 x 13 base units: 200 x 100 units are 300 x 163 pixels.
    RECT c{};
    GetClientRect(dlg, &c);
    EXPECT_EQ(c.right, 300);
    EXPECT_EQ(c.bottom, 163);
    // The button is 10,80 with size 50x14 in units. At 6x13 that is 10*6/4 = 15 by 80*13/8 = 130,
    // sized 75 by 14*13/8 = 22.75, which rounds to 23.
    HWND done = GetDlgItem(dlg, 1007);
    RECT w{};
    GetWindowRect(done, &w);
    POINT origin{0, 0};
    ClientToScreen(dlg, &origin);
    EXPECT_EQ(w.left - origin.x, 15);
    EXPECT_EQ(w.top - origin.y, 130);
    EXPECT_EQ(w.right - w.left, 75);
    EXPECT_EQ(w.bottom - w.top, 23);
    // The font reached the dialog and every control.
    HFONT f = reinterpret_cast<HFONT>(SendMessageA(dlg, WM_GETFONT, 0, 0));
    ASSERT_NE(f, nullptr);
    for (HWND ch = GetWindow(dlg, GW_CHILD); ch; ch = GetWindow(ch, GW_HWNDNEXT))
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(ch, WM_GETFONT, 0, 0)), f);
    // WM_INITDIALOG returned TRUE: the focus is on the first tab stop.
    EXPECT_EQ(GetFocus(), done);
    // Destroying the dialog destroys its children too, so the button's handle stops naming a
    // window.
    DestroyWindow(dlg);
    EXPECT_FALSE(IsWindow(done));
}

// What the control panel's layout fixer does: client size from base units, frame from
// AdjustWindowRectEx with the template's styles, MoveWindow in screen coordinates for the
// dialog and client coordinates for the controls. The client area must keep its place.
TEST_F(Dialogs, LayoutFixerArithmeticKeepsTheClientAreaInPlace)
{
    auto bytes = testTemplate();
    HWND dlg = CreateDialogIndirectParamA(nullptr, bytes.data(), nullptr, DlgLog::proc, 0);
    ASSERT_NE(dlg, nullptr);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(dlg, &ps);  // outside WM_PAINT, as during WM_INITDIALOG
    ASSERT_NE(dc, nullptr);
    TEXTMETRICA tm{};
    SIZE sz{};
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    ASSERT_TRUE(GetTextExtentPointA(dc, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", 52, &sz));
    EndPaint(dlg, &ps);
    // sz.cx spans 52 letters, so sz.cx/26 is twice the average width, and adding 1 before halving
    // rounds it. Any cx from 286 to 337 gives 11 or 12, and (11+1)/2 = (12+1)/2 = 6.
    int bx = (sz.cx / 26 + 1) / 2, by = tm.tmHeight;
    EXPECT_EQ(bx, 6);
    EXPECT_EQ(by, 13);
    RECT rc{};
    GetClientRect(dlg, &rc);
    POINT before{0, 0};
    ClientToScreen(dlg, &before);
    // 250 units wide is 250*6/4 = 375 px and 120 high is 120*13/8 = 195 px. Integer division
    // truncates here, unlike the rounding seen in the template layout.
    rc.right = rc.left + 250 * bx / 4;  // a new size, as the fixer computes it
    rc.bottom = rc.top + 120 * by / 8;
    // Both corners go to screen coordinates first, because AdjustWindowRectEx grows the rect by
    // the frame and MoveWindow on a top-level window takes screen coordinates. The casts rely on
    // RECT holding left/top and right/bottom as two consecutive POINTs.
    ClientToScreen(dlg, reinterpret_cast<POINT*>(&rc.left));
    ClientToScreen(dlg, reinterpret_cast<POINT*>(&rc.right));
    AdjustWindowRectEx(&rc, kDialogStyle | WS_VISIBLE, FALSE, WS_EX_APPWINDOW);
    MoveWindow(dlg, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
    RECT now{};
    GetClientRect(dlg, &now);
    EXPECT_EQ(now.right, 250 * bx / 4);
    EXPECT_EQ(now.bottom, 120 * by / 8);
    POINT after{0, 0};
    ClientToScreen(dlg, &after);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    HWND done = GetDlgItem(dlg, 1007);
    // For a child window MoveWindow takes the parent's client coordinates, so the button lands 7,9
    // from the client origin.
    MoveWindow(done, 7, 9, 40, 20, TRUE);
    RECT w{};
    GetWindowRect(done, &w);
    EXPECT_EQ(w.left - after.x, 7);
    EXPECT_EQ(w.top - after.y, 9);
    DestroyWindow(dlg);
}

TEST_F(Dialogs, ChildrenInTemplateOrderWithIdsAndStartStates)
{
    auto bytes = testTemplate();
    HWND dlg = CreateDialogIndirectParamA(nullptr, bytes.data(), nullptr, DlgLog::proc, 0);
    ASSERT_NE(dlg, nullptr);
    std::vector<int> ids;
    // GW_CHILD then GW_HWNDNEXT walks the children in z order, which must equal template order.
    for (HWND ch = GetWindow(dlg, GW_CHILD); ch; ch = GetWindow(ch, GW_HWNDNEXT)) ids.push_back(GetDlgCtrlID(ch));
    EXPECT_EQ(ids, (std::vector<int>{1007, 1010, 1016, 1000, 1013, 1014, -1}));
    HWND up = GetDlgItem(dlg, 1010);
    EXPECT_FALSE(IsWindowVisible(up));
    EXPECT_FALSE(IsWindowEnabled(up));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, 1007)));
    char cls[32];
    GetClassNameA(GetDlgItem(dlg, 1013), cls, sizeof cls);
    EXPECT_STREQ(cls, "SysListView32");
    char text[32];
    GetWindowTextA(GetDlgItem(dlg, 1007), text, sizeof text);
    EXPECT_STREQ(text, "Done");
    EXPECT_EQ(GetDlgItem(dlg, 4242), nullptr);
    // The BS_DEFPUSHBUTTON control's id, with DC_HASDEFID in the high word.
    EXPECT_EQ(SendMessageA(dlg, DM_GETDEFID, 0, 0), MAKELRESULT(1007, DC_HASDEFID));
    DestroyWindow(dlg);
}

TEST_F(Dialogs, KeysCloseBoxAndWmCloseReachTheDialogAsCommands)
{
    auto bytes = testTemplate();
    HWND dlg = CreateDialogIndirectParamA(nullptr, bytes.data(), nullptr, DlgLog::proc, 0);
    ASSERT_NE(dlg, nullptr);
    HWND edit = GetDlgItem(dlg, 1014);
    struct Case {
        UINT msg;
        HWND target;
        WPARAM wp;
        WORD expectId;
    } cases[] = {
        {WM_KEYDOWN, edit, VK_RETURN, 1007},       // Enter: the default button
        {WM_KEYDOWN, edit, VK_ESCAPE, IDCANCEL},   // Escape
        {WM_SYSCOMMAND, dlg, SC_CLOSE, IDCANCEL},  // close box and Alt+F4
        {WM_CLOSE, dlg, 0, IDCANCEL},              // a WM_CLOSE sent by anyone
    };
    for (const Case& c : cases) {
        DlgLog::commands().clear();
        // Key downs are posted to the edit so they arrive through the queue that pumpUntil runs.
        // The system command and WM_CLOSE are sent straight to the dialog.
        if (c.msg == WM_KEYDOWN)
            PostMessageA(c.target, c.msg, c.wp, 1);
        else
            SendMessageA(c.target, c.msg, c.wp, 0);
        ASSERT_TRUE(pumpUntil([] { return !DlgLog::commands().empty(); })) << c.msg << " " << c.wp;
        EXPECT_EQ(DlgLog::commands()[0].first, c.expectId);
        // Every route reaches the dialog procedure as BN_CLICKED.
        EXPECT_EQ(DlgLog::commands()[0].second, BN_CLICKED);
    }
    DestroyWindow(dlg);
}

TEST_F(Dialogs, TabMovesBetweenVisibleEnabledTabStopsInTemplateOrder)
{
    auto bytes = testTemplate();
    HWND dlg = CreateDialogIndirectParamA(nullptr, bytes.data(), nullptr, DlgLog::proc, 1234);
    ASSERT_NE(dlg, nullptr);
    // Needs the init parameter 1234 so that WM_INITDIALOG returns TRUE and the first tab stop
    // holds the focus.
    ASSERT_EQ(GetFocus(), GetDlgItem(dlg, 1007));
    // 1010 is disabled and 1000 has no tab stop: Done -> check box -> list -> edit -> Done.
    int expected[] = {1016, 1013, 1014, 1007};
    for (int id : expected) {
        PostMessageA(GetFocus(), WM_KEYDOWN, VK_TAB, 1);
        ASSERT_TRUE(pumpUntil([&] { return GetDlgCtrlID(GetFocus()) == id; }, 2000)) << id;
    }
    PostMessageA(GetFocus(), WM_KEYDOWN, VK_TAB, 2);  // Shift+Tab goes back
    // One step back from Done wraps around to the edit, 1014.
    ASSERT_TRUE(pumpUntil([&] { return GetDlgCtrlID(GetFocus()) == 1014; }, 2000));
    DestroyWindow(dlg);
}

TEST_F(Dialogs, ModalRunEndsWithTheEndDialogValueAndReEnablesTheOwner)
{
    HWND owner = kst::test::Recorder::create(WS_POPUP | WS_CAPTION, nullptr, "owner");
    ShowWindow(owner, SW_SHOW);
    // No WS_VISIBLE in the template for the modal run.
    auto bytes = testTemplate(0);
    // While the dialog runs, a key ends it; the owner is disabled meanwhile.
    static bool ownerDisabled = false;
    // Statics because the lambda has no captures, which lets it convert to the plain dialog
    // procedure pointer DialogBoxIndirectParamA needs.
    static HWND s_owner = nullptr;
    s_owner = owner;
    auto proc = [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> INT_PTR {
        if (msg == WM_INITDIALOG) {
            ownerDisabled = !IsWindowEnabled(s_owner);
            // Posted, so Escape is handled only once the modal loop runs. DlgLog::proc then
            // receives IDCANCEL and calls EndDialog.
            PostMessageA(GetDlgItem(h, 1014), WM_KEYDOWN, VK_ESCAPE, 1);
            return TRUE;
        }
        return DlgLog::proc(h, msg, wp, lp);
    };
    INT_PTR r = DialogBoxIndirectParamA(nullptr, bytes.data(), owner, proc, 0);
    EXPECT_EQ(r, IDCANCEL);
    EXPECT_TRUE(ownerDisabled);
    // The owner is disabled only while the run lasts and is enabled again once it returns.
    EXPECT_TRUE(IsWindowEnabled(owner));
    DestroyWindow(owner);
}

TEST_F(Dialogs, MessageBoxShowsItsTextAndEndsWithOk)
{
    static std::string seenText, seenCaption;
    // A recorder window posts itself a message that finds the open box and presses OK.
    HWND helper = kst::test::Recorder::create();
    // Captures nothing and writes to the static strings, which the test reads after MessageBoxA
    // returns.
    kst::test::Recorder::handler() = [](HWND, UINT msg, WPARAM, LPARAM, bool&) -> LRESULT {
        if (msg != WM_APP + 50) return 0;
        // "#32770" is the dialog window class, found by the box's caption.
        HWND box = FindWindowA("#32770", "Kestrun test");
        if (!box) return 0;
        char cap[64];
        GetWindowTextA(box, cap, sizeof cap);
        seenCaption = cap;
        // The message text is the child with id -1, as in the template's static.
        for (HWND ch = GetWindow(box, GW_CHILD); ch; ch = GetWindow(ch, GW_HWNDNEXT))
            if (GetDlgCtrlID(ch) == -1) {
                char t[128];
                GetWindowTextA(ch, t, sizeof t);
                seenText = t;
            }
        // Enter on the OK button ends the box with IDOK.
        PostMessageA(GetDlgItem(box, IDOK), WM_KEYDOWN, VK_RETURN, 1);
        return 0;
    };
    // Posted before MessageBoxA, so it is handled inside the box's own modal loop once the box
    // exists.
    PostMessageA(helper, WM_APP + 50, 0, 0);
    int r = MessageBoxA(nullptr, "An invalid argument was encountered.", "Kestrun test", MB_OK);
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(seenText, "An invalid argument was encountered.");
    EXPECT_EQ(seenCaption, "Kestrun test");
    // Clears the handler so it does not run for later tests' recorder windows.
    kst::test::Recorder::reset();
    DestroyWindow(helper);
}

}  // namespace
