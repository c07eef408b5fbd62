// Window records: the handle table, creation and destruction, the window tree, queries,
// window words and text, and enabling.
#include "internal.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace kst::user {
namespace {

// Shared handle table. Handles are built as pidKey << 10 | slot, with slots from 1 to 1023.
struct State {
    std::recursive_mutex lock;  // guards the maps; window contents belong to the UI thread
    std::map<uint32_t, std::unique_ptr<Wnd>> windows;
    std::vector<HWND> topLevels;  // creation order
    // The next slot to try. It runs round-robin through 1..1023 and never uses 0.
    uint32_t nextSlot = 1;
    // Computed on first use by pidKey() and cached here. 0 means it has not been computed yet.
    uint32_t pidKey = 0;
    // Read and written without taking the lock.
    HWND foreground = nullptr;
};
State& st()
{
    // Allocated once and never freed, so the table is not destroyed during static teardown.
    static State* s = new State;
    return *s;
}

// Starts as a default thread id, which matches no running thread, so onUiThread() is false
// everywhere until setUiThread() is called.
std::atomic<std::thread::id> g_uiThread{};
KstCreateHook g_createHook = nullptr;

}  // namespace

bool onUiThread() { return std::this_thread::get_id() == g_uiThread.load(); }
void setUiThread() { g_uiThread = std::this_thread::get_id(); }

uint32_t handleValue(HWND h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }

static uint32_t pidKey()
{
    State& s = st();
    // Keeps the low 22 bits of the process id, which together with the 10 slot bits fills the
    // 32-bit handle value.
    if (!s.pidKey) s.pidKey = static_cast<uint32_t>(::getpid()) & 0x3FFFFFu;
    return s.pidKey;
}

bool isLocalHandle(HWND h)
{
    uint32_t v = handleValue(h);
    // A handle is local when its upper 22 bits equal this process's key. A null handle is never
    // local.
    return v != 0 && (v >> 10) == pidKey();
}

Wnd* find(HWND h)
{
    State& s = st();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // The lock is held only for the lookup. The pointer returned stays usable until DestroyWindow
    // removes the record.
    auto it = s.windows.find(handleValue(h));
    return it == s.windows.end() ? nullptr : it->second.get();
}

bool isOwnWindow(HWND h) { return find(h) != nullptr; }

HWND topLevelOf(HWND h)
{
    Wnd* w = find(h);
    // Climbs parent links of child windows only, without following owners. If the chain reaches a
    // handle with no record, the result is null.
    while (w && w->isChild() && w->parent) {
        h = w->parent;
        w = find(h);
    }
    return w ? h : nullptr;
}

LRESULT callProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    Wnd* w = find(h);
    if (!w || !w->proc) return 0;
    return w->proc(h, msg, wp, lp);
}

static HWND allocHandle()
{
    State& s = st();
    // Each try takes the current slot and advances the counter, wrapping 1023 back to 1. For pid
    // 4660, slot 5 gives handle 4771845. After 1023 occupied slots the function gives up and
    // returns null. Callers hold the lock.
    for (int tries = 0; tries < 1023; ++tries) {
        uint32_t slot = s.nextSlot;
        s.nextSlot = s.nextSlot >= 1023 ? 1 : s.nextSlot + 1;
        uint32_t v = (pidKey() << 10) | slot;
        if (!s.windows.count(v)) return reinterpret_cast<HWND>(static_cast<uintptr_t>(v));
    }
    return nullptr;
}

std::vector<HWND> topLevelWindows()
{
    std::lock_guard<std::recursive_mutex> g(st().lock);
    // Returns a copy, so callers can iterate without holding the lock.
    return st().topLevels;
}

HWND foregroundWindow() { return st().foreground; }
void setForegroundHandle(HWND h) { st().foreground = h; }

}  // namespace kst::user

using namespace kst::user;

KstCreateHook KstSetCreateHook(KstCreateHook hook)
{
    // Returns the previous hook so that a caller can put it back.
    KstCreateHook prev = g_createHook;
    g_createHook = hook;
    return prev;
}

// ---- creation and destruction ---------------------------------------------------------------

HWND CreateWindowExA(DWORD exStyle, LPCSTR clsName, LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                     HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    KstUserInit();
    // Windows may be created only on the user-interface thread. Other threads get
    // ERROR_ACCESS_DENIED.
    if (!onUiThread()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    registerBuiltinClasses();
    State& s = st();
    WNDCLASSA wc{};
    std::string key;
    // A null class name fails without setting a last error.
    if (!clsName) return nullptr;
    if (!lookupClass(clsName, key, wc)) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    Wnd* pw = nullptr;
    // A child needs its parent's record to exist already, because it is appended to that parent's
    // children list.
    if (style & WS_CHILD) {
        pw = find(parent);
        if (!pw) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    } else if (parent) {
        // The owner of a top-level window is the top-level window of the given one.
        parent = topLevelOf(parent);
    }
    auto wnd = std::make_unique<Wnd>();
    Wnd* w = wnd.get();
    {
        // The record is registered before WM_NCCREATE is sent, so find(h) already works inside the
        // window procedure during creation.
        std::lock_guard<std::recursive_mutex> g(s.lock);
        w->h = allocHandle();
        if (!w->h) return nullptr;
        s.windows[handleValue(w->h)] = std::move(wnd);
        if (!(style & WS_CHILD)) s.topLevels.push_back(w->h);
    }
    HWND h = w->h;
    w->cls = key;
    w->proc = wc.lpfnWndProc ? wc.lpfnWndProc : DefWindowProcA;
    w->style = style;
    w->exStyle = exStyle;
    w->text = windowName ? windowName : "";
    w->instance = instance;
    w->iconBig = wc.hIcon;
    if (style & WS_CHILD) {
        w->parent = parent;
        // For a child, the menu argument carries the control id.
        w->id = static_cast<int>(reinterpret_cast<intptr_t>(menu));
        pw->children.push_back(h);
    } else {
        w->owner = parent;
        w->menu = menu;
        // Only top-level windows get their frame component here. A child's component comes after
        // WM_CREATE: the one the control made, or a layer component otherwise.
        w->comp = createFrame(h);
    }
    // CW_USEDEFAULT in x or width replaces both values of the pair, so an all-default window gets
    // the rectangle (100,100)-(400,400).
    if (x == CW_USEDEFAULT) x = y = 100;
    if (width == CW_USEDEFAULT) width = height = 300;
    w->rect = RECT{x, y, x + width, y + height};

    // The hook sees the handle before any message is sent to the window.
    if (KstCreateHook hook = g_createHook) hook(h);
    CREATESTRUCTA cs{param,      instance, menu,   parent, height, width, y, x, static_cast<LONG>(style),
                     windowName, clsName,  exStyle};
    // If WM_NCCREATE returns 0 or WM_CREATE returns -1, creation is abandoned. DestroyWindow still
    // sends WM_DESTROY and WM_NCDESTROY in that case.
    if (!callProc(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyWindow(h);
        return nullptr;
    }
    if (callProc(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    // The window is looked up again because its procedure may have destroyed it during WM_CREATE.
    w = find(h);
    if (!w) return nullptr;
    if (w->isChild()) {
        if (!w->comp) w->comp = createLayerComponent(h);
        if (Wnd* p = find(w->parent)) {
            clientComponent(p)->addChildComponent(w->comp.get());
            // The siblings are restacked after the new component is added, so that it takes its
            // place in the paint order.
            stackChildren(p);
        }
        w->comp->setEnabled(!(w->style & WS_DISABLED));
    }
    syncBounds(w);
    if (w->style & WS_VISIBLE) {
        // WS_VISIBLE is cleared first so that ShowWindow sees a change from hidden to shown and
        // does the work that goes with it: invalidation, creating the peer and activation.
        w->style &= ~static_cast<DWORD>(WS_VISIBLE);
        ShowWindow(h, SW_SHOW);
    }
    return h;
}

BOOL DestroyWindow(HWND h)
{
    Wnd* w = find(h);
    if (!w) {
        // An unknown handle from another process reports ERROR_ACCESS_DENIED. A null handle or an
        // unknown local one reports ERROR_INVALID_WINDOW_HANDLE.
        if (h && !isLocalHandle(h))
            SetLastError(ERROR_ACCESS_DENIED);
        else
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A second call for a window already being destroyed, for example from its own WM_DESTROY,
    // returns TRUE at once.
    if (w->destroying) return TRUE;
    w->destroying = true;
    if (w->endFlag) *w->endFlag = true;  // a modal loop on this window ends with it
    State& s = st();
    // A top-level window is hidden before any messages are sent.
    if (w->comp && !w->isChild()) w->comp->setVisible(false);
    callProc(h, WM_DESTROY, 0, 0);
    // Children, then owned windows.
    if ((w = find(h))) {
        // The list is copied because each child's destruction removes that child from this
        // parent's children.
        std::vector<HWND> kids = w->children;
        for (HWND c : kids) DestroyWindow(c);
    }
    std::vector<HWND> owned;
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        // Owned windows are collected under the lock and destroyed after it is released.
        for (HWND t : s.topLevels)
            if (Wnd* o = find(t))
                if (o->owner == h) owned.push_back(t);
    }
    for (HWND o : owned) DestroyWindow(o);
    callProc(h, WM_NCDESTROY, 0, 0);
    w = find(h);
    // If the record has disappeared during the messages above, there is nothing left to unlink.
    if (!w) return TRUE;
    if (Wnd* p = find(w->parent)) {
        auto& v = p->children;
        v.erase(std::remove(v.begin(), v.end(), h), v.end());
        if (p->focus == h) p->focus = nullptr;
    }
    if (w->sysMenu) DestroyMenu(w->sysMenu);
    // The record is moved out under the lock. Its component and then its control state are
    // released only after the lock is dropped.
    std::unique_ptr<Wnd> dead;
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        auto it = s.windows.find(handleValue(h));
        dead = std::move(it->second);
        s.windows.erase(it);
        s.topLevels.erase(std::remove(s.topLevels.begin(), s.topLevels.end(), h), s.topLevels.end());
        if (s.foreground == h) s.foreground = nullptr;
        // Other windows' lastActivePopup and focus links to this handle are cleared so they do not
        // point at a removed record.
        for (auto& kv : s.windows) {
            if (kv.second->lastActivePopup == h) kv.second->lastActivePopup = nullptr;
            if (kv.second->focus == h) kv.second->focus = nullptr;
        }
    }
    dead->comp.reset();
    dead->control.reset();
    return TRUE;
}

// ---- queries --------------------------------------------------------------------------------

static bool remoteBool(HWND h, RemoteOp op)
{
    LRESULT r = 0;
    return remoteCall(h, op, 0, 0, 0, r) && r != 0;
}

BOOL IsWindow(HWND h)
{
    if (!h) return FALSE;
    // Local handles are answered from the table. Any other handle is passed to remoteCall.
    if (isLocalHandle(h)) return find(h) ? TRUE : FALSE;
    return remoteBool(h, RemoteOp::IsWindow) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND h)
{
    if (!isLocalHandle(h)) return remoteBool(h, RemoteOp::IsVisible) ? TRUE : FALSE;
    // A window counts as visible only if it and every parent up to its top-level window have
    // WS_VISIBLE. A chain that breaks at a missing parent gives FALSE.
    for (Wnd* w = find(h); w; w = w->isChild() ? find(w->parent) : nullptr) {
        if (!(w->style & WS_VISIBLE)) return FALSE;
        if (!w->isChild()) return TRUE;
    }
    return FALSE;
}

BOOL IsWindowEnabled(HWND h)
{
    Wnd* w = find(h);
    // Only the style bit is checked. A disabled parent does not make the child report disabled.
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL IsIconic(HWND h)
{
    if (!isLocalHandle(h)) return remoteBool(h, RemoteOp::IsIconic) ? TRUE : FALSE;
    Wnd* w = find(h);
    return w && w->iconic ? TRUE : FALSE;
}

BOOL IsChild(HWND parent, HWND h)
{
    // Every ancestor is checked, so a grandchild also counts as a child.
    for (Wnd* w = find(h); w && w->isChild(); w = find(w->parent))
        if (w->parent == parent) return TRUE;
    return FALSE;
}

HWND GetParent(HWND h)
{
    Wnd* w = find(h);
    if (!w) return nullptr;
    // For a top-level window, the owner is returned in place of a parent.
    return w->isChild() ? w->parent : w->owner;
}

HWND GetWindow(HWND h, UINT cmd)
{
    Wnd* w = find(h);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // GW_CHILD gives the first entry of children, which is the top of the Z order.
    if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (cmd == GW_OWNER) return w->isChild() ? nullptr : w->owner;
    std::vector<HWND> siblings;
    if (w->isChild()) {
        if (Wnd* p = find(w->parent)) siblings = p->children;
    } else {
        std::lock_guard<std::recursive_mutex> g(st().lock);
        // Top-level windows are siblings of one another in creation order.
        siblings = st().topLevels;
    }
    auto it = std::find(siblings.begin(), siblings.end(), h);
    if (it == siblings.end()) return nullptr;
    switch (cmd) {
    case GW_HWNDFIRST: return siblings.front();
    case GW_HWNDLAST: return siblings.back();
    case GW_HWNDNEXT: return it + 1 == siblings.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == siblings.begin() ? nullptr : *(it - 1);
    default: return nullptr;
    }
}

// There is no desktop window record, so this always returns null.
HWND GetDesktopWindow() { return nullptr; }

HWND FindWindowA(LPCSTR cls, LPCSTR name)
{
    std::lock_guard<std::recursive_mutex> g(st().lock);
    for (HWND t : st().topLevels) {
        Wnd* w = find(t);
        if (!w) continue;
        // The class name is lowercased before it is compared with the stored class key. An atom
        // class (IS_INTRESOURCE) is not compared, so it matches any class. The window name must
        // match exactly.
        if (cls && !IS_INTRESOURCE(cls) && lowerCase(cls) != w->cls) continue;
        if (name && w->text != name) continue;
        return t;
    }
    return nullptr;
}

DWORD GetWindowThreadProcessId(HWND h, LPDWORD pid)
{
    if (!h) return 0;
    // The process id is read from the handle bits, so 4771845 >> 10 gives 4660. The current
    // thread's id is returned only for local handles.
    if (pid) *pid = handleValue(h) >> 10;
    return isLocalHandle(h) ? GetCurrentThreadId() : 0;
}

// ---- window words and text ------------------------------------------------------------------

LONG_PTR GetWindowLongPtrA(HWND h, int index)
{
    Wnd* w = find(h);
    if (!w) return 0;
    switch (index) {
    // The style passes through LONG, so a style with the top bit set, such as WS_POPUP, reads back
    // negative.
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWL_ID: return w->id;
    case GWLP_USERDATA: return w->userData;
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    default: {
        // Any other index is a slot in the extra map. An index never set reads 0.
        auto it = w->extra.find(index);
        return it == w->extra.end() ? 0 : it->second;
    }
    }
}

LONG_PTR SetWindowLongPtrA(HWND h, int index, LONG_PTR value)
{
    Wnd* w = find(h);
    if (!w) return 0;
    // The previous value is read through the getter, so unset slots report 0.
    LONG_PTR prev = GetWindowLongPtrA(h, index);
    switch (index) {
    case GWL_STYLE: w->style = static_cast<DWORD>(value); break;
    case GWL_EXSTYLE:
        w->exStyle = static_cast<DWORD>(value);
        // A change to the extended style restacks the siblings, because WS_EX_TRANSPARENT decides
        // a child's place in paint order.
        if (Wnd* p = w->isChild() ? find(w->parent) : nullptr) stackChildren(p);
        break;
    case GWL_ID: w->id = static_cast<int>(value); break;
    case GWLP_USERDATA: w->userData = value; break;
    case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
    default: w->extra[index] = value;
    }
    return prev;
}

// The 32-bit forms truncate the pointer-sized values.
LONG GetWindowLongA(HWND h, int index) { return static_cast<LONG>(GetWindowLongPtrA(h, index)); }
LONG SetWindowLongA(HWND h, int index, LONG value) { return static_cast<LONG>(SetWindowLongPtrA(h, index, value)); }

int GetWindowTextA(HWND h, LPSTR text, int max)
{
    if (!text || max <= 0) return 0;
    // The text is fetched through the window procedure's WM_GETTEXT, so the control decides what
    // is copied and returns the count.
    return static_cast<int>(SendMessageA(h, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthA(HWND h) { return static_cast<int>(SendMessageA(h, WM_GETTEXTLENGTH, 0, 0)); }

BOOL SetWindowTextA(HWND h, LPCSTR text)
{
    return SendMessageA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

// ---- enabling and the active popup ----------------------------------------------------------

BOOL EnableWindow(HWND h, BOOL enable)
{
    Wnd* w = find(h);
    if (!w) return FALSE;
    // The return value is the previous disabled state. WM_ENABLE is sent only when the state
    // actually changes.
    BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    if (enable)
        w->style &= ~static_cast<DWORD>(WS_DISABLED);
    else
        w->style |= WS_DISABLED;
    // A disabled top-level window keeps its look; its input is dropped by the dispatcher.
    if (w->isChild() && w->comp) w->comp->setEnabled(enable != FALSE);
    if (wasDisabled != (enable ? FALSE : TRUE)) callProc(h, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

HWND GetLastActivePopup(HWND h)
{
    if (h && !isLocalHandle(h)) {
        LRESULT r = 0;
        if (!remoteCall(h, RemoteOp::LastPopup, 0, 0, 0, r)) return nullptr;
        // The remote answer is a 32-bit handle value, which is widened back to a pointer.
        return reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(r)));
    }
    Wnd* w = find(h);
    if (!w) return nullptr;
    Wnd* p = find(w->lastActivePopup);
    // The recorded popup is returned only while it is still owned by h, visible and enabled.
    // Otherwise h itself is returned.
    if (p && p->owner == h && (p->style & WS_VISIBLE) && !(p->style & WS_DISABLED)) return p->h;
    return h;
}
