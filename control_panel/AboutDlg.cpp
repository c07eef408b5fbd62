#include "AboutDlg.h"

#include "DialogFontScaler.h"

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX, nullptr) {}

CAboutDlg::~CAboutDlg() = default;

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The picture has a fixed size: lay the box out with the font made for 96 dots per inch.
    CDialogFontScaler scaler;
    scaler.Apply(AfxGetInstanceHandle(), m_hWnd, IDD_ABOUTBOX, 96.0);
    return TRUE;
}
