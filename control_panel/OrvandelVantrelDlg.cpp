#include "OrvandelVantrelDlg.h"

#include "AboutDlg.h"
#include "DialogFontScaler.h"

#include <KstDeviceGen2.h>

BEGIN_MESSAGE_MAP(COrvandelVantrelDlg, CDialog)
    ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

COrvandelVantrelDlg::COrvandelVantrelDlg(CWnd* pParent) : CDialog(IDD_MAIN_DIALOG, pParent)
{
    m_hIcon = AfxGetApp()->LoadIcon(IDI_MAIN);
    // The dialog runs with or without a driver: an object that did not open answers every
    // later request with its not-open result.
    if (g_Drv.Open() == 0) g_Drv.RefreshDevices();
    if (HDEVINFO hDevInfo = CKstCtrl::GetDeviceInfoSet(&GUID_KST_INTERFACE_V2))
        g_KstCtrl.Open(0, hDevInfo, &GUID_KST_INTERFACE_V2);
}

COrvandelVantrelDlg::~COrvandelVantrelDlg()
{
    g_KstCtrl.Close();
    g_Drv.Close();
}

BOOL COrvandelVantrelDlg::OnInitDialog()
{
    CDialogFontScaler scaler;
    CDialog::OnInitDialog();
    scaler.Apply(AfxGetInstanceHandle(), m_hWnd, IDD_MAIN_DIALOG, 96.0);

    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    m_instanceChecker.PublishMainWindow();
    return TRUE;
}

void COrvandelVantrelDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
        return;
    }
    CDialog::OnSysCommand(nID, lParam);
}
