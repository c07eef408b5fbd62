// Command targets, message-map dispatch, window objects and their handle maps.
#include <afxwin.h>

#include <kst/user.h>

#include <map>
#include <memory>
#include <unordered_map>

namespace {

struct Maps {
    std::unordered_map<HWND, CWnd*> permanent;
    std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
    std::unordered_map<HMENU, std::unique_ptr<CMenu>> menus;
};
Maps& maps()
{
    static Maps* m = new Maps;  // used from static destructors of the program
    return *m;
}

// Object waiting to be attached to the next window the create hook reports. AfxHookWindowCreate
// sets it; attachCreated or the end of CreateEx clears it.
CWnd* g_pending = nullptr;

// Copy of the message being dispatched on this thread, so Default can forward it with no
// parameters. AfxWndProc saves and restores it around each dispatch.
struct CurrentMessage {
    UINT msg = 0;
    WPARAM wp = 0;
    LPARAM lp = 0;
};
thread_local CurrentMessage t_current;

// Lets the single AFX_PMSG stored in an entry be called as the member-pointer type named by the
// entry's nSig. Each switch on nSig picks the matching member.
union MessageMapFunctions {
    AFX_PMSG pfn;
    void (CCmdTarget::*pfn_vv)();
    void (CCmdTarget::*pfn_vw)(UINT);
    LRESULT (CWnd::*pfn_lwl)(WPARAM, LPARAM);
    void (CWnd::*pfn_vwl)(UINT, LPARAM);
    HCURSOR (CWnd::*pfn_hv)();
    void (CCmdTarget::*pfn_notify)(NMHDR*, LRESULT*);
    BOOL (CCmdTarget::*pfn_bw)(UINT);
};

// Called by the create hook with each new handle. The pending object is taken and cleared before
// subclassing, so only the first window created after hooking gets attached. Later creations find
// no pending object and are left alone.
void attachCreated(HWND h)
{
    CWnd* w = g_pending;
    if (!w) return;
    g_pending = nullptr;
    w->SubclassWindow(h);
}

// The static flag registers the hook once per process; every later call only returns.
void installHook()
{
    static bool done = false;
    if (done) return;
    done = true;
    KstSetCreateHook(attachCreated);
}

// Command entries in the maps from the most derived class to the base.
const AFX_MSGMAP_ENTRY* findCommand(const AFX_MSGMAP* map, UINT code, UINT id)
{
    // Walks the most derived map first, then each base. A map with no base getter ends the walk.
    // The id test is inclusive, so a range entry from 137 to 139 matches 138.
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->nSig != AfxSig_end; ++e)
            if (e->nMessage == WM_COMMAND && e->nCode == code && id >= e->nID && id <= e->nLastID) return e;
        if (!map->pfnGetBaseMap) break;
    }
    return nullptr;
}

}  // namespace

// ---- CCmdTarget -----------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    // Holds only the terminator, and has no base getter, so a walk that reaches this map stops
    // here.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void*, void*)
{
    // The code is cut to 16 bits and compared unsigned, to match the value that OnCommand takes
    // from HIWORD. For example, -1 becomes 0xFFFF.
    const AFX_MSGMAP_ENTRY* e = findCommand(GetMessageMap(), static_cast<UINT>(static_cast<WORD>(nCode)), nID);
    if (!e) return FALSE;
    MessageMapFunctions mmf;
    mmf.pfn = e->pfn;
    // Signatures other than these three report the command as unhandled, so the caller goes on to
    // default processing.
    switch (e->nSig) {
    case AfxSig_vv: (this->*mmf.pfn_vv)(); return TRUE;
    case AfxSig_vw: (this->*mmf.pfn_vw)(nID); return TRUE;
    // Here the handler's own return value decides whether the command counts as handled.
    case AfxSig_bw: return (this->*mmf.pfn_bw)(nID);
    default: return FALSE;
    }
}

// ---- CWnd -----------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

void AfxHookWindowCreate(CWnd* pWnd)
{
    // The hook is registered before the object is queued, so the creation that follows is seen by
    // attachCreated.
    installHook();
    g_pending = pWnd;
}

CWnd::~CWnd()
{
    if (m_hWnd) {
        // The object goes first: its window is destroyed with it, as the library does.
        HWND h = m_hWnd;
        Detach();
        ::DestroyWindow(h);
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd)
{
    auto it = maps().permanent.find(hWnd);
    return it == maps().permanent.end() ? nullptr : it->second;
}

// Returns the attached object if there is one. Otherwise it returns a cached wrapper, and a cached
// entry whose window is gone is dropped and rebuilt, because handle values can be reused.
CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (!hWnd) return nullptr;
    if (CWnd* p = FromHandlePermanent(hWnd)) return p;
    auto& temp = maps().temporary;
    auto it = temp.find(hWnd);
    if (it != temp.end()) {
        if (::IsWindow(hWnd)) return it->second.get();
        temp.erase(it);
    }
    // Pruning starts only above 256 entries and keeps the wrappers whose windows still exist. For
    // example, 257 entries with 10 dead leave 247.
    if (temp.size() > 256)
        for (auto t = temp.begin(); t != temp.end();) t = ::IsWindow(t->first) ? std::next(t) : temp.erase(t);
    // The wrapper holds only the handle and is not subclassed, so messages to that window never
    // reach it. The temporary map owns it, and callers must not delete it.
    auto w = std::make_unique<CWnd>();
    w->m_hWnd = hWnd;
    CWnd* raw = w.get();
    temp[hWnd] = std::move(w);
    return raw;
}

// Fails if the handle is null or this object already has a window. A temporary wrapper for the
// same handle is destroyed. Its m_hWnd is cleared first, so the wrapper's destructor does not
// destroy the window that this object now owns.
BOOL CWnd::Attach(HWND hWnd)
{
    if (!hWnd || m_hWnd) return FALSE;
    m_hWnd = hWnd;
    maps().permanent[hWnd] = this;
    auto t = maps().temporary.find(hWnd);
    if (t != maps().temporary.end()) {
        t->second->m_hWnd = nullptr;
        maps().temporary.erase(t);
    }
    return TRUE;
}

// Removes the map entry only if it points at this object. The earlier window procedure is put back
// only while AfxWndProc is still installed, so a procedure installed later is not overwritten.
HWND CWnd::Detach()
{
    HWND h = m_hWnd;
    if (h) {
        auto it = maps().permanent.find(h);
        if (it != maps().permanent.end() && it->second == this) maps().permanent.erase(it);
        if (m_pfnSuper && reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(h, GWLP_WNDPROC)) == AfxWndProc)
            ::SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    }
    m_hWnd = nullptr;
    m_pfnSuper = nullptr;
    return h;
}

// If the window already ran through AfxWndProc, the old procedure is not kept. Keeping it would
// make DefWindowProc call back into AfxWndProc without end.
BOOL CWnd::SubclassWindow(HWND hWnd)
{
    if (!Attach(hWnd)) return FALSE;
    WNDPROC old =
        reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
    if (old != AfxWndProc) m_pfnSuper = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent)
{
    HWND h = ::GetDlgItem(pParent->GetSafeHwnd(), static_cast<int>(nID));
    return h ? SubclassWindow(h) : FALSE;
}

// The hook attaches the object while CreateWindowExA runs, so messages sent during creation
// already reach this object's handlers.
BOOL CWnd::CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam)
{
    AfxHookWindowCreate(this);
    HWND h = ::CreateWindowExA(dwExStyle, lpszClassName, lpszWindowName, dwStyle, x, y, nWidth, nHeight, hWndParent,
                               nIDorHMenu, AfxGetInstanceHandle(), lpParam);
    // If no window picked up the pending object, it is cleared, so a later unrelated window is not
    // attached to this object.
    if (g_pending == this) g_pending = nullptr;
    if (!h && m_hWnd) Detach();
    // Success requires that the window created is the very one now attached to this object.
    return h != nullptr && m_hWnd == h;
}

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd) return FALSE;
    HWND h = m_hWnd;
    BOOL r = ::DestroyWindow(h);
    // If the window went through AfxWndProc, WM_NCDESTROY already cleared m_hWnd. This Detach
    // covers a window attached without subclassing, whose object would otherwise keep a dead
    // handle.
    if (m_hWnd == h && !::IsWindow(h)) Detach();
    return r;
}

// Forwards the message currently being dispatched on this thread. Outside any dispatch it forwards
// message 0 with zero parameters.
LRESULT CWnd::Default() { return DefWindowProc(t_current.msg, t_current.wp, t_current.lp); }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A subclassed window chains to the procedure it had before. Any other window gets the system
    // default.
    if (m_pfnSuper) return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // Message-map handlers get the first chance. Default processing runs only when none of them
    // claims the message.
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

// The low word carries the id and the high word the notification code. For example, a click on
// IDC_DONE arrives with id IDC_DONE and code 0.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) { return OnCmdMsg(LOWORD(wParam), HIWORD(wParam), nullptr, nullptr); }

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult)
{
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (!hdr) return FALSE;
    // The first WM_NOTIFY entry matching both the code and the id range handles the message,
    // searching the most derived map first. The handler writes the result through pResult.
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->nSig != AfxSig_end; ++e) {
            if (e->nMessage != WM_NOTIFY || e->nCode != hdr->code || static_cast<UINT>(hdr->idFrom) < e->nID ||
                static_cast<UINT>(hdr->idFrom) > e->nLastID)
                continue;
            MessageMapFunctions mmf;
            mmf.pfn = e->pfn;
            (this->*mmf.pfn_notify)(hdr, pResult);
            return TRUE;
        }
        if (!map->pfnGetBaseMap) break;
    }
    return FALSE;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // Commands and notifications have their own lookups and never reach the generic loop below. A
    // handled command answers 0.
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam)) return FALSE;
        *pResult = 0;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        LRESULT r = 0;
        if (!OnNotify(wParam, lParam, &r)) return FALSE;
        *pResult = r;
        return TRUE;
    }
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->nSig != AfxSig_end; ++e) {
            // Command and notify entries are skipped here, because only the branches above may
            // dispatch them.
            if (e->nMessage != message || e->nMessage == WM_COMMAND || e->nMessage == WM_NOTIFY) continue;
            MessageMapFunctions mmf;
            mmf.pfn = e->pfn;
            switch (e->nSig) {
            // clang-format off
            case AfxSig_vv: (this->*mmf.pfn_vv)(); *pResult = 0; return TRUE;
            case AfxSig_lwl: *pResult = (this->*mmf.pfn_lwl)(wParam, lParam); return TRUE;
            case AfxSig_vwl: (this->*mmf.pfn_vwl)(static_cast<UINT>(wParam), lParam); *pResult = 0; return TRUE;
            case AfxSig_hv: *pResult = reinterpret_cast<LRESULT>((this->*mmf.pfn_hv)()); return TRUE;
            // An entry with an unsupported signature is passed over, and the search goes on with
            // later entries and then the base maps.
            default: break;
                // clang-format on
            }
        }
        if (!map->pfnGetBaseMap) break;
    }
    return FALSE;
}

// These base handlers only pass the current message on to default processing.
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnPaint() { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
void CWnd::OnClose() { Default(); }
void CWnd::OnDestroy() { Default(); }

void CWnd::GetWindowText(CString& out) const
{
    int n = ::GetWindowTextLengthA(m_hWnd);
    // The buffer has one extra byte for the terminator. It is then cut to the count actually
    // copied, which is smaller if the text shrank, and empty when the call fails.
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    int got = ::GetWindowTextA(m_hWnd, &buf[0], n + 1);
    buf.resize(static_cast<size_t>(got > 0 ? got : 0));
    out = CString(buf);
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type)
{
    // With no caption given, the application name is used as the caption.
    return ::MessageBoxA(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}

// The wrapper belongs to the menus map, so callers must not delete it.
CMenu* CWnd::GetSystemMenu(BOOL bRevert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, bRevert)); }

// Runs the exchange in the direction given and reports TRUE whatever the exchange did.
BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

// The window procedure of every window attached to an object. A class-library exception that
// leaves a handler is reported with the library's message box and the message answered with 0.
LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A window with no permanent object, for example after Detach, gets default processing.
    CWnd* w = CWnd::FromHandlePermanent(hWnd);
    if (!w) return ::DefWindowProcA(hWnd, message, wParam, lParam);
    // Saving and restoring t_current lets a handler send another message to a window on this
    // thread. After the nested dispatch, Default in the outer handler still sees the outer
    // message.
    CurrentMessage saved = t_current;
    t_current = {message, wParam, lParam};
    LRESULT result = 0;
    try {
        result = w->WindowProc(message, wParam, lParam);
    } catch (CException* e) {
        char text[256];
        // A fixed text stands in when the exception supplies no message.
        if (!e->GetErrorMessage(text, sizeof text))
            std::snprintf(text, sizeof text, "%s", "An unsupported operation was attempted.");
        AfxMessageBox(text, MB_ICONEXCLAMATION);
        e->Delete();
        result = 0;
    }
    t_current = saved;
    // WM_NCDESTROY is the last message a window gets. The object is unlinked only after its own
    // handler has run.
    if (message == WM_NCDESTROY) {
        if (CWnd* still = CWnd::FromHandlePermanent(hWnd)) {
            // A modal dialog whose window goes away without EndDialog ends its loop too.
            if (auto* dlg = dynamic_cast<CDialog*>(still)) dlg->m_bModalDone = true;
            // m_hWnd is cleared directly rather than through Detach, so no window procedure is put
            // back on a window being destroyed. PostNcDestroy runs last, after the object is fully
            // unlinked.
            still->m_hWnd = nullptr;
            maps().permanent.erase(hWnd);
            still->m_pfnSuper = nullptr;
            still->PostNcDestroy();
        }
    }
    return result;
}

// ---- CMenu ----------------------------------------------------------------------------------

CMenu* CMenu::FromHandle(HMENU hMenu)
{
    if (!hMenu) return nullptr;
    auto& menus = maps().menus;
    auto it = menus.find(hMenu);
    // A cached wrapper is reused only while its handle is still a menu. Otherwise the assignment
    // below replaces it and frees the old wrapper.
    if (it != menus.end() && ::IsMenu(hMenu)) return it->second.get();
    auto m = std::make_unique<CMenu>();
    m->m_hMenu = hMenu;
    CMenu* raw = m.get();
    menus[hMenu] = std::move(m);
    return raw;
}

BOOL CMenu::LoadMenu(UINT nIDResource)
{
    return Attach(::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(nIDResource)));
}

// ---- controls -------------------------------------------------------------------------------

void CComboBox::GetLBText(int i, CString& out) const
{
    int n = static_cast<int>(::SendMessageA(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0));
    // A negative length means the index was rejected, and the result is then empty.
    if (n < 0) {
        out.Empty();
        return;
    }
    // One extra byte holds the terminator that CB_GETLBTEXT writes. The resize then drops it.
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    ::SendMessageA(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&buf[0]));
    buf.resize(static_cast<size_t>(n));
    out = CString(buf);
}

int CListCtrl::InsertColumn(int nCol, LPCSTR heading, int nFormat, int nWidth, int nSubItem)
{
    LVCOLUMNA col{};
    col.mask = LVCF_FMT | LVCF_TEXT;
    col.fmt = nFormat;
    col.pszText = const_cast<LPSTR>(heading);
    // A value of -1 for width or subitem leaves that field out of the mask, so the control chooses
    // it.
    if (nWidth != -1) {
        col.mask |= LVCF_WIDTH;
        col.cx = nWidth;
    }
    if (nSubItem != -1) {
        col.mask |= LVCF_SUBITEM;
        col.iSubItem = nSubItem;
    }
    return static_cast<int>(
        ::SendMessageA(m_hWnd, LVM_INSERTCOLUMNA, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(&col)));
}

int CListCtrl::InsertItem(int nItem, LPCSTR text)
{
    LVITEMA it{};
    it.mask = LVIF_TEXT;
    it.iItem = nItem;
    it.pszText = const_cast<LPSTR>(text);
    return static_cast<int>(::SendMessageA(m_hWnd, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it)));
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCSTR text)
{
    LVITEMA it{};
    // LVM_SETITEMTEXTA takes the item index in wParam and reads only the subitem and text, so no
    // mask is set.
    it.iSubItem = nSubItem;
    it.pszText = const_cast<LPSTR>(text);
    return static_cast<BOOL>(
        ::SendMessageA(m_hWnd, LVM_SETITEMTEXTA, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&it)));
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const
{
    // The buffer is zero-filled, so a failed request returns an empty string. Longer text is cut
    // to fit 1024 bytes.
    char buf[1024] = {};
    LVITEMA it{};
    it.iSubItem = nSubItem;
    it.pszText = buf;
    it.cchTextMax = sizeof buf;
    ::SendMessageA(m_hWnd, LVM_GETITEMTEXTA, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&it));
    return CString(buf);
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR data)
{
    LVITEMA it{};
    it.mask = LVIF_PARAM;
    it.iItem = nItem;
    // The value is kept in the item's lParam, which is the field LVIF_PARAM selects.
    it.lParam = static_cast<LPARAM>(data);
    return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&it)));
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const
{
    // The structure starts zeroed, so a failed request returns 0.
    LVITEMA it{};
    it.mask = LVIF_PARAM;
    it.iItem = nItem;
    ::SendMessageA(m_hWnd, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
    return static_cast<DWORD_PTR>(it.lParam);
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask)
{
    LVITEMA it{};
    // Only the bits set in nMask are changed to their values in nState. An nItem of -1 makes the
    // control apply the change to every item.
    it.state = nState;
    it.stateMask = nMask;
    return static_cast<BOOL>(
        ::SendMessageA(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&it)));
}
