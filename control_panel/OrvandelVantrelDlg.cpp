/*
 * Runs the main dialog's window lifetime. The constructor opens the driver object and the
 * interface transport. OnInitDialog builds the menu, icons, unit list and tray icon, publishes the
 * window for later starts, and subscribes to device and driver events. DestroyWindow removes the
 * tray icon and those subscriptions while the window still exists. Visibility follows
 * m_bMinimized: SC_MINIMIZE sets it, and SC_RESTORE or the tray's restore item clear it. The
 * tray's exit item ends the modal loop, and the destructor then closes the device objects.
 */
#include "OrvandelVantrelDlg.h"

#include "AboutDlg.h"
#include "DialogFontScaler.h"
#include "SystemTray.h"

#include <cstring>

namespace {
const char kTrayMessageName[] = "KESTRUN tray notification";
const char kTrayTip[] = "KESTRUN";
}  // namespace

BEGIN_MESSAGE_MAP(COrvandelVantrelDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_COMMAND(ID_TRAY_RESTORE, &COrvandelVantrelDlg::OnRestore)
    ON_COMMAND(ID_TRAY_EXIT, &COrvandelVantrelDlg::OnExit)
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_MESSAGE(WM_KST_NOTIFY, &COrvandelVantrelDlg::OnKstNotify)
    ON_MESSAGE(WM_DEVICECHANGE, &COrvandelVantrelDlg::OnDeviceChange)
    ON_CBN_SELCHANGE(IDC_SAMPLE_RATE, &COrvandelVantrelDlg::OnSelchangeSampleRate)
    ON_CBN_SELCHANGE(IDC_CLOCK_SOURCE, &COrvandelVantrelDlg::OnSelchangeClockSource)
    ON_CBN_SELCHANGE(IDC_LATENCY, &COrvandelVantrelDlg::OnSelchangeLatency)
    ON_BN_CLICKED(IDC_BOOST1, &COrvandelVantrelDlg::OnBoost1)
    ON_BN_CLICKED(IDC_BOOST2, &COrvandelVantrelDlg::OnBoost2)
    ON_BN_CLICKED(IDC_BOOST3, &COrvandelVantrelDlg::OnBoost3)
    ON_BN_CLICKED(IDC_BOOST4, &COrvandelVantrelDlg::OnBoost4)
    ON_BN_CLICKED(IDC_EDIT_NAME, &COrvandelVantrelDlg::OnEditName)
    ON_NOTIFY(LVN_ITEMCHANGED, IDC_DEVICE_LIST, &COrvandelVantrelDlg::OnItemchangedDeviceList)
    ON_NOTIFY(NM_DBLCLK, IDC_DEVICE_LIST, &COrvandelVantrelDlg::OnDblclkDeviceList)
    ON_BN_CLICKED(IDC_MOVE_DOWN, &COrvandelVantrelDlg::OnMoveDown)
    ON_BN_CLICKED(IDC_MOVE_UP, &COrvandelVantrelDlg::OnMoveUp)
    ON_BN_CLICKED(IDC_DEVICE_FLAG, &COrvandelVantrelDlg::OnDeviceFlag)
    ON_COMMAND_RANGE(ID_CPU_LOW, ID_CPU_HIGH, &COrvandelVantrelDlg::OnCpuSetting)
    ON_BN_CLICKED(IDC_DONE, &COrvandelVantrelDlg::OnDone)
END_MESSAGE_MAP()

COrvandelVantrelDlg::COrvandelVantrelDlg(CWnd* pParent)
    : CDialog(IDD_MAIN_DIALOG, pParent),
      m_hIcon(AfxGetApp()->LoadIcon(IDI_MAIN)),
      m_hDevNotify(nullptr),
      m_pComboSampleRate(nullptr),
      m_pComboClockSource(nullptr),
      m_pComboLatency(nullptr),
      m_pCheckBoost1(nullptr),
      m_pCheckBoost2(nullptr),
      m_pCheckBoost3(nullptr),
      m_pCheckBoost4(nullptr),
      m_bDeviceFlag(FALSE),
      m_nClockSource(0),
      m_nDeviceCount(0),
      m_hTrayIcon(nullptr),
      m_bMinimized(false),
      m_pTray(nullptr),
      m_nTrayMessage(::RegisterWindowMessageA(kTrayMessageName))
{
    // Zeroed so that no field holds stray bytes; dwBufferTime alone starts with every bit set
    // (0xFFFFFFFF).
    std::memset(&m_bufferSettings, 0, sizeof m_bufferSettings);
    m_bufferSettings.dwBufferTime = static_cast<DWORD>(-1);

    // The dialog runs with or without a driver: an object that did not open answers every
    // later request with its not-open result.
    if (g_Drv.Open() == 0) g_Drv.RefreshDevices();
    // Called whether or not g_Drv opened; g_KstCtrl is opened on the first unit only if one is
    // present.
    OpenInterfaceTransport();
}

COrvandelVantrelDlg::~COrvandelVantrelDlg()
{
    // Reverse of the constructor's order: the interface transport first, then the driver object.
    g_KstCtrl.Close();
    g_Drv.Close();
}

void COrvandelVantrelDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_MOVE_UP, m_btnMoveUp);
    DDX_Control(pDX, IDC_MOVE_DOWN, m_btnMoveDown);
    DDX_Control(pDX, IDC_EDIT_NAME, m_btnEditName);
    DDX_Control(pDX, IDC_DEVICE_LIST, m_deviceList);
    DDX_Control(pDX, IDC_DEVICE_FLAG, m_btnDeviceFlag);
    DDX_Check(pDX, IDC_DEVICE_FLAG, m_bDeviceFlag);
}

BOOL COrvandelVantrelDlg::OnInitDialog()
{
    // Lives until OnInitDialog returns; Apply runs only after the base class has created and
    // filled the controls.
    CDialogFontScaler scaler;
    CDialog::OnInitDialog();
    scaler.Apply(AfxGetInstanceHandle(), m_hWnd, IDD_MAIN_DIALOG, 96.0);

    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        // The About item is added only when its resource string loads non-empty.
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // The window must exist first, because the handle written to the mapping is the thread's main
    // window, which InitInstance set to this dialog. The call also gives back the start-up lock
    // InitInstance took, so a waiting start can then raise this window.
    m_instanceChecker.PublishMainWindow();
    RegisterForDeviceNotifications(GUID_KST_INTERFACE_V2);
    // The target is set before Start; the message map routes WM_KST_NOTIFY to OnKstNotify.
    m_notificator.SetTarget(m_hWnd, WM_KST_NOTIFY, 0, 0);
    // Without a driver now, the notifier starts once a device change finds one.
    m_bRestartNotifier = m_notificator.Start() != 0;

    m_pComboSampleRate = GetDlgItem(IDC_SAMPLE_RATE);
    m_pComboClockSource = GetDlgItem(IDC_CLOCK_SOURCE);
    m_pComboLatency = GetDlgItem(IDC_LATENCY);
    // OnBoost1 to OnBoost4 read their box's state through these pointers.
    m_pCheckBoost1 = GetDlgItem(IDC_BOOST1);
    m_pCheckBoost2 = GetDlgItem(IDC_BOOST2);
    m_pCheckBoost3 = GetDlgItem(IDC_BOOST3);
    m_pCheckBoost4 = GetDlgItem(IDC_BOOST4);
    m_hTrayIcon = AfxGetApp()->LoadIcon(IDI_MAIN);

    // Shown by the dialog manager first, hidden behind the tray icon once the loop runs.
    PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);

    CString strHeading;
    strHeading.LoadString(IDS_COLUMN_NUMBER);
    // Widths are in pixels. The column order (number, name, serial) must match what
    // InsertDeviceRow fills in.
    m_deviceList.InsertColumn(0, strHeading, LVCFMT_LEFT, 22);
    strHeading.LoadString(IDS_COLUMN_NAME);
    m_deviceList.InsertColumn(1, strHeading, LVCFMT_LEFT, 102);
    strHeading.LoadString(IDS_COLUMN_SERIAL);
    m_deviceList.InsertColumn(2, strHeading, LVCFMT_LEFT, 110);
    m_deviceList.SetExtendedStyle(m_deviceList.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP |
                                  LVS_EX_FULLROWSELECT);
    FillDeviceList();

    // The box takes the driver's flag only when GetDeviceFlag returns 0; otherwise it keeps FALSE
    // from the constructor, and UpdateData(FALSE) shows it.
    if (g_Drv.GetDeviceFlag(&g_Drv.m_dwDeviceFlag) == 0) m_bDeviceFlag = g_Drv.m_dwDeviceFlag != 0;
    UpdateData(FALSE);

    // m_pTray is still null here, so this creates the tray icon.
    ToggleTrayIcon();
    // Set before RefreshControls, which brings the clock-source list up to date.
    m_nClockSource = GetSavedClockSource();
    RefreshControls();
    return TRUE;  // the layout fixer gives the old fonts back as it goes
}

BOOL COrvandelVantrelDlg::DestroyWindow()
{
    m_bMinimized = false;
    // m_pTray is set at this point, so this deletes the tray icon rather than creating one.
    ToggleTrayIcon();
    // Stopped and detached from m_hWnd while the window still exists.
    m_notificator.Stop();
    m_notificator.SetTarget(nullptr, 0, 0, 0);
    if (m_hDevNotify) {
        ::UnregisterDeviceNotification(m_hDevNotify);
        m_hDevNotify = nullptr;
    }
    return CDialog::DestroyWindow();
}

void COrvandelVantrelDlg::ToggleTrayIcon()
{
    if (m_pTray) {
        delete m_pTray;
        m_pTray = nullptr;
        return;
    }
    m_pTray = new CSystemTray;
    m_pTray->AddToTray(nullptr, m_nTrayMessage, kTrayTip, m_hTrayIcon, IDR_TRAY_MENU);
}

void COrvandelVantrelDlg::UpdateWindowVisibility() { ShowWindow(m_bMinimized ? SW_HIDE : SW_SHOW); }

void COrvandelVantrelDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    const bool bWasMinimized = m_bMinimized;
    if (nID == SC_MINIMIZE) m_bMinimized = true;
    if (nID == SC_RESTORE) m_bMinimized = false;

    // The low four bits of a system command belong to the system, so they are masked off before
    // comparing.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
    // Example: the SC_MINIMIZE posted at start changes m_bMinimized from false to true, so the
    // window is hidden (SW_HIDE).
    if (m_bMinimized != bWasMinimized) UpdateWindowVisibility();
}

void COrvandelVantrelDlg::OnRestore()
{
    // SW_RESTORE first takes the window out of the iconic state; the flag then makes it visible
    // again.
    ShowWindow(SW_RESTORE);
    m_bMinimized = false;
    UpdateWindowVisibility();
}

// OnCancel ends DoModal, after which InitInstance returns FALSE.
void COrvandelVantrelDlg::OnExit() { OnCancel(); }

// Takes the same path as the start-up minimize and hides the window behind the tray icon.
void COrvandelVantrelDlg::OnDone() { PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0); }

void COrvandelVantrelDlg::OnPaint()
{
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    CRect rect;
    GetClientRect(&rect);
    // Centres the icon. Example: a 36-pixel-wide client area with a 32-pixel icon gives (36 - 32 +
    // 1) / 2 = 2.
    int x = (rect.Width() - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
    int y = (rect.Height() - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR COrvandelVantrelDlg::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_hIcon); }
