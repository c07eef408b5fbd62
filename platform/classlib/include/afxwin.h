// The class library: command targets and message maps, windows, dialogs and data exchange,
// controls, menus, device contexts, the application object and its thread.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <dbt.h>
#include <shellapi.h>
#include <wingdi.h>
#include <winuser.h>

#include <kst/resources.h>

#include <afxcoll.h>
#include <afxexcept.h>
#include <afxobject.h>
#include <afxstr.h>

// 8-bit text throughout.
typedef char TCHAR;
// With TCHAR fixed to char, the T string types are the narrow ones, and every wrapper below calls
// the A form of a window function.
typedef LPCSTR LPCTSTR;
typedef LPSTR LPTSTR;
#ifndef _T
// The literal passes through unchanged, so _T("text") is an ordinary char string.
#define _T(x) x
#endif

// Default construction puts the point at the origin, not at indeterminate coordinates.
struct CPoint : POINT {
    CPoint() : POINT{0, 0} {}
    CPoint(int x0, int y0) : POINT{x0, y0} {}
};

// Width and Height subtract the edges without normalising them: CRect(10, 20, 110, 70) gives 100
// by 50, and a rectangle whose right edge lies left of its left edge gives a negative width. The
// conversion operators let a CRect go straight to functions that take LPRECT or LPCRECT.
struct CRect : RECT {
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};

#ifndef afx_msg
#define afx_msg
#endif
#define PASCAL

#define ID_HELP 0xE146
#define AFX_IDS_APP_TITLE 0xE000

class CCmdTarget;
class CWnd;
class CDataExchange;
class CMenu;

// ---- message maps ---------------------------------------------------------------------------

typedef void (CCmdTarget::*AFX_PMSG)();

// Each message-map entry records one of these, and the dispatcher casts the entry's generic
// pointer back to the matching function type. AfxSig_end is zero and marks the terminating entry
// that END_MESSAGE_MAP appends.
enum AfxSig : UINT_PTR {
    AfxSig_end = 0,
    AfxSig_vv,      // void ()               commands, WM_PAINT
    AfxSig_vw,      // void (UINT)           command ranges
    AfxSig_lwl,     // LRESULT (WPARAM, LPARAM)  ON_MESSAGE
    AfxSig_vwl,     // void (UINT, LPARAM)   WM_SYSCOMMAND
    AfxSig_hv,      // HCURSOR ()            WM_QUERYDRAGICON
    AfxSig_notify,  // void (NMHDR*, LRESULT*)
    AfxSig_bw,      // BOOL (UINT)           ON_COMMAND_EX
};

// nMessage is the window message. nCode is the notification code, which is 0 in the entries
// ON_COMMAND, ON_MESSAGE and the ON_WM_ macros build. nID to nLastID is the inclusive control-ID
// range, and the two are equal for single-ID entries. nSig selects how pfn is called.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;
    UINT nID;
    UINT nLastID;
    UINT_PTR nSig;
    AFX_PMSG pfn;
};

// The base link returns the base class's map, so maps form a chain from the most derived class
// upward. lpEntries points at an array that ends with an AfxSig_end entry.
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// clang-format off
#define DECLARE_MESSAGE_MAP()                         \
protected:                                            \
    static const AFX_MSGMAP* GetThisMessageMap();     \
    const AFX_MSGMAP* GetMessageMap() const override;

// Defines both map functions for theClass and opens its entry array, which the ON_ macros fill
// before END_MESSAGE_MAP closes it. The ThisClass typedef is what the ON_WM_ macros use to name
// the class's handlers.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                    \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                               \
    {                                                                             \
        typedef theClass ThisClass;                                               \
        typedef baseClass TheBaseClass;                                           \
        (void)sizeof(ThisClass*);                                                 \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
// Closes the array with the terminator and builds a function-local static map whose base link is
// the named base class's GetThisMessageMap. The base must therefore declare that function where
// the derived class can reach it, which is why each class keeps it protected.
#define END_MESSAGE_MAP()                                                          \
    {0, 0, 0, 0, AfxSig_end, nullptr}                                              \
    }                                                                              \
    ;                                                                              \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                            \
    }
// clang-format on

// A handler of any of the signatures above, stored as the entry's generic member pointer;
// the dispatcher reads it back with the signature the entry records.
template <class T>
inline AFX_PMSG KstToPmsg(T fn)
{
    // The union below copies bits without conversion, so a handler type whose member pointer is
    // not exactly the size of AFX_PMSG is rejected at compile time rather than truncated or
    // padded.
    static_assert(sizeof(T) == sizeof(AFX_PMSG), "member function pointer size");
    // Writing `in` and reading `out` reinterprets the stored member pointer as the generic type.
    // Reading it back with the recorded signature restores the original.
    union {
        T in;
        AFX_PMSG out;
    } u;
    u.in = fn;
    return u.out;
}
// The static_cast to the entry's exact signature runs first. A handler with the wrong parameters
// or return type therefore fails to compile, and a derived-class member pointer is converted to
// the base-class form the entry stores.
#define KST_PMSG(type, fn) KstToPmsg(static_cast<type>(fn))

// clang-format off
#define ON_COMMAND(id, memberFxn) {WM_COMMAND, 0, static_cast<UINT>(static_cast<WORD>(id)), static_cast<UINT>(static_cast<WORD>(id)), AfxSig_vv, KST_PMSG(void (CCmdTarget::*)(), memberFxn)},
// The IDs are cut to 16 bits because WM_COMMAND carries the control ID in the low word of wParam.
// The entry covers every ID from id through idLast, and its handler takes a UINT.
#define ON_COMMAND_RANGE(id, idLast, memberFxn) {WM_COMMAND, 0, static_cast<UINT>(static_cast<WORD>(id)), static_cast<UINT>(static_cast<WORD>(idLast)), AfxSig_vw, KST_PMSG(void (CCmdTarget::*)(UINT), memberFxn)},
// Unlike ON_COMMAND, which records code 0, this entry records the notification code, so it applies
// only to that notification from that control.
#define ON_CONTROL(code, id, memberFxn) {WM_COMMAND, static_cast<UINT>(static_cast<WORD>(code)), static_cast<UINT>(static_cast<WORD>(id)), static_cast<UINT>(static_cast<WORD>(id)), AfxSig_vv, KST_PMSG(void (CCmdTarget::*)(), memberFxn)},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
// The ID and code are not cut to a WORD, because WM_NOTIFY carries them in NMHDR. Negative
// notification codes keep their bit pattern through the cast to UINT.
#define ON_NOTIFY(code, id, memberFxn) {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), AfxSig_notify, KST_PMSG(void (CCmdTarget::*)(NMHDR*, LRESULT*), memberFxn)},
// The handler type is a CWnd member, so only maps of CWnd-derived classes can use ON_MESSAGE. The
// ID fields stay zero because the message alone selects the entry.
#define ON_MESSAGE(message, memberFxn) {static_cast<UINT>(message), 0, 0, 0, AfxSig_lwl, KST_PMSG(LRESULT (CWnd::*)(WPARAM, LPARAM), memberFxn)},
// This and the following ON_WM_ macros name &ThisClass::Handler. They bind to the class's own
// handler if it declares one, otherwise to the inherited CWnd default, and they work only inside
// BEGIN_MESSAGE_MAP.
#define ON_WM_SYSCOMMAND() {WM_SYSCOMMAND, 0, 0, 0, AfxSig_vwl, KST_PMSG(void (CWnd::*)(UINT, LPARAM), &ThisClass::OnSysCommand)},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, AfxSig_vv, KST_PMSG(void (CWnd::*)(), &ThisClass::OnPaint)},
#define ON_WM_QUERYDRAGICON() {WM_QUERYDRAGICON, 0, 0, 0, AfxSig_hv, KST_PMSG(HCURSOR (CWnd::*)(), &ThisClass::OnQueryDragIcon)},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, AfxSig_vv, KST_PMSG(void (CWnd::*)(), &ThisClass::OnClose)},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, AfxSig_vv, KST_PMSG(void (CWnd::*)(), &ThisClass::OnDestroy)},
// clang-format on

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)

public:
    CCmdTarget() = default;
    // Searches the message maps (this class's, then its bases') for a command entry and calls it.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);

protected:
    // Each derived BEGIN_MESSAGE_MAP takes this function's address as its base link, so this map
    // sits at the top of every chain.
    static const AFX_MSGMAP* GetThisMessageMap();
    // Virtual, so a search through a CCmdTarget pointer starts at the most derived class's map.
    virtual const AFX_MSGMAP* GetMessageMap() const;
    friend class CWnd;
};

// ---- windows --------------------------------------------------------------------------------

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)

public:
    CWnd() = default;
    ~CWnd() override;

    // This is null while no window is attached. The wrappers pass it to the window functions
    // without checking.
    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    // Lets a CWnd be passed wherever an HWND is expected.
    operator HWND() const { return GetSafeHwnd(); }

    // The object attached to a window; for a window no object is attached to, a temporary
    // object that stays valid while the window exists.
    static CWnd* FromHandle(HWND hWnd);
    // AfxDlgProc treats a null result from this as "no object attached".
    static CWnd* FromHandlePermanent(HWND hWnd);
    BOOL Attach(HWND hWnd);
    HWND Detach();
    // Attaches this object to an existing window and routes its messages through this object.
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);

    virtual BOOL CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x, int y,
                          int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam = nullptr);
    virtual BOOL DestroyWindow();
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void PostNcDestroy() {}
    // The default exchanges nothing. Overrides call the DDX_ functions below with the exchange
    // object they receive.
    virtual void DoDataExchange(CDataExchange*) {}
    // Default processing of the message being handled.
    LRESULT Default();

    // The argument gives the direction of the exchange. OnOK passes TRUE to read the controls into
    // the variables, and OnInitDialog passes FALSE to load the variables into the controls.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // Wrappers of the window calls.
    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    // This and the other wrappers that return CWnd* go through FromHandle. The object may be
    // temporary, so it must not be kept beyond the window's lifetime.
    CWnd* GetLastActivePopup() const { return FromHandle(::GetLastActivePopup(m_hWnd)); }
    CWnd* GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    void MoveWindow(int x, int y, int w, int h, BOOL bRepaint = TRUE) { ::MoveWindow(m_hWnd, x, y, w, h, bRepaint); }
    // Converts edges to a size: {10, 20, 110, 70} moves the window to (10, 20) with width 100 and
    // height 50.
    void MoveWindow(LPCRECT r, BOOL bRepaint = TRUE)
    {
        ::MoveWindow(m_hWnd, r->left, r->top, r->right - r->left, r->bottom - r->top, bRepaint);
    }
    void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
    void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
    void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
    // Converts the two corners separately by treating left/top and right/bottom as two POINTs.
    // This depends on RECT being four LONGs laid out as two points.
    void ClientToScreen(LPRECT r) const
    {
        ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&r->left));
        ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&r->right));
    }
    void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
    BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    CMenu* GetSystemMenu(BOOL bRevert) const;
    // SendMessage returns only after the window has handled the message and gives back its result.
    // PostMessage only queues the message and reports whether queuing succeeded.
    LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return ::SendMessageA(m_hWnd, msg, wp, lp); }
    BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return ::PostMessageA(m_hWnd, msg, wp, lp); }
    // WM_SETICON returns the icon previously set for that size, or null if there was none.
    HICON SetIcon(HICON hIcon, BOOL bBigIcon)
    {
        return reinterpret_cast<HICON>(
            SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
    }
    void SetWindowText(LPCSTR text) { ::SetWindowTextA(m_hWnd, text); }
    void GetWindowText(CString& out) const;
    int GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }
    // A null rectangle invalidates the whole client area.
    void Invalidate(BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    CWnd* GetWindow(UINT nCmd) const { return FromHandle(::GetWindow(m_hWnd, nCmd)); }
    // GetWindowLongA returns a signed LONG, so the style bits are cast to DWORD to keep flags such
    // as WS_POPUP from reading as negative.
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_EXSTYLE)); }
    int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);

    // Default handlers the message-map macros name.
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnClose();
    afx_msg void OnDestroy();

    WNDPROC m_pfnSuper = nullptr;  // the window's procedure before this object took it over

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;
    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    friend void AfxAttachPending(HWND);
};

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// The object whose window is being created next is attached when the handle exists.
void AfxHookWindowCreate(CWnd* pWnd);

// ---- data exchange --------------------------------------------------------------------------

class CDataExchange {
public:
    // When m_bSaveAndValidate is nonzero, the DDX_ functions read the controls into the variables.
    // When it is zero, they write the variables into the controls.
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;
    // This may be null, in which case every PrepareCtrl call throws.
    CWnd* m_pDlgWnd;
    // The control's window; raises the invalid-argument exception when the dialog has none.
    HWND PrepareCtrl(int nIDC);
};

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);

// ---- dialogs --------------------------------------------------------------------------------

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)

public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override = default;

    // Returns the value passed to EndDialog. It returns -1 when the template is missing, the
    // dialog cannot be created, or the modal loop ends without EndDialog.
    virtual INT_PTR DoModal();
    virtual BOOL OnInitDialog();
    void EndDialog(int nResult);

    // The shown code never reads this field.
    UINT m_nIDHelp = 0;

protected:
    virtual void OnOK();
    virtual void OnCancel();
    // Adds the dialog-initialisation data of the template (the combo boxes' start lists).
    BOOL ExecuteDlgInit(UINT nIDTemplate);

    // Only the low 16 bits are used, as an integer resource ID for both the dialog template and
    // its initialisation data.
    UINT m_nIDTemplate;
    // This may be null. DoModal then falls back to the main window for the owner.
    CWnd* m_pParentWnd;
    // Holds -1 until EndDialog stores a result. DoModal resets it on each call.
    int m_nModalResult = -1;
    // EndDialog sets this. DoModal skips its modal loop when the flag is already set once creation
    // returns, and otherwise hands the flag's address to the loop.
    bool m_bModalDone = false;

    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;
    friend INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM);
    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    friend class CWnd;
};

INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- controls -------------------------------------------------------------------------------

class CButton : public CWnd {
public:
    // Returns the button's check state as BM_GETCHECK reports it: unchecked, checked or
    // indeterminate.
    int GetCheck() const { return static_cast<int>(::SendMessageA(m_hWnd, BM_GETCHECK, 0, 0)); }
    void SetCheck(int nCheck) { ::SendMessageA(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(nCheck), 0); }
};

class CEdit : public CWnd {
public:
    void SetLimitText(UINT nMax) { ::SendMessageA(m_hWnd, EM_LIMITTEXT, nMax, 0); }
};

class CComboBox : public CWnd {
public:
    // The combo-box messages return an item index, or CB_ERR or CB_ERRSPACE on failure. The int is
    // returned as the control gives it.
    int AddString(LPCSTR s) { return Call(CB_ADDSTRING, 0, s); }
    int InsertString(int i, LPCSTR s) { return Call(CB_INSERTSTRING, static_cast<WPARAM>(i), s); }
    int DeleteString(UINT i) { return Call(CB_DELETESTRING, i, nullptr); }
    void ResetContent() { Call(CB_RESETCONTENT, 0, nullptr); }
    int GetCount() const { return Call(CB_GETCOUNT, 0, nullptr); }
    int GetCurSel() const { return Call(CB_GETCURSEL, 0, nullptr); }
    int SetCurSel(int i) { return Call(CB_SETCURSEL, static_cast<WPARAM>(i), nullptr); }
    // Starting at index -1 searches the whole list. SelectString and FindString match a prefix of
    // an item regardless of case, while FindStringExact matches the whole string.
    int SelectString(int start, LPCSTR s) { return Call(CB_SELECTSTRING, static_cast<WPARAM>(start), s); }
    int FindString(int start, LPCSTR s) const { return Call(CB_FINDSTRING, static_cast<WPARAM>(start), s); }
    int FindStringExact(int start, LPCSTR s) const { return Call(CB_FINDSTRINGEXACT, static_cast<WPARAM>(start), s); }
    void GetLBText(int i, CString& out) const;
    DWORD_PTR GetItemData(int i) const
    {
        return static_cast<DWORD_PTR>(::SendMessageA(m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    }
    int SetItemData(int i, DWORD_PTR d)
    {
        return static_cast<int>(::SendMessageA(m_hWnd, CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(d)));
    }

private:
    // Sends a string pointer as LPARAM. Calls for messages that take no string pass nullptr.
    int Call(UINT msg, WPARAM wp, LPCSTR s) const
    {
        return static_cast<int>(::SendMessageA(m_hWnd, msg, wp, reinterpret_cast<LPARAM>(s)));
    }
};

class CListCtrl : public CWnd {
public:
    int InsertColumn(int nCol, LPCSTR heading, int nFormat = LVCFMT_LEFT, int nWidth = -1, int nSubItem = -1);
    int InsertItem(int nItem, LPCSTR text);
    BOOL SetItemText(int nItem, int nSubItem, LPCSTR text);
    CString GetItemText(int nItem, int nSubItem) const;
    BOOL SetItemData(int nItem, DWORD_PTR data);
    DWORD_PTR GetItemData(int nItem) const;
    BOOL SetItemState(int nItem, UINT nState, UINT nMask);
    UINT GetItemState(int nItem, UINT nMask) const
    {
        return static_cast<UINT>(
            ::SendMessageA(m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(nItem), static_cast<LPARAM>(nMask)));
    }
    // The flags go in the low word of LPARAM. A start of -1 searches from the first item, and -1
    // comes back when no item matches.
    int GetNextItem(int nItem, int nFlags) const
    {
        return static_cast<int>(
            ::SendMessageA(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(nItem), MAKELPARAM(nFlags, 0)));
    }
    BOOL DeleteItem(int nItem)
    {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_DELETEITEM, static_cast<WPARAM>(nItem), 0));
    }
    BOOL DeleteAllItems() { return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_DELETEALLITEMS, 0, 0)); }
    int GetItemCount() const { return static_cast<int>(::SendMessageA(m_hWnd, LVM_GETITEMCOUNT, 0, 0)); }
    UINT GetSelectedCount() const { return static_cast<UINT>(::SendMessageA(m_hWnd, LVM_GETSELECTEDCOUNT, 0, 0)); }
    DWORD SetExtendedStyle(DWORD dwNewStyle)
    {
        return static_cast<DWORD>(
            ::SendMessageA(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(dwNewStyle)));
    }
    DWORD GetExtendedStyle() const
    {
        return static_cast<DWORD>(::SendMessageA(m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    }
    // The width travels in the low word of LPARAM.
    BOOL SetColumnWidth(int nCol, int cx)
    {
        return static_cast<BOOL>(
            ::SendMessageA(m_hWnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nCol), MAKELPARAM(cx, 0)));
    }
    int GetColumnWidth(int nCol) const
    {
        return static_cast<int>(::SendMessageA(m_hWnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(nCol), 0));
    }
};

// ---- menus ----------------------------------------------------------------------------------

class CMenu : public CObject {
public:
    CMenu() = default;
    ~CMenu() override = default;  // like the library's: the menu is not destroyed with the object
    HMENU m_hMenu = nullptr;
    HMENU GetSafeHmenu() const { return m_hMenu; }
    operator HMENU() const { return GetSafeHmenu(); }

    static CMenu* FromHandle(HMENU hMenu);
    // Overwrites any previous handle without destroying it. It returns FALSE for a null handle,
    // which is how CreatePopupMenu reports failure.
    BOOL Attach(HMENU hMenu)
    {
        m_hMenu = hMenu;
        return hMenu != nullptr;
    }
    // Gives ownership of the menu back to the caller and leaves this object empty.
    HMENU Detach()
    {
        HMENU h = m_hMenu;
        m_hMenu = nullptr;
        return h;
    }
    BOOL LoadMenu(UINT nIDResource);
    BOOL CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
    // The handle is cleared even if destruction fails, so this object never refers to a menu it
    // has tried to destroy.
    BOOL DestroyMenu()
    {
        BOOL r = ::DestroyMenu(m_hMenu);
        m_hMenu = nullptr;
        return r;
    }
    CMenu* GetSubMenu(int nPos) const { return FromHandle(::GetSubMenu(m_hMenu, nPos)); }
    // Positions are zero-based. For an item that opens a submenu, the window function returns
    // 0xFFFFFFFF rather than an ID.
    UINT GetMenuItemID(int nPos) const { return ::GetMenuItemID(m_hMenu, nPos); }
    int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
    // Returns the item's previous state, or 0xFFFFFFFF when the item does not exist.
    UINT CheckMenuItem(UINT nIDCheckItem, UINT nCheck)
    {
        return static_cast<UINT>(::CheckMenuItem(m_hMenu, nIDCheckItem, nCheck));
    }
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable)
    {
        return static_cast<UINT>(::EnableMenuItem(m_hMenu, nIDEnableItem, nEnable));
    }
    BOOL SetDefaultItem(UINT uItem, BOOL fByPos = FALSE) { return ::SetMenuDefaultItem(m_hMenu, uItem, fByPos); }
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCSTR lpszNewItem = nullptr)
    {
        return ::AppendMenuA(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
    }
    // pWnd must not be null because its handle is read directly. That window receives the
    // WM_COMMAND for the chosen item unless nFlags requests the command as the return value.
    BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect = nullptr)
    {
        return ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, pWnd->GetSafeHwnd(), lpRect);
    }
};

// ---- device contexts ------------------------------------------------------------------------

class CDC : public CObject {
public:
    // CDC destroys and releases nothing itself. Whoever obtained the handle ends its use, as
    // CPaintDC does.
    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }
    // Returns the previously selected object of the same kind, which the caller should select back
    // before the context is released.
    HGDIOBJ SelectObject(HGDIOBJ obj) { return ::SelectObject(m_hDC, obj); }
    BOOL GetTextMetrics(LPTEXTMETRICA tm) const { return ::GetTextMetricsA(m_hDC, tm); }
};

// Meant for a WM_PAINT handler: BeginPaint runs in the constructor and EndPaint when the object
// leaves scope, which validates the update region. pWnd must not be null.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->GetSafeHwnd()) { m_hDC = ::BeginPaint(m_hWnd, &m_ps); }
    ~CPaintDC() override { ::EndPaint(m_hWnd, &m_ps); }
    // BeginPaint fills this structure and EndPaint needs the same one, so it lives as long as the
    // object.
    PAINTSTRUCT m_ps{};

protected:
    HWND m_hWnd;
};

// ---- threads and the application --------------------------------------------------------------

class CWinThread : public CCmdTarget {
    DECLARE_DYNAMIC(CWinThread)

public:
    // AfxWinMain destroys this window when initialisation fails and clears the pointer on an
    // unhandled exception. AfxMessageBox and DoModal use it as the default owner.
    CWnd* m_pMainWnd = nullptr;
    virtual CWnd* GetMainWnd() { return m_pMainWnd; }
    virtual BOOL InitInstance() { return TRUE; }
    // Pumps messages until WM_QUIT or an error, then returns what ExitInstance returns.
    virtual int Run();
    virtual int ExitInstance() { return 0; }
};

HINSTANCE AfxGetResourceHandle();

class CWinApp : public CWinThread {
    DECLARE_DYNAMIC(CWinApp)

public:
    // The new object becomes the one AfxGetApp returns. Without a name, the application takes the
    // executable's base name without its extension.
    explicit CWinApp(LPCSTR lpszAppName = nullptr);
    ~CWinApp() override;

    BOOL InitInstance() override;
    virtual BOOL InitApplication() { return TRUE; }
    int ExitInstance() override;

    // The registry profile: HKEY_CURRENT_USER\Software\<key>\<application name>\<section>.
    void SetRegistryKey(LPCSTR lpszRegistryKey);
    UINT GetProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault);
    BOOL WriteProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nValue);
    CString GetProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault = nullptr);
    BOOL WriteProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszValue);

    afx_msg void OnHelp();
    // Icon `nID` (or named) of the program's resources.
    HICON LoadIcon(UINT nID) const { return ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(nID)); }
    HICON LoadIcon(LPCSTR name) const { return ::LoadIconA(AfxGetResourceHandle(), name); }

    // AfxWinMain sets this and m_lpCmdLine before InitApplication runs.
    HINSTANCE m_hInstance = nullptr;
    LPSTR m_lpCmdLine = nullptr;  // the text after the program's name and the blanks after it
    int m_nCmdShow = SW_SHOWNORMAL;
    // The name pointers point into the private strings below. They stay valid while the object
    // exists and the strings are not changed.
    LPCSTR m_pszAppName = nullptr;
    LPCSTR m_pszRegistryKey = nullptr;
    // Set to the same pointer as m_pszAppName. The profile functions build their path from the
    // private strings, not from this field.
    LPCSTR m_pszProfileName = nullptr;
    LPCSTR m_pszExeName = nullptr;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

private:
    // These back the LPCSTR members, so those members need no separate allocation or freeing.
    std::string appName_, registryKey_, exeName_, cmdLine_;
    friend int AfxWinMain(int argc, char** argv);
};

CWinApp* AfxGetApp();
CWinThread* AfxGetThread();
// The current thread's main window (the application's, as the thread object reports it).
inline CWnd* AfxGetMainWnd()
{
    // Returns null before an application object exists.
    CWinThread* thread = AfxGetThread();
    return thread ? thread->GetMainWnd() : nullptr;
}
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
LPCSTR AfxGetAppName();
// A window class with the given style, cursor, brush and icon, registered once; its name.
LPCSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr, HBRUSH hbrBackground = nullptr,
                           HICON hIcon = nullptr);
void AfxEnableControlContainer();  // no ActiveX controls here: does nothing
int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);

// The program's entry behind the library's main: static objects are built, InitInstance runs
// (Run when it returns TRUE), then ExitInstance; main returns its result.
int AfxWinMain(int argc, char** argv);

// Every instance reports the same fixed text and a help context of 0.
class CResourceException : public CException {
    DECLARE_DYNAMIC(CResourceException)

public:
    CResourceException() = default;
    BOOL GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override
    {
        if (pnHelpContext) *pnHelpContext = 0;
        return CopyMessage("A required resource was unavailable.", lpszError, nMaxError);
    }
};
KST_IMPLEMENT_DYNAMIC_INLINE(CResourceException, CException)
[[noreturn]] inline void AfxThrowResourceException() { throw new CResourceException(); }
