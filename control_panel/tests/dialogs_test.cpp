// The edit-name dialog, the list control and the main dialog's part that is built so far.
#include "EditBrennicNameDlg.h"
#include "ListCtrlEx.h"
#include "OrvandelVantrelDlg.h"
#include "support.h"

#include <KstDeviceGen2.h>
#include <kst/driver/Server.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// ---- edit-name dialog ------------------------------------------------------------------------

_KST_DEVICE_PROPERTIES Record(const std::string& nameBytes, char fill)
{
    // Every byte starts as `fill`, so any byte the dialog leaves untouched can be seen afterwards.
    _KST_DEVICE_PROPERTIES p;
    std::memset(&p, fill, sizeof p);
    p.dwDeviceId = 7;
    p.dwOrder = 1;
    // The copy is capped at the field size and adds no zero of its own. If nameBytes is shorter,
    // the rest of the field keeps the fill.
    std::memcpy(p.szName, nameBytes.data(), std::min(nameBytes.size(), sizeof p.szName));
    // 11 bytes: the ten characters and their terminating zero.
    std::memcpy(p.szSerialNumber, "KS24060001", 11);
    return p;
}

// The whole field, zeros and tail included, so the comparisons see every byte.
std::string NameField(const _KST_DEVICE_PROPERTIES& p) { return std::string(p.szName, sizeof p.szName); }

// The five ways RunEditName ends the dialog. The first two accept the edit, the last three cancel
// it.
enum class End { Ok, Enter, CancelButton, Escape, CloseBox };

// What the script saw in the dialog, together with DoModal's result.
struct EditRun {
    INT_PTR result = -1;
    std::string shown;
    bool okHadFocus = false;
    LOGFONTA dialogFont{}, labelFont{};
};

// Runs the dialog on `record`, puts `typed` into the box (unless null) and ends it.
EditRun RunEditName(_KST_DEVICE_PROPERTIES& record, const char* typed, End end)
{
    EditRun run;
    CEditBrennicNameDlg dlg(&record);
    // The step runs inside DoModal's message loop. It reads the shown text, the focus and the
    // fonts before anything is typed.
    cptest::Script script({[&] {
        HWND h = cptest::FindDialog("Edit KESTRUN Name");
        ASSERT_NE(h, nullptr);
        char buf[128] = {};
        ::GetDlgItemTextA(h, IDC_NAME, buf, sizeof buf);
        run.shown = buf;
        run.okHadFocus = ::GetFocus() == ::GetDlgItem(h, IDOK);
        run.dialogFont = cptest::FontOf(h);
        // The last child window is taken as the label.
        run.labelFont = cptest::FontOf(cptest::Children(h).back());
        // With null, the shown text stays in the box, as in the "name without zero" case.
        if (typed) ::SetDlgItemTextA(h, IDC_NAME, typed);
        HWND name = ::GetDlgItem(h, IDC_NAME);
        // Each ending is posted, so the dialog handles it after this step returns.
        switch (end) {
        case End::Ok: ::PostMessageA(::GetDlgItem(h, IDOK), KST_WM_CLICK, 0, 0); break;
        case End::Enter: ::PostMessageA(name, WM_KEYDOWN, VK_RETURN, 1); break;
        case End::CancelButton: ::PostMessageA(::GetDlgItem(h, IDCANCEL), KST_WM_CLICK, 0, 0); break;
        case End::Escape: ::PostMessageA(name, WM_KEYDOWN, VK_ESCAPE, 1); break;
        case End::CloseBox: ::PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0); break;
        }
    }});
    script.Start();
    // DoModal returns once the posted ending has been handled.
    run.result = dlg.DoModal();
    // This confirms that the step ran before the dialog closed.
    EXPECT_TRUE(script.Finished());
    return run;
}

TEST(EditName, NewNameGoesIntoTheFieldAndTheTailStays)
{
    // The explicit length keeps the zero, which a plain literal would drop.
    const std::string aToJ("ABCDEFGHIJ\0", 11);
    struct Case {
        const char* what;
        std::string before;  // the name bytes at the start of the field
        const char* typed;
        End end;
        std::string shown;
        std::string after;  // the whole field afterwards, 40 bytes
    } cases[] = {
        {"shorter name", aToJ, "XYZ", End::Ok, "ABCDEFGHIJ",
         std::string("XYZ\0EFGHIJ\0", 11) + std::string(28, 'U') + '\0'},
        {"Enter presses OK", aToJ, "XYZ", End::Enter, "ABCDEFGHIJ",
         std::string("XYZ\0EFGHIJ\0", 11) + std::string(28, 'U') + '\0'},
        {"45 characters are cut to 39", aToJ, "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHI", End::Ok, "ABCDEFGHIJ",
         std::string("abcdefghijklmnopqrstuvwxyz0123456789ABC") + '\0'},
        {"exactly 39", aToJ, "abcdefghijklmnopqrstuvwxyz0123456789ABC", End::Ok, "ABCDEFGHIJ",
         std::string("abcdefghijklmnopqrstuvwxyz0123456789ABC") + '\0'},
        {"empty name", aToJ, "", End::Ok, "ABCDEFGHIJ", std::string("\0BCDEFGHIJ\0", 11) + std::string(28, 'U') + '\0'},
        // 40 bytes without a zero are shown whole; OK keeps 39 of them.
        {"name without zero", std::string(40, 'n'), nullptr, End::Ok, std::string(40, 'n'),
         std::string(39, 'n') + '\0'},
    };
    // Worked example for "shorter name": "XYZ" and its zero overwrite bytes 0 to 3. Bytes 4 to 10
    // keep "EFGHIJ\0", 28 fill bytes follow, and byte 39 is zero, for 40 bytes in all.
    for (const Case& c : cases) {
        // The fill 'U' makes untouched bytes visible in the expected field.
        _KST_DEVICE_PROPERTIES record = Record(c.before, 'U');
        // This copy is what the non-name fields are compared against.
        const _KST_DEVICE_PROPERTIES original = record;
        EditRun run = RunEditName(record, c.typed, c.end);
        EXPECT_EQ(run.result, IDOK) << c.what;
        EXPECT_EQ(run.shown, c.shown) << c.what;
        EXPECT_EQ(NameField(record), c.after) << c.what;
        // Nothing outside the name field changes.
        EXPECT_EQ(record.dwDeviceId, original.dwDeviceId);
        EXPECT_EQ(record.dwOrder, original.dwOrder);
        EXPECT_EQ(std::memcmp(record.szSerialNumber, original.szSerialNumber, sizeof record.szSerialNumber), 0)
            << c.what;
    }
}

TEST(EditName, CancelChangesNothing)
{
    // Each of the three cancelling endings is tried on a fresh record, after typing a new name.
    for (End end : {End::CancelButton, End::Escape, End::CloseBox}) {
        _KST_DEVICE_PROPERTIES record = Record("Kestrun", 'U');
        const _KST_DEVICE_PROPERTIES original = record;
        EditRun run = RunEditName(record, "Renamed", end);
        EXPECT_EQ(run.result, IDCANCEL);
        // The whole record is compared byte for byte, fill bytes included.
        EXPECT_EQ(std::memcmp(&record, &original, sizeof record), 0);
    }
}

TEST(EditName, OkHasTheFocusAndTheTextsUseTheDialogFont)
{
    // The fill is 0, so the name is zero-terminated and the field is zero after it.
    _KST_DEVICE_PROPERTIES record = Record(std::string("Kestrun\0", 8), 0);
    // The dialog is cancelled because this test only checks what it showed.
    EditRun run = RunEditName(record, nullptr, End::CancelButton);
    EXPECT_EQ(run.shown, "Kestrun");
    EXPECT_TRUE(run.okHadFocus);
    // The dialog font is expected at height -11 and weight 400.
    EXPECT_STREQ(run.dialogFont.lfFaceName, "MS Shell Dlg");
    EXPECT_EQ(run.dialogFont.lfHeight, -11);
    EXPECT_EQ(run.dialogFont.lfWeight, 400);
    EXPECT_STREQ(run.labelFont.lfFaceName, "MS Shell Dlg");
    EXPECT_EQ(run.labelFont.lfHeight, -11);
}

// ---- list control ----------------------------------------------------------------------------

TEST(ListCtrlEx, SelectedItemIsTheFirstSelectedRowOrMinusOne)
{
    // A popup host window that is never shown, used as the parent of the list.
    HWND top = ::CreateWindowExA(0, AfxRegisterWndClass(0), "list host", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr,
                                 nullptr, nullptr);
    // A report-style, single-selection list view with the device list's control id.
    HWND h = ::CreateWindowExA(0, "SysListView32", "", WS_CHILD | LVS_REPORT | LVS_SINGLESEL, 0, 0, 250, 150, top,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_DEVICE_LIST)), nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    CListCtrlEx list;
    // Subclassing lets CListCtrlEx's GetSelectedItem act on this window.
    ASSERT_TRUE(list.SubclassWindow(h));
    EXPECT_EQ(list.GetSelectedItem(), -1) << "empty list";
    list.InsertColumn(0, "#", LVCFMT_LEFT, 22);
    for (int i = 0; i < 4; ++i) list.InsertItem(i, std::to_string(i + 1).c_str());
    EXPECT_EQ(list.GetSelectedItem(), -1) << "no selection";
    // Row 2 is selected and focused.
    list.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(list.GetSelectedItem(), 2);
    // Moving the focus to row 0 leaves row 2 selected, so the answer stays 2.
    list.SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
    EXPECT_EQ(list.GetSelectedItem(), 2) << "focus alone is no selection";
    // Clearing row 2's selection leaves no row selected.
    list.SetItemState(2, 0, LVIS_SELECTED);
    EXPECT_EQ(list.GetSelectedItem(), -1);
    // The list is destroyed before its host window.
    list.DestroyWindow();
    ::DestroyWindow(top);
}

// ---- main dialog -----------------------------------------------------------------------------

class MainDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The socket lives under the runtime directory, and its path reaches the dialog's driver
        // code through KESTRUN_DRIVER_SOCKET.
        m_socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/cp-driver.sock";
        m_server = std::make_unique<kst::driver::Server>(m_socket);
        ASSERT_TRUE(m_server->start());
        ::setenv("KESTRUN_DRIVER_SOCKET", m_socket.c_str(), 1);
    }
    void TearDown() override
    {
        // Destroying the server drops its connections before the variable is removed.
        m_server.reset();
        ::unsetenv("KESTRUN_DRIVER_SOCKET");
        // The instance mapping and the main window pointer are reset, so the next test starts
        // without them.
        if (g_InstanceMapping) ::CloseHandle(g_InstanceMapping);
        g_InstanceMapping = nullptr;
        AfxGetApp()->m_pMainWnd = nullptr;
    }
    bool WaitForConnections(size_t n)
    {
        // The loop polls up to 200 times at 10 ms, about two seconds, for an exact connection
        // count.
        for (int i = 0; i < 200; ++i) {
            if (m_server->connectionCount() == n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string m_socket;
    std::unique_ptr<kst::driver::Server> m_server;
};

TEST_F(MainDialog, OpensTheDeviceObjectsForItsLifeAndClosesThem)
{
    {
        COrvandelVantrelDlg dlg;
        EXPECT_TRUE(g_Drv.IsOpen());
        EXPECT_TRUE(g_KstCtrl.IsOpen());
        EXPECT_EQ(g_Drv.m_Devices.GetSize(), 1) << "the unit list is read";
        // Two connections, one for each open driver object, g_Drv and g_KstCtrl.
        EXPECT_TRUE(WaitForConnections(2));
    }
    // The dialog's destructor has run at the end of the block.
    EXPECT_FALSE(g_Drv.IsOpen());
    EXPECT_FALSE(g_KstCtrl.IsOpen());
    EXPECT_TRUE(WaitForConnections(0)) << "both driver handles are closed";
}

TEST_F(MainDialog, RunsWithoutADriver)
{
    // With the server stopped before the dialog is built, both opens fail, yet construction still
    // completes.
    m_server->stop();
    COrvandelVantrelDlg dlg;
    EXPECT_FALSE(g_Drv.IsOpen());
    EXPECT_FALSE(g_KstCtrl.IsOpen());
}

TEST_F(MainDialog, PublishesItsWindowAndOpensTheAboutBoxFromTheSystemMenu)
{
    COrvandelVantrelDlg dlg;
    AfxGetApp()->m_pMainWnd = &dlg;
    dlg.m_instanceChecker.LockStartup();
    HWND published = nullptr, self = nullptr, aboutPopup = nullptr;
    CString lastItem;
    UINT lastId = 0, separatorState = 0;
    HICON big = nullptr, small = nullptr;
    cptest::Script script({[&] {
                               // The mapping's first 4 bytes are read as a DWORD holding a window
                               // handle. It is compared with the dialog's handle after DoModal.
                               HANDLE m =
                                   ::OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "CInstanceChecker_MMF_KESTRUN App");
                               ASSERT_NE(m, nullptr);
                               auto* v = static_cast<DWORD*>(::MapViewOfFile(m, FILE_MAP_READ, 0, 0, 4));
                               published = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(*v));
                               self = dlg.m_hWnd;
                               ::UnmapViewOfFile(v);
                               ::CloseHandle(m);
                               // The last system menu item is checked, along with the separator
                               // before it.
                               HMENU sys = ::GetSystemMenu(dlg.m_hWnd, FALSE);
                               int n = ::GetMenuItemCount(sys);
                               char text[64] = {};
                               ::GetMenuStringA(sys, static_cast<UINT>(n - 1), text, sizeof text, MF_BYPOSITION);
                               lastItem = text;
                               lastId = ::GetMenuItemID(sys, n - 1);
                               separatorState = ::GetMenuState(sys, static_cast<UINT>(n - 2), MF_BYPOSITION);
                               big = reinterpret_cast<HICON>(dlg.SendMessage(WM_GETICON, ICON_BIG));
                               small = reinterpret_cast<HICON>(dlg.SendMessage(WM_GETICON, ICON_SMALL));
                               // Posted, so the about box opens after this step returns and the
                               // next step runs while the box is modal.
                               dlg.PostMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
                           },
                           [&] {
                               HWND about = cptest::FindDialog("About Orvandel KESTRUN");
                               ASSERT_NE(about, nullptr);
                               aboutPopup = ::GetLastActivePopup(dlg.m_hWnd);
                               EXPECT_EQ(aboutPopup, about);
                               EXPECT_FALSE(::IsWindowEnabled(dlg.m_hWnd)) << "the about box is modal";
                               ::PostMessageA(about, WM_KEYDOWN, VK_ESCAPE, 1);
                           },
                           [&] {
                               // By now Escape has closed the about box. WM_CLOSE then ends
                               // DoModal with IDCANCEL.
                               EXPECT_EQ(cptest::FindDialog("About Orvandel KESTRUN"), nullptr);
                               dlg.SendMessage(WM_CLOSE);
                           }});
    script.Start();
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(script.Finished());
    EXPECT_NE(published, nullptr);
    EXPECT_EQ(published, self);
    EXPECT_STREQ(lastItem, "&About Orvandel KESTRUN...");
    EXPECT_EQ(lastId, static_cast<UINT>(IDM_ABOUTBOX));
    EXPECT_TRUE(separatorState & MF_SEPARATOR);
    EXPECT_NE(big, nullptr);
    // The big and small icons are expected to be the same handle.
    EXPECT_EQ(big, small);
    EXPECT_NE(aboutPopup, nullptr);
}

}  // namespace
