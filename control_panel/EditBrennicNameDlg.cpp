#include "EditBrennicNameDlg.h"

BEGIN_MESSAGE_MAP(CEditBrennicNameDlg, CDialog)
END_MESSAGE_MAP()

CEditBrennicNameDlg::CEditBrennicNameDlg(_KST_DEVICE_PROPERTIES* pProperties, CWnd* pParent)
    : CDialog(IDD_EDIT_NAME, pParent), m_pProperties(pProperties)
{
}

CEditBrennicNameDlg::~CEditBrennicNameDlg() = default;

void CEditBrennicNameDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_NAME, m_strName);
}

BOOL CEditBrennicNameDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The name up to its terminating zero, and never past the field.
    const char* pName = m_pProperties->szName;
    int nLength = 0;
    while (nLength < static_cast<int>(sizeof m_pProperties->szName) && pName[nLength] != '\0') ++nLength;
    m_strName = CString(pName, nLength);
    UpdateData(FALSE);
    return TRUE;
}

void CEditBrennicNameDlg::OnOK()
{
    UpdateData(TRUE);
    // At most 39 characters and a terminating zero; the bytes after it keep what they held.
    const int nMax = static_cast<int>(sizeof m_pProperties->szName) - 1;
    const int nCopy = m_strName.GetLength() < nMax ? m_strName.GetLength() : nMax;
    CopyMemory(m_pProperties->szName, static_cast<LPCSTR>(m_strName), nCopy);
    m_pProperties->szName[nCopy] = '\0';
    m_pProperties->szName[nMax] = '\0';
    CDialog::OnOK();
}
