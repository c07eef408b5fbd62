/*
 * Implements the test program's dialog and tray window. Each handler records a line through
 * UiRecord, which keeps it in memory and appends it to the file named by KST_UI_LOG when that
 * variable is set. CTestDlg fills its list and system menu in OnInitDialog, and can create a
 * CTrayWnd whose hidden popup receives the tray callback message. It runs its m_script steps one
 * per posted WM_TEST_SCRIPT message. The tray window answers a right-click with a popup menu sent
 * to the main window, and a double-click by sending that menu's first command to the main window.
 */
#include "testdlg.h"

#include <kst/user.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

std::vector<std::string>& UiLog()
{
    // The function-local static exists from the first call, even when handlers run during static
    // setup.
    static std::vector<std::string> log;
    return log;
}

void UiRecord(const std::string& line)
{
    UiLog().push_back(line);
    if (const char* path = std::getenv("KST_UI_LOG")) {
        // The file is opened and closed for each line, so a line is on disk before the next
        // handler runs.
        std::ofstream out(path, std::ios::app);
        out << line << "\n";
    }
}

// ---- the tray window ------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CTrayWnd, CWnd)

BEGIN_MESSAGE_MAP(CTrayWnd, CWnd)
END_MESSAGE_MAP()

CTrayWnd::~CTrayWnd()
{
    // The icon is removed before the window, because the icon entry refers to this window's
    // handle.
    RemoveFromTray();
    DestroyWindow();
}

BOOL CTrayWnd::AddToTray(UINT callbackMessage, LPCSTR tip, HICON icon, UINT id)
{
    // Refuses when GetVersion reports a major version below 4.
    if (LOBYTE(LOWORD(GetVersion())) < 4) return FALSE;
    // A hidden 10 by 10 popup with no parent exists only to receive the icon's callback messages.
    if (!CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr)) return FALSE;
    std::memset(&m_nid, 0, sizeof m_nid);
    m_nid.cbSize = sizeof m_nid;
    m_nid.hWnd = m_hWnd;
    m_nid.uID = id;
    m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_nid.uCallbackMessage = callbackMessage;
    m_nid.hIcon = icon;
    std::snprintf(m_nid.szTip, sizeof m_nid.szTip, "%s", tip);
    m_bPresent = Shell_NotifyIconA(NIM_ADD, &m_nid);
    if (m_bPresent) {
        char line[64];
        // Records the value KstTrayIconWindow returns for this window and id, but only when the
        // add succeeded.
        std::snprintf(line, sizeof line, "tray-window %lu", KstTrayIconWindow(m_hWnd, id));
        UiRecord(line);
    }
    return m_bPresent;
}

void CTrayWnd::RemoveFromTray()
{
    if (!m_bPresent) return;
    // Only uFlags is cleared, and NIM_DELETE is sent with the same window and id as the add, to
    // name the icon to delete.
    m_nid.uFlags = 0;
    Shell_NotifyIconA(NIM_DELETE, &m_nid);
    m_bPresent = FALSE;
}

LRESULT CTrayWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // m_nid is zero until AddToTray fills it. The non-zero test keeps a message 0 that arrives
    // during CreateEx from being taken as a tray callback.
    if (message == m_nid.uCallbackMessage && message != 0) return HandleTrayMessage(wParam, lParam);
    return CWnd::WindowProc(message, wParam, lParam);
}

LRESULT CTrayWnd::HandleTrayMessage(WPARAM wParam, LPARAM lParam)
{
    // Callbacks for other icon ids are ignored. The low word of lParam carries the mouse message.
    if (wParam != m_nid.uID) return 0;
    CWnd* main = AfxGetThread() ? AfxGetThread()->GetMainWnd() : nullptr;
    if (!main) return 0;
    UINT mouse = LOWORD(lParam);
    if (mouse == WM_RBUTTONUP) {
        CMenu menu;
        // The menu resource uses the same id as the icon, IDR_TRAY, as passed in by the dialog.
        if (!menu.LoadMenu(m_nid.uID)) return 0;
        CMenu* sub = menu.GetSubMenu(0);
        if (!sub) {
            menu.DestroyMenu();
            return 0;
        }
        sub->SetDefaultItem(0, TRUE);
        // Of ids 137 to 139, only 138 ends up checked, and the other two are cleared.
        for (UINT id : {137u, 138u, 139u})
            sub->CheckMenuItem(id, MF_BYCOMMAND | (id == 138 ? MF_CHECKED : MF_UNCHECKED));
        POINT pt;
        GetCursorPos(&pt);
        char line[64];
        std::snprintf(line, sizeof line, "menu-at %ld %ld", static_cast<long>(pt.x), static_cast<long>(pt.y));
        UiRecord(line);
        // Making the main window foreground before tracking, and posting WM_NULL afterwards, is
        // the usual arrangement that lets the menu close when the user clicks elsewhere. A chosen
        // command arrives as WM_COMMAND at the main window.
        main->SetForegroundWindow();
        ::TrackPopupMenu(sub->GetSafeHmenu(), 0, pt.x, pt.y, 0, main->GetSafeHwnd(), nullptr);
        main->PostMessage(WM_NULL, 0, 0);
        menu.DestroyMenu();
        return 1;
    }
    if (mouse == WM_LBUTTONDBLCLK) {
        UiRecord("tray-dblclk");
        main->SetForegroundWindow();
        CMenu menu;
        if (!menu.LoadMenu(m_nid.uID)) return 0;
        CMenu* sub = menu.GetSubMenu(0);
        if (!sub) {
            menu.DestroyMenu();
            return 0;
        }
        UINT id = sub->GetMenuItemID(0);
        // The first item's id goes out as WM_COMMAND with code 0, so it matches an ON_COMMAND
        // entry in the dialog's map.
        main->SendMessage(WM_COMMAND, id, 0);
        menu.DestroyMenu();
        return 1;
    }
    // Any other mouse message is answered with 1 and nothing else happens.
    return 1;
}

// ---- the dialog -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTestDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_COMMAND(ID_TRAY_RESTORE, &CTestDlg::OnRestore)
    ON_COMMAND(ID_TRAY_EXIT, &CTestDlg::OnExit)
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_MESSAGE(WM_APP + 2, &CTestDlg::OnAppNotify)
    ON_MESSAGE(WM_DEVICECHANGE, &CTestDlg::OnDeviceChange)
    ON_MESSAGE(WM_TEST_SCRIPT, &CTestDlg::OnScript)
    ON_CBN_SELCHANGE(IDC_RATE, &CTestDlg::OnSelchangeRate)
    ON_BN_CLICKED(IDC_BOOST, &CTestDlg::OnBoost)
    ON_NOTIFY(LVN_ITEMCHANGED, IDC_LIST, &CTestDlg::OnItemchangedList)
    ON_NOTIFY(NM_DBLCLK, IDC_LIST, &CTestDlg::OnDblclkList)
    ON_COMMAND_RANGE(ID_CPU_LOW, ID_CPU_HIGH, &CTestDlg::OnCpu)
    ON_BN_CLICKED(IDC_DONE, &CTestDlg::OnDone)
END_MESSAGE_MAP()

CTestDlg::CTestDlg(CWnd* pParent) : CDialog(IDD_TEST, pParent)
{
    m_hIcon = AfxGetApp()->LoadIcon(IDI_TEST);
    // RegisterWindowMessageA returns the same id for the same string every time, so the id stays
    // the same across dialogs and processes.
    m_nTrayMessage = RegisterWindowMessageA("KESTRUN tray notification");
}

CTestDlg::~CTestDlg() { delete m_pTray; }

void CTestDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_UP, m_btnUp);
    DDX_Control(pDX, IDC_LIST, m_list);
    DDX_Control(pDX, IDC_RATE, m_rate);
    DDX_Check(pDX, IDC_BOOST, m_bBoost);
    DDX_Text(pDX, IDC_NAME, m_strName);
}

BOOL CTestDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CString about;
    about.LoadString(IDS_TITLE);
    // The appended item uses command id 0x0010, which OnSysCommand recognises after masking off
    // the low four bits.
    if (CMenu* sys = GetSystemMenu(FALSE); sys && !about.IsEmpty()) {
        sys->AppendMenu(MF_SEPARATOR);
        sys->AppendMenu(MF_STRING, 0x0010, about);
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    m_list.InsertColumn(0, "#", LVCFMT_LEFT, 22);
    m_list.InsertColumn(1, "Name", LVCFMT_LEFT, 102);
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | 0x31);
    // Adds two rows: "1" with "First unit" and data 0, and "2" with "Second unit" and data 1.
    for (int i = 0; i < 2; ++i) {
        char num[8];
        std::snprintf(num, sizeof num, "%d", i + 1);
        m_list.InsertItem(i, num);
        m_list.SetItemText(i, 1, i ? "Second unit" : "First unit");
        m_list.SetItemData(i, static_cast<DWORD_PTR>(i));
    }
    if (m_bWithTray) {
        m_pTray = new CTrayWnd;
        // The result of AddToTray is not checked. The tray object is deleted in DestroyWindow or
        // in the destructor either way.
        m_pTray->AddToTray(m_nTrayMessage, "Kestrun UI test", m_hIcon, IDR_TRAY);
    }
    UiRecord("init");
    // Posting the message runs the first step only after OnInitDialog has returned, so the dialog
    // is already set up.
    if (!m_script.empty()) PostMessage(WM_TEST_SCRIPT);
    return TRUE;
}

BOOL CTestDlg::DestroyWindow()
{
    // Clearing the pointer after delete keeps the destructor's delete from freeing the tray object
    // a second time.
    delete m_pTray;
    m_pTray = nullptr;
    UiRecord("destroy");
    return CDialog::DestroyWindow();
}

LRESULT CTestDlg::OnScript(WPARAM, LPARAM)
{
    // Runs one step per message. The index advances before the call, and the next message is
    // posted only if steps remain and the window still exists, since a step may close the dialog.
    if (m_nextStep >= m_script.size()) return 0;
    m_script[m_nextStep++](*this);
    if (m_nextStep < m_script.size() && m_hWnd) PostMessage(WM_TEST_SCRIPT);
    return 0;
}

void CTestDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    char line[32];
    std::snprintf(line, sizeof line, "syscommand %04X", nID);
    UiRecord(line);
    // The low four bits are masked off before the comparison, so 0x0010 through 0x001F all count
    // as the appended item.
    if ((nID & 0xFFF0) == 0x0010) {
        UiRecord("about");
        return;
    }
    CDialog::OnSysCommand(nID, lParam);
}

void CTestDlg::OnPaint()
{
    UiRecord("paint");
    // CPaintDC validates the update region. Without it, WM_PAINT would keep arriving.
    CPaintDC dc(this);
    TEXTMETRICA tm{};
    if (dc.GetTextMetrics(&tm)) UiRecord("paint-measured " + std::to_string(tm.tmHeight));
}

HCURSOR CTestDlg::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_hIcon); }
void CTestDlg::OnRestore()
{
    UiRecord("restore");
    ShowWindow(SW_RESTORE);
}
void CTestDlg::OnExit()
{
    UiRecord("exit");
    OnCancel();
}
LRESULT CTestDlg::OnAppNotify(WPARAM wParam, LPARAM)
{
    UiRecord("notify " + std::to_string(wParam));
    // The value goes back as the message result. For example, SendMessage(WM_APP + 2, 5, 0)
    // records "notify 5" and returns 7.
    return 7;
}
LRESULT CTestDlg::OnDeviceChange(WPARAM wParam, LPARAM)
{
    char line[32];
    std::snprintf(line, sizeof line, "devicechange %04X", static_cast<unsigned>(wParam));
    UiRecord(line);
    return TRUE;
}
void CTestDlg::OnSelchangeRate() { UiRecord("selchange " + std::to_string(m_rate.GetCurSel())); }
void CTestDlg::OnBoost() { UiRecord("boost " + std::to_string(GetDlgItem(IDC_BOOST)->SendMessage(BM_GETCHECK))); }
void CTestDlg::OnItemchangedList(NMHDR* pNMHDR, LRESULT* pResult)
{
    auto* lv = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
    UiRecord("itemchanged " + std::to_string(lv->iItem) + " " + std::to_string(lv->uNewState));
    *pResult = 0;
}
void CTestDlg::OnDblclkList(NMHDR* pNMHDR, LRESULT* pResult)
{
    UiRecord("dblclk " + std::to_string(reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->iItem));
    *pResult = 0;
}
void CTestDlg::OnCpu(UINT nID) { UiRecord("cpu " + std::to_string(nID)); }
void CTestDlg::OnDone()
{
    UiRecord("done");
    // When m_bThrowOnDone is set, the exception leaves through AfxWndProc, which reports it in a
    // message box and answers 0.
    if (m_bThrowOnDone) {
        CTypedPtrArray<CPtrArray, int*> empty;
        (void)empty.GetAt(3);  // raises the invalid-argument exception
        UiRecord("not reached");
    }
}
