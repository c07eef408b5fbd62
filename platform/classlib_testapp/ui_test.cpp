// The class library driven through the test program's own dialog, compiled from its .rc.
#include "testdlg.h"

#include <kst/user.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

class CTestApp : public CWinApp {
public:
    CTestApp() : CWinApp(nullptr) {}
};
CTestApp g_app;

bool logHas(const std::string& line)
{
    for (auto& l : UiLog())
        if (l == line) return true;
    return false;
}

void postTo(CTestDlg& d, int id, UINT msg, WPARAM wp = 0) { ::PostMessageA(::GetDlgItem(d.m_hWnd, id), msg, wp, 1); }

class Ui : public ::testing::Test {
protected:
    void SetUp() override { UiLog().clear(); }
    void TearDown() override
    {
        g_app.m_pMainWnd = nullptr;
        KstSetMenuChooser(nullptr);
    }
};

// Compares each resource the executable carries with the same entry of the separately compiled
// .res, byte for byte. Both sources must either have or both lack each of the nine type and id
// pairs.
TEST_F(Ui, TemplateBytesAreWhatWindresProduced)
{
    kst::res::Image separate;
    std::ifstream in(KST_SEPARATE_RES, std::ios::binary);
    // The stream is binary, so istreambuf_iterator copies the file's bytes unchanged, zero bytes
    // included.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(separate.parse(bytes.data(), bytes.size()));
    for (LPCSTR type : {RT_DIALOG, RT_DLGINIT, RT_MENU}) {
        for (UINT id : {IDD_TEST, IDD_SMALL, IDR_TRAY}) {
            const kst::res::Entry* e = separate.find(kst::res::NameOrId::fromArg(type),
                                                     kst::res::NameOrId::ordinal(static_cast<uint16_t>(id)));
            HRSRC r = FindResourceA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(id), type);
            // Presence must agree first; a pair absent from both sources is skipped by the
            // continue below.
            ASSERT_EQ(e != nullptr, r != nullptr);
            if (!e) continue;
            const void* data = LockResource(LoadResource(AfxGetInstanceHandle(), r));
            // Sizes are checked before memcmp, so the comparison reads no further than either
            // buffer holds.
            ASSERT_EQ(SizeofResource(AfxGetInstanceHandle(), r), e->size);
            EXPECT_EQ(std::memcmp(data, e->data, e->size), 0) << id;
        }
    }
}

TEST_F(Ui, DoModalEndsThroughOkAndCancelPaths)
{
    // Each case names one way out of the dialog, the code DoModal should return for it, and
    // whether the control values reached the members.
    struct Case {
        const char* name;
        std::function<void(CTestDlg&)> end;
        INT_PTR result;
        bool exchanged;  // OnOK took the controls' values
    } cases[] = {
        {"OK button", [](CTestDlg& d) { postTo(d, IDOK, KST_WM_CLICK); }, IDOK, true},
        {"Cancel button", [](CTestDlg& d) { postTo(d, IDCANCEL, KST_WM_CLICK); }, IDCANCEL, false},
        {"Escape", [](CTestDlg& d) { postTo(d, IDC_NAME, WM_KEYDOWN, VK_ESCAPE); }, IDCANCEL, false},
        {"close box", [](CTestDlg& d) { d.PostMessage(WM_SYSCOMMAND, SC_CLOSE); }, IDCANCEL, false},
        {"WM_CLOSE", [](CTestDlg& d) { d.SendMessage(WM_CLOSE); }, IDCANCEL, false},
    };
    for (const Case& c : cases) {
        UiLog().clear();
        CTestDlg dlg;
        dlg.m_strName = "before";
        // The first step changes the controls without touching the members, and the second is the
        // case's way out. m_strName stays "before" unless the data exchange runs.
        dlg.m_script = {[](CTestDlg& d) {
                            ::SetWindowTextA(::GetDlgItem(d.m_hWnd, IDC_NAME), "typed");
                            ::SendMessageA(::GetDlgItem(d.m_hWnd, IDC_BOOST), BM_SETCHECK, BST_CHECKED, 0);
                            // Enter presses the default button, which does not end the dialog.
                            postTo(d, IDC_NAME, WM_KEYDOWN, VK_RETURN);
                        },
                        c.end};
        // The dialog is the main window only for this call; it is cleared right after, since dlg
        // dies at the end of each loop turn.
        g_app.m_pMainWnd = &dlg;
        INT_PTR r = dlg.DoModal();
        g_app.m_pMainWnd = nullptr;
        EXPECT_EQ(r, c.result) << c.name;
        EXPECT_TRUE(logHas("done")) << c.name;
        EXPECT_TRUE(logHas("destroy")) << c.name;
        // Whatever the path, the object holds no window once DoModal returns.
        EXPECT_EQ(dlg.GetSafeHwnd(), nullptr) << c.name;
        // Only the OK path moves "typed" and the checked box into the members; in each cancel path
        // m_strName keeps "before".
        EXPECT_EQ(dlg.m_strName == "typed", c.exchanged) << c.name;
        EXPECT_EQ(dlg.m_bBoost == TRUE, c.exchanged) << c.name;
    }
}

TEST_F(Ui, MessageMapDispatchesEveryEntryKindAndFallsBackToTheBase)
{
    CTestDlg dlg;
    // The script lambdas capture nothing, so their results go through statics that are read after
    // DoModal returns.
    static LRESULT notifyResult = 0, deviceResult = 0;
    static HCURSOR dragIcon = nullptr;
    dlg.m_script = {
        [](CTestDlg& d) {
            // Sent rather than posted, so the handler's return value comes back here and is
            // checked against 7 once the dialog ends.
            notifyResult = d.SendMessage(WM_APP + 2, 5, 0);                         // ON_MESSAGE
            deviceResult = d.SendMessage(WM_DEVICECHANGE, 0x8000, 0);               // ON_MESSAGE
            dragIcon = reinterpret_cast<HCURSOR>(d.SendMessage(WM_QUERYDRAGICON));  // ON_WM_QUERYDRAGICON
            // Because WM_PAINT is sent, "paint" and "paint-measured 13" are logged before any of
            // the posted messages below are handled.
            d.SendMessage(WM_PAINT);                                                // ON_WM_PAINT
            postTo(d, IDC_RATE, KST_WM_SELECT, 1);                                  // ON_CBN_SELCHANGE
            postTo(d, IDC_BOOST, KST_WM_CLICK);                                     // ON_BN_CLICKED
            postTo(d, IDC_LIST, KST_WM_SELECT, 1);                                  // ON_NOTIFY LVN_ITEMCHANGED
            postTo(d, IDC_LIST, KST_WM_DBLCLK, 1);                                  // ON_NOTIFY NM_DBLCLK
            // These two commands are logged as "cpu 138" and "cpu 139", in posting order.
            d.PostMessage(WM_COMMAND, ID_CPU_MEDIUM, 0);                            // ON_COMMAND_RANGE
            d.PostMessage(WM_COMMAND, ID_CPU_HIGH, 0);
            d.PostMessage(WM_SYSCOMMAND, 0x0010, 0);  // ON_WM_SYSCOMMAND
        },
        [](CTestDlg& d) { d.PostMessage(WM_COMMAND, IDCANCEL, 0); },  // CDialog's map: OnCancel
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(notifyResult, 7);
    EXPECT_EQ(deviceResult, TRUE);
    EXPECT_EQ(dragIcon, reinterpret_cast<HCURSOR>(dlg.m_hIcon));
    // The order matters. Sent messages log at once, posted ones in the order they were posted once
    // the step returns, and "destroy" comes last, after the second step's IDCANCEL.
    std::vector<std::string> want = {
        "init",    "notify 5",        "devicechange 8000", "paint",   "paint-measured 13", "selchange 1",
        "boost 1", "itemchanged 1 3", "dblclk 1",          "cpu 138", "cpu 139",           "syscommand 0010",
        "about",   "destroy"};
    // Whole-vector equality, so a missing, extra or reordered line fails the test.
    EXPECT_EQ(UiLog(), want);
}

TEST_F(Ui, StartListsAndDataExchangeBothWays)
{
    CTestDlg dlg;
    dlg.m_bBoost = TRUE;
    dlg.m_strName = "KESTRUN one";
    static std::vector<std::string> rates, sources;
    static LRESULT checkShown = -1;
    static std::string textShown;
    static bool upIsMember = false, upDisabledHidden = false;
    dlg.m_script = {[](CTestDlg& d) {
        // The rate box is the dialog's own CComboBox; the source box has no object of that type
        // and is read with the plain window calls.
        for (int i = 0; i < d.m_rate.GetCount(); ++i) {
            CString t;
            d.m_rate.GetLBText(i, t);
            rates.push_back(t.str());
        }
        CWnd* src = d.GetDlgItem(IDC_SOURCE);
        // The count and each text length come back as LRESULT and are cast. Each string is sized
        // to the item's length before CB_GETLBTEXT fills it.
        for (int i = 0; i < static_cast<int>(src->SendMessage(CB_GETCOUNT)); ++i) {
            std::string t(static_cast<size_t>(src->SendMessage(CB_GETLBTEXTLEN, i)), '\0');
            src->SendMessage(CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(t.data()));
            sources.push_back(t);
        }
        checkShown = ::SendMessageA(::GetDlgItem(d.m_hWnd, IDC_BOOST), BM_GETCHECK, 0, 0);
        char buf[64];
        ::GetWindowTextA(::GetDlgItem(d.m_hWnd, IDC_NAME), buf, sizeof buf);
        textShown = buf;
        // GetDlgItem must return the dialog's own member objects for these controls, so pointer
        // equality holds.
        upIsMember = d.GetDlgItem(IDC_UP) == &d.m_btnUp && d.GetDlgItem(IDC_LIST) == &d.m_list &&
                     d.GetDlgItem(IDC_RATE) == &d.m_rate;
        // m_btnUp is expected to start both disabled and hidden.
        upDisabledHidden = !d.m_btnUp.IsWindowEnabled() && !d.m_btnUp.IsWindowVisible();
        ::SendMessageA(::GetDlgItem(d.m_hWnd, IDC_BOOST), BM_SETCHECK, BST_UNCHECKED, 0);
        // Controls are copied to members here. The box unchecked just above turns m_bBoost from
        // TRUE to FALSE, which the test checks after DoModal.
        d.UpdateData(TRUE);
        d.EndDialog(IDOK);
    }};
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(rates, (std::vector<std::string>{"44100 Hz", "48000 Hz"}));  // sorted list
    EXPECT_EQ(sources, (std::vector<std::string>{"Internal", "SPDIF"}));
    EXPECT_EQ(checkShown, BST_CHECKED);
    EXPECT_EQ(textShown, "KESTRUN one");
    EXPECT_TRUE(upIsMember);
    EXPECT_TRUE(upDisabledHidden);
    EXPECT_FALSE(dlg.m_bBoost);
    // The member wrapper outlives the window but no longer holds its handle.
    EXPECT_EQ(dlg.m_btnUp.GetSafeHwnd(), nullptr);  // detached when the window went
}

UINT g_defaultSeen = 0, g_checkedSeen = 0;
// Installed as the menu chooser for the tray test; it records what the popup shows and returns the
// command to pick.
UINT chooseMedium(HMENU m)
{
    g_defaultSeen = GetMenuDefaultItem(m, TRUE, 0);
    // 138 is the command logged as "cpu 138". Masking keeps only the MF_CHECKED bit, so the test
    // compares it with MF_CHECKED itself.
    g_checkedSeen = GetMenuState(m, 138, MF_BYCOMMAND) & MF_CHECKED;
    return ID_CPU_MEDIUM;
}

TEST_F(Ui, TrayPopupMenuCommandReachesTheOwnerAndDoubleClickRestores)
{
    CTestDlg dlg;
    dlg.m_bWithTray = true;
    KstSetMenuChooser(chooseMedium);
    dlg.m_script = {
        [](CTestDlg& d) {
            // An ASSERT inside a step returns from that lambda only; DoModal carries on to the
            // next step.
            ASSERT_NE(d.m_pTray, nullptr);
            ASSERT_TRUE(d.m_pTray->m_bPresent);
            EXPECT_TRUE(d.m_pTray->IsKindOf(RUNTIME_CLASS(CWnd)));
            EXPECT_STREQ(d.m_pTray->GetRuntimeClass()->m_lpszClassName, "CTrayWnd");
            // What the shell posts for a right-click and a double-click on the icon.
            ::PostMessageA(d.m_pTray->m_hWnd, d.m_nTrayMessage, IDR_TRAY, WM_RBUTTONUP);
            ::PostMessageA(d.m_pTray->m_hWnd, d.m_nTrayMessage, IDR_TRAY, WM_LBUTTONDBLCLK);
            ::PostMessageA(d.m_pTray->m_hWnd, d.m_nTrayMessage, 99, WM_LBUTTONDBLCLK);  // another icon
        },
        [](CTestDlg& d) { d.PostMessage(WM_COMMAND, ID_TRAY_EXIT, 0); },
    };
    g_app.m_pMainWnd = &dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    g_app.m_pMainWnd = nullptr;
    EXPECT_EQ(g_defaultSeen, 0u);
    EXPECT_EQ(g_checkedSeen, static_cast<UINT>(MF_CHECKED));
    std::vector<std::string> want;
    // rfind with position 0 is a starts-with test. The filter drops lines such as "init" and
    // "destroy" that this test does not order.
    for (auto& l : UiLog())
        if (l.rfind("cpu", 0) == 0 || l == "restore" || l == "tray-dblclk" || l == "exit") want.push_back(l);
    // The menu's command is posted when the menu closes, after the double-click already queued.
    EXPECT_EQ(want, (std::vector<std::string>{"tray-dblclk", "restore", "cpu 138", "exit"}));
}

TEST_F(Ui, InvalidArgumentInAHandlerIsReportedAndTheDialogCarriesOn)
{
    CTestDlg dlg;
    // With this flag set, the Done click is expected to log "done", show an invalid-argument
    // message box, and never log "not reached".
    dlg.m_bThrowOnDone = true;
    static std::string boxText, boxCaption;
    dlg.m_script = {
        [](CTestDlg& d) {
            postTo(d, IDC_DONE, KST_WM_CLICK);
            // Runs inside the message box's loop: read the box and press its OK button.
            d.PostMessage(WM_TEST_SCRIPT);
        },
        [](CTestDlg&) {
            // "#32770" is the standard dialog class that message boxes use; the box is found by
            // that class and the application name as caption.
            HWND box = ::FindWindowA("#32770", AfxGetAppName());
            if (!box) return;
            char buf[128];
            ::GetWindowTextA(box, buf, sizeof buf);
            boxCaption = buf;
            // The text of the box is read from its child with control id -1; if several children
            // match, the last one wins.
            for (HWND c = ::GetWindow(box, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
                if (::GetDlgCtrlID(c) == -1) {
                    ::GetWindowTextA(c, buf, sizeof buf);
                    boxText = buf;
                }
            ::PostMessageA(::GetDlgItem(box, IDOK), KST_WM_CLICK, 0, 0);
        },
        [](CTestDlg& d) { d.PostMessage(WM_COMMAND, IDCANCEL, 0); },
    };
    g_app.m_pMainWnd = &dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(boxText, "An invalid argument was encountered.");
    EXPECT_EQ(boxCaption, AfxGetAppName());
    EXPECT_TRUE(logHas("done"));
    EXPECT_FALSE(logHas("not reached"));
}

TEST_F(Ui, ADialogWhoseWindowIsDestroyedWithoutEndDialogStillReturns)
{
    CTestDlg dlg;
    // The window is destroyed with no EndDialog and so no result set; DoModal is expected to
    // return -1 rather than keep waiting.
    dlg.m_script = {[](CTestDlg& d) { ::DestroyWindow(d.m_hWnd); }};
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

TEST(UiApp, ProfileValuesPersistUnderTheRegistryKey)
{
    // The first read expects no SPDIFSync value stored yet. The next reads show that section and
    // value names match regardless of case.
    g_app.SetRegistryKey("KestrunUiTest");
    EXPECT_EQ(g_app.GetProfileInt("KESTRUN", "SPDIFSync", 0), 0u);
    EXPECT_TRUE(g_app.WriteProfileInt("KESTRUN", "SPDIFSync", 3));
    EXPECT_TRUE(g_app.WriteProfileInt("KESTRUN", "Ch1Boost", -1));
    EXPECT_EQ(g_app.GetProfileInt("kestrun", "spdifsync", 0), 3u);
    // -1 is written and read back as a UINT; casting it to int must give -1 again.
    EXPECT_EQ(static_cast<int>(g_app.GetProfileInt("KESTRUN", "Ch1Boost", 0)), -1);
    EXPECT_STREQ(g_app.m_pszAppName, "kst_ui_tests");  // the executable's name
    EXPECT_EQ(AfxGetThread(), &g_app);
    // UiApp tests have no TearDown, so they rely on the Ui tests having cleared m_pMainWnd.
    EXPECT_EQ(AfxGetThread()->GetMainWnd(), nullptr);
}

TEST(UiApp, StringsFormatConcatenateAndLoad)
{
    struct Case {
        int value;
        const char* text;
    } rates[] = {{44100, "44.1 kHz"}, {48000, "48.0 kHz"}, {88200, "88.2 kHz"}, {96000, "96.0 kHz"}};
    for (const Case& c : rates) {
        CString s;
        // For example, 88200 gives 88200 / 1000 = 88 and (88200 % 1000) / 100 = 2, so "88.2 kHz",
        // which is 8 characters like every rate listed.
        s.Format("%d.%01d kHz", c.value / 1000, (c.value % 1000) / 100);
        EXPECT_STREQ(s, c.text);
        EXPECT_EQ(s.GetLength(), 8);
    }
    CString a("S/PDIF"), b;
    EXPECT_TRUE(b.IsEmpty());
    b = a + " " + CString("2");
    EXPECT_STREQ(b, "S/PDIF 2");
    // LoadString replaces the text. For an id with no string (4242) it returns FALSE and leaves b
    // empty.
    EXPECT_TRUE(b.LoadString(IDS_TITLE));
    EXPECT_STREQ(b, "&About the test...");
    EXPECT_FALSE(b.LoadString(4242));
    EXPECT_TRUE(b.IsEmpty());
}

TEST(UiApp, NamedMutexThroughSingleLock)
{
    // The process id in the name keeps two runs of the program from sharing one mutex.
    std::string name = "KstUiTest mutex " + std::to_string(::getpid());
    CMutex m(FALSE, name.c_str());
    // Kept on the heap so the lock can be released and destroyed at a chosen point, before the
    // second thread tries.
    auto* lock = new CSingleLock(&m, TRUE);
    EXPECT_TRUE(lock->IsLocked());
    bool otherGot = true;
    // A thread that owns a Windows mutex can take it again, so only another thread sees it held.
    // Lock(0) returns at once instead of waiting.
    std::thread([&] {
        CMutex same(FALSE, name.c_str());
        CSingleLock l(&same);
        otherGot = l.Lock(0);
    }).join();
    EXPECT_FALSE(otherGot);
    // Releasing ownership lets the second thread's zero-wait Lock succeed.
    lock->Unlock();
    delete lock;
    std::thread([&] {
        CMutex same(FALSE, name.c_str());
        CSingleLock l(&same);
        otherGot = l.Lock(0);
    }).join();
    EXPECT_TRUE(otherGot);
    // The exception is created with new and released through Delete, not delete.
    CInvalidArgException* e = new CInvalidArgException;
    EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CException)));
    EXPECT_FALSE(e->IsKindOf(RUNTIME_CLASS(CWnd)));
    e->Delete();
}

}  // namespace
