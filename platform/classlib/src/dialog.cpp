// Modal dialogs from the program's templates, and dialog data exchange.
#include <afxwin.h>

#include <kst/user.h>

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

// Only WM_INITDIALOG is handled here. Every other message returns FALSE, which leaves it to
// default dialog processing. The return value decides whether the system sets the initial focus,
// and it is TRUE when no object is attached.
INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM, LPARAM)
{
    if (message != WM_INITDIALOG) return FALSE;
    auto* dlg = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(hWnd));
    return dlg ? dlg->OnInitDialog() : TRUE;
}

INT_PTR CDialog::DoModal()
{
    HINSTANCE inst = AfxGetResourceHandle();
    // The low 16 bits form an integer resource ID.
    HRSRC res = ::FindResourceA(inst, MAKEINTRESOURCEA(m_nIDTemplate & 0xFFFF), RT_DIALOG);
    const void* tmpl = res ? ::LockResource(::LoadResource(inst, res)) : nullptr;
    // A missing template fails before any window is disabled or created.
    if (!tmpl) return -1;
    // The owner: the parent given, else the application's main window (unless that is us).
    HWND owner = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr;
    if (!owner)
        if (CWinThread* t = AfxGetThread())
            if (CWnd* main = t->GetMainWnd(); main && main != this) owner = main->GetSafeHwnd();
    while (owner && (::GetWindowLongA(owner, GWL_STYLE) & WS_CHILD)) owner = ::GetParent(owner);
    // The owner is re-enabled only if it was enabled beforehand, so a nested dialog cannot enable
    // an owner that an outer dialog disabled.
    bool reenable = owner && ::IsWindowEnabled(owner);
    if (reenable) ::EnableWindow(owner, FALSE);

    m_bModalDone = false;
    m_nModalResult = -1;
    // The object must be attached before WM_INITDIALOG arrives, because AfxDlgProc finds the
    // dialog through FromHandlePermanent.
    AfxHookWindowCreate(this);
    HWND h = ::CreateDialogIndirectParamA(inst, tmpl, owner, AfxDlgProc, 0);
    // When OnInitDialog has already called EndDialog, the dialog is neither shown nor run.
    if (h && !m_bModalDone) {
        if (!(::GetWindowLongA(h, GWL_STYLE) & WS_VISIBLE)) ::ShowWindow(h, SW_SHOWNORMAL);
        KstRunModalLoop(&m_bModalDone);
    }
    // The owner is re-enabled before the dialog is destroyed, so activation can return to the
    // owner.
    if (reenable) ::EnableWindow(owner, TRUE);
    if (m_hWnd) DestroyWindow();
    if (owner && ::IsWindow(owner)) ::SetForegroundWindow(owner);
    return h ? m_nModalResult : -1;
}

void CDialog::EndDialog(int nResult)
{
    // The flag is what DoModal and its loop check. ::EndDialog is called only when a window
    // exists, so calling this before creation just records the result.
    m_nModalResult = nResult;
    m_bModalDone = true;
    if (m_hWnd) ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::ExecuteDlgInit(UINT nIDTemplate)
{
    HINSTANCE inst = AfxGetResourceHandle();
    HRSRC res = ::FindResourceA(inst, MAKEINTRESOURCEA(nIDTemplate & 0xFFFF), RT_DLGINIT);
    // A template without initialisation data is not an error.
    if (!res) return TRUE;  // no start lists
    const void* data = ::LockResource(::LoadResource(inst, res));
    std::vector<kst::res::DlgInitEntry> entries;
    if (!data || !kst::res::parseDlgInit(data, ::SizeofResource(inst, res), entries)) return FALSE;
    // Only add-string entries are applied, and any other message in the data is ignored. Each text
    // is copied into a std::string so the control receives a terminated string.
    for (const auto& e : entries)
        if (e.message == DLGINIT_ADDSTRING) {
            std::string text = e.text();
            ::SendDlgItemMessageA(m_hWnd, e.controlId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
    return TRUE;
}

BOOL CDialog::OnInitDialog()
{
    // The start lists are filled before the exchange so it operates on complete combo boxes. A
    // failure to read them is ignored.
    ExecuteDlgInit(m_nIDTemplate);
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // When the exchange fails, the dialog stays open.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

// No exchange takes place, so the variables keep the values they had before the dialog.
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// ---- data exchange --------------------------------------------------------------------------

HWND CDataExchange::PrepareCtrl(int nIDC)
{
    HWND h = m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->GetSafeHwnd(), nIDC) : nullptr;
    if (!h) AfxThrowInvalidArgException();
    return h;
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    // Binds only on the first exchange, in either direction, so later exchanges such as OnOK's
    // never subclass the control twice.
    if (rControl.GetSafeHwnd()) return;  // bound on the first exchange only
    rControl.SubclassWindow(pDX->PrepareCtrl(nIDC));
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value)
{
    HWND h = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessageA(h, BM_GETCHECK, 0, 0));
    else
        ::SendMessageA(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND h = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        // The buffer has room for the terminator. It is then cut to the count actually copied, so
        // "abc" gives n = 3, a 4-byte buffer, got = 3 and the value "abc". A result of zero or
        // less leaves the value empty.
        int n = ::GetWindowTextLengthA(h);
        std::string buf(static_cast<size_t>(n) + 1, '\0');
        int got = ::GetWindowTextA(h, &buf[0], n + 1);
        buf.resize(static_cast<size_t>(got > 0 ? got : 0));
        value = CString(buf);
    } else
        ::SetWindowTextA(h, value);
}
