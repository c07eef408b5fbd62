// The dialog manager: dialogs from templates, the default dialog procedure, the dialog keys,
// focus, modal loops and the message box.
#include "internal.h"

#include <kst/dlgtemplate.h>
#include <kst/resources.h>

#include <algorithm>
#include <cstring>

namespace kst::user {
namespace {

// Maps the control-class ordinals a template may carry to class names; any other ordinal gives
// null, and the caller then uses an empty class name.
const char* classForOrdinal(WORD ord)
{
    switch (ord) {
    case 0x80: return "Button";
    case 0x81: return "Edit";
    case 0x82: return "Static";
    case 0x85: return "ComboBox";
    default: return nullptr;
    }
}

// A control counts as a tab stop only when it has WS_TABSTOP, is visible and is not disabled; a
// null pointer never counts.
bool isTabStop(Wnd* c) { return c && (c->style & WS_TABSTOP) && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED); }

// Horizontal base unit is the rounded average width of the 52 letters; vertical is the font's full
// height. Example: an extent of 312 pixels gives (312 / 26 + 1) / 2 = 6. Both are kept at least 1
// so later scaling never collapses to zero.
void baseUnits(HFONT font, int& bx, int& by)
{
    // A memory DC made with a null argument is enough to measure text; the previously selected
    // object is put back before the DC is deleted.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(font));
    TEXTMETRICA tm{};
    SIZE sz{};
    GetTextMetricsA(dc, &tm);
    GetTextExtentPointA(dc, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", 52, &sz);
    if (old) SelectObject(dc, old);
    DeleteDC(dc);
    // Dividing by 26 instead of 52 yields twice the average, so adding 1 and halving rounds to the
    // nearest pixel.
    bx = std::max(1, static_cast<int>((sz.cx / 26 + 1) / 2));
    by = std::max(1, static_cast<int>(tm.tmHeight));
}

// Computes a * b / c rounded to nearest, halves away from zero, with a 64-bit product so large
// operands cannot overflow first. Examples: mulDiv(10, 6, 4) = (60 + 2) / 4 = 15; mulDiv(-3, 6, 4)
// = -((18 + 2) / 4) = -5. c must be positive.
int mulDiv(int a, int b, int c)
{
    long long v = static_cast<long long>(a) * b;
    return static_cast<int>(v >= 0 ? (v + c / 2) / c : -((-v + c / 2) / c));
}

// The dialog's own procedure sees a message first. One it handles (non-zero) is done: its result
// is the procedure's own for the messages that return one, else DWLP_MSGRESULT.
bool byDialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result)
{
    Wnd* w = find(h);
    // With no dialog procedure, or for WM_NCCREATE and WM_CREATE, the dialog procedure is not
    // called and DefDlgProcA's own handling runs.
    if (!w->dlgProc || msg == WM_NCCREATE || msg == WM_CREATE) return false;
    // Cleared before each call so a result stored for an earlier message never becomes this
    // message's result.
    w->extra[DWLP_MSGRESULT] = 0;
    INT_PTR r = w->dlgProc(h, msg, wp, lp);
    // The procedure may have destroyed the dialog; then its raw return value is the result and
    // nothing else touches the window.
    if (!(w = find(h))) {
        result = r;
        return true;
    }
    // Zero means unhandled, so DefDlgProcA goes on to its default.
    if (!r) return false;
    switch (msg) {
    case WM_INITDIALOG:
    case WM_QUERYDRAGICON:
    case WM_GETDLGCODE: result = r; break;
    default: result = w->extra[DWLP_MSGRESULT]; break;
    }
    return true;
}

// lParam: repaint now.
LRESULT onSetFont(const Message& m)
{
    m.w->font = reinterpret_cast<HFONT>(m.wp);
    if (m.lp) repaintWindow(m.w);
    return 0;
}

// Closing a dialog is its Cancel button's click.
LRESULT onClose(const Message& m)
{
    PostMessageA(m.h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(m.h, IDCANCEL)));
    return 0;
}

LRESULT onGetDefId(const Message& m)
{
    // The id goes in the low word and DC_HASDEFID in the high word; a defId of 0 is read as no
    // default and returns 0, so id 0 can never be reported.
    return m.w->defId ? MAKELRESULT(static_cast<WORD>(m.w->defId), DC_HASDEFID) : 0;
}

LRESULT onSetDefId(const Message& m)
{
    // The id is stored without checking that such a control exists; 0 clears the default.
    m.w->defId = static_cast<int>(m.wp);
    return TRUE;
}

}  // namespace

void setFocusWnd(HWND h) { SetFocus(h); }

}  // namespace kst::user

using namespace kst::user;

// Builds a modeless dialog from an in-memory template in a fixed order: parse the template, derive
// the font and base units, size and centre the frame, create the dialog hidden, create each item
// scaled to pixels, then send WM_INITDIALOG and show the dialog if the template asked. Returns
// null on a bad template, when the dialog window cannot be created, or when the dialog is
// destroyed during item creation or initialisation.
HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCVOID dlgTemplate, HWND owner, DLGPROC proc, LPARAM param)
{
    KstUserInit();
    // The caller's template carries no size: it is read up to its own end, at most 64 KiB.
    kst::res::DialogTemplate t;
    if (!kst::res::parseDialog(dlgTemplate, 0x10000, t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The dialog font and the base units it gives.
    HFONT font = nullptr;
    if (t.hasFont) {
        // A size above 0x7FFF is taken as a negative 16-bit value and negated: 0xFFF4 reads as -12
        // and becomes 12.
        int pt = t.pointSize > 0x7FFF ? -static_cast<short>(t.pointSize) : t.pointSize;
        std::wstring face;
        // Each byte is widened as unsigned, so bytes above 127 become code points 128 to 255
        // rather than negative values.
        for (char c : t.typeface) face += static_cast<wchar_t>(static_cast<unsigned char>(c));
        // Points become a negative pixel character height at 96 per inch: 8 points gives mulDiv(8,
        // 96, 72) = 11, passed as -11.
        font = CreateFontW(-mulDiv(pt, 96, 72), 0, 0, 0, t.weight, t.italic, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                           face.c_str());
    }
    // Only a font created above is deleted on failure; the default GUI font is never deleted here.
    HFONT used = font ? font : kst::gdi::defaultGuiFont();
    int bx = 6, by = 13;
    baseUnits(used, bx, by);

    DWORD style = t.style;
    DWORD exStyle = t.exStyle;
    // DS_MODALFRAME is carried as WS_EX_DLGMODALFRAME so frameWidth gives the dialog the 3-pixel
    // dialog frame.
    if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
    // Template units become pixels as x * bx / 4 and y * by / 8: with 6 and 13, a 200 x 100
    // template gives a 300 x 163 client area.
    RECT rc{0, 0, mulDiv(t.cx, bx, 4), mulDiv(t.cy, by, 8)};
    bool hasMenu = !t.menu.isNone();
    // The size grows by frame, caption and menu bar, so the template's size is the client area.
    AdjustWindowRectEx(&rc, style, hasMenu, exStyle);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // Centred on the owner, or on the screen.
    int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    // Centring on the owner applies only while its top-level window is visible and not minimised;
    // otherwise the screen centre stands.
    if (Wnd* o = find(topLevelOf(owner)); o && (o->style & WS_VISIBLE) && !o->iconic) {
        x = (o->rect.left + o->rect.right - w) / 2;
        y = (o->rect.top + o->rect.bottom - h) / 2;
    }
    // Clamped so a dialog larger than its owner or the screen never starts above or left of the
    // screen edge.
    x = std::max(0, x);
    y = std::max(0, y);
    // The class "#32770" is used when the template gives no class or gives it by ordinal; only a
    // named class overrides it.
    std::string cls = t.windowClass.isNone() || t.windowClass.isId ? std::string("#32770") : t.windowClass.name;
    // Created without WS_VISIBLE so items and WM_INITDIALOG run before anything is shown.
    HWND dlg = CreateWindowExA(exStyle, cls.c_str(), t.title.c_str(), style & ~static_cast<DWORD>(WS_VISIBLE), x, y, w,
                               h, owner, nullptr, instance, nullptr);
    if (!dlg) {
        if (font) DeleteObject(reinterpret_cast<HGDIOBJ>(font));
        return nullptr;
    }
    Wnd* d = find(dlg);
    d->isDialog = true;
    d->dlgProc = proc;
    d->instance = instance;
    SendMessageA(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(used), FALSE);

    for (const kst::res::DialogItem& it : t.items) {
        std::string itemCls = it.windowClass.isId
                                  ? (classForOrdinal(it.windowClass.id) ? classForOrdinal(it.windowClass.id) : "")
                                  : it.windowClass.name;
        // An ordinal title is not text: for static bitmaps and icons it is the resource id loaded
        // below.
        std::string title = it.title.isId ? std::string() : it.title.name;
        // Items are forced to WS_CHILD and stripped of WS_POPUP; the id goes through int32_t into
        // the menu-handle slot; non-empty extra data is passed as creation data, else null.
        HWND c = CreateWindowExA(it.exStyle, itemCls.c_str(), title.c_str(),
                                 (it.style | WS_CHILD) & ~static_cast<DWORD>(WS_POPUP), mulDiv(it.x, bx, 4),
                                 mulDiv(it.y, by, 8), mulDiv(it.cx, bx, 4), mulDiv(it.cy, by, 8), dlg,
                                 reinterpret_cast<HMENU>(static_cast<intptr_t>(static_cast<int32_t>(it.id))), instance,
                                 it.extra.empty() ? nullptr : const_cast<uint8_t*>(it.extra.data()));
        // An item that fails to create is skipped and the rest of the dialog is still built.
        if (!c) continue;
        SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(used), FALSE);
        DWORD type = it.style & SS_TYPEMASK;
        if (it.title.isId && itemCls == "Static") {
            if (type == SS_BITMAP)
                SendMessageA(c, STM_SETIMAGE, IMAGE_BITMAP,
                             reinterpret_cast<LPARAM>(LoadBitmapA(instance, MAKEINTRESOURCEA(it.title.id))));
            else if (type == SS_ICON)
                SendMessageA(c, STM_SETIMAGE, IMAGE_ICON,
                             reinterpret_cast<LPARAM>(LoadIconA(instance, MAKEINTRESOURCEA(it.title.id))));
        }
        // The first BS_DEFPUSHBUTTON becomes the default id unless one is already set; the dialog
        // is looked up again because creating items runs their procedures.
        if (itemCls == "Button" && (it.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && (d = find(dlg)) && !d->defId)
            d->defId = static_cast<int>(static_cast<int32_t>(it.id));
    }
    // Null is returned if the dialog was destroyed while its items were created.
    if (!(d = find(dlg))) return nullptr;
    HWND first = nullptr;
    // The first child in creation order that is a tab stop is passed as WM_INITDIALOG's wParam.
    for (HWND c : d->children)
        if (isTabStop(find(c))) {
            first = c;
            break;
        }
    LRESULT r = SendMessageA(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    if (!IsWindow(dlg)) return nullptr;
    // A zero WM_INITDIALOG result means the procedure placed focus itself, so focus is set here
    // only for a non-zero result.
    if (r && first) SetFocus(first);
    // Shown only when the template had WS_VISIBLE and WM_INITDIALOG has not already shown the
    // dialog.
    if ((t.style & WS_VISIBLE) && !(find(dlg)->style & WS_VISIBLE)) ShowWindow(dlg, SW_SHOWNORMAL);
    return dlg;
}

// Runs a dialog modally: disables the owner's top-level window, creates the dialog, runs a nested
// loop until EndDialog sets the flag, then re-enables the owner, destroys the dialog and returns
// its result. Returns -1 when creation fails.
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCVOID dlgTemplate, HWND owner, DLGPROC proc, LPARAM param)
{
    HWND top = topLevelOf(owner);
    // Remembered so only an owner disabled here is enabled again afterwards.
    bool ownerWasEnabled = top && IsWindowEnabled(top);
    if (ownerWasEnabled) EnableWindow(top, FALSE);
    HWND dlg = CreateDialogIndirectParamA(instance, dlgTemplate, top, proc, param);
    if (!dlg) {
        if (ownerWasEnabled) EnableWindow(top, TRUE);
        return -1;
    }
    bool done = false;
    Wnd* d = find(dlg);
    // The flag lets EndDialog stop this loop; it is cleared after the loop, while the window still
    // exists, so no pointer to this stack variable remains.
    d->endFlag = &done;
    // EndDialog may already have run during WM_INITDIALOG, before endFlag was set; dialogEnded
    // catches that, and the loop ends at once without the dialog being shown.
    if (d->dialogEnded) done = true;
    if (!done && !(d->style & WS_VISIBLE)) ShowWindow(dlg, SW_SHOWNORMAL);
    KstRunModalLoop(&done);
    // IDCANCEL stands when the dialog window is already gone after the loop.
    INT_PTR result = IDCANCEL;
    if ((d = find(dlg))) {
        d->endFlag = nullptr;
        result = d->dialogResult;
    }
    // The owner is enabled again before the dialog is destroyed, then brought to the foreground.
    if (ownerWasEnabled) EnableWindow(top, TRUE);
    DestroyWindow(dlg);
    if (top) SetForegroundWindow(top);
    return result;
}

// Only marks the dialog ended and stores the result; the window is destroyed by
// DialogBoxIndirectParamA. Unknown and non-dialog windows give FALSE.
BOOL EndDialog(HWND dlg, INT_PTR result)
{
    Wnd* d = find(dlg);
    if (!d || !d->isDialog) return FALSE;
    d->dialogEnded = true;
    d->dialogResult = result;
    if (d->endFlag) *d->endFlag = true;
    postInternal(dlg, WM_NULL);  // wakes the loop
    return TRUE;
}

// The dialog procedure sees each message first through byDialogProc; only what it leaves unhandled
// reaches the defaults below.
LRESULT DefDlgProcA(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    if (!find(h)) return 0;
    LRESULT result = 0;
    if (byDialogProc(h, msg, wp, lp, result)) return result;
    const Message m{h, find(h), msg, wp, lp};
    switch (msg) {
    // Unhandled, WM_INITDIALOG answers TRUE, which asks CreateDialogIndirectParamA to focus the
    // first tab stop.
    case WM_INITDIALOG: return TRUE;
    case WM_SETFONT: return onSetFont(m);
    case WM_GETFONT: return getControlFont(m);
    case WM_CLOSE: return onClose(m);
    case DM_GETDEFID: return onGetDefId(m);
    case DM_SETDEFID: return onSetDefId(m);
    case WM_KEYDOWN: return 0;  // the dialog manager's keys come through IsDialogMessageA
    default: return defaultProc(m);
    }
}

// Walks the children in creation order, reversed for previous, starting just after ctl and
// wrapping round. If ctl is not a child the walk starts at the first child of that order. Example:
// children A, B, C with A and C tab stops, ctl C forward: start = 3, index 3 % 3 picks A. When ctl
// is the only tab stop it is returned.
HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous)
{
    Wnd* d = find(dlg);
    if (!d || d->children.empty()) return nullptr;
    std::vector<HWND> kids = d->children;
    if (previous) std::reverse(kids.begin(), kids.end());
    auto it = std::find(kids.begin(), kids.end(), ctl);
    size_t start = it == kids.end() ? 0 : static_cast<size_t>(it - kids.begin()) + 1;
    for (size_t k = 0; k < kids.size(); ++k) {
        HWND c = kids[(start + k) % kids.size()];
        if (isTabStop(find(c))) return c;
    }
    return nullptr;
}

BOOL IsDialogMessageA(HWND dlg, LPMSG m)
{
    // Messages for windows outside the dialog give FALSE untouched; from here on every message is
    // consumed and TRUE returned.
    if (!m || !dlg || (m->hwnd != dlg && !IsChild(dlg, m->hwnd))) return FALSE;
    if (m->message == WM_KEYDOWN) {
        Wnd* d = find(dlg);
        // A disabled dialog swallows key presses without dispatching them.
        if (!d || (d->style & WS_DISABLED)) return TRUE;
        Wnd* c = m->hwnd != dlg ? find(m->hwnd) : nullptr;
        // Only a child is asked for its dialog code, with the key in wParam; the dialog itself
        // counts as code 0.
        LRESULT code = c ? SendMessageA(m->hwnd, WM_GETDLGCODE, m->wParam, 0) : 0;
        switch (m->wParam) {
        case VK_RETURN: {
            int id;
            // A focused push button answers Enter with its own id; otherwise DM_GETDEFID is asked
            // through the dialog's procedure, and IDOK stands when no default is set.
            if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))
                id = c->id;
            else {
                LRESULT def = SendMessageA(dlg, DM_GETDEFID, 0, 0);
                id = HIWORD(def) == DC_HASDEFID ? static_cast<short>(LOWORD(def)) : IDOK;
            }
            HWND ctl = GetDlgItem(dlg, id);
            // Enter on a disabled target is swallowed; a missing control still sends the command,
            // with a null lParam.
            if (ctl && !IsWindowEnabled(ctl)) return TRUE;
            SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
            return TRUE;
        }
        case VK_ESCAPE:
            SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDCANCEL)));
            return TRUE;
        case VK_TAB: {
            // A control that wants Tab breaks out and gets the key through dispatch.
            if (code & DLGC_WANTTAB) break;
            // The search starts from the current focus, not the message's window; an lParam of
            // exactly 2 moves backwards, any other value forwards.
            HWND next = GetNextDlgTabItem(dlg, GetFocus(), m->lParam == 2);
            if (next) SetFocus(next);
            return TRUE;
        }
        // F4 posts a close system command whatever modifiers are held.
        case VK_F4: PostMessageA(dlg, WM_SYSCOMMAND, SC_CLOSE, 0); return TRUE;
        default: break;
        }
    }
    DispatchMessageA(m);
    return TRUE;
}

// Searches direct children only, in creation order; with duplicate ids the first wins.
HWND GetDlgItem(HWND dlg, int id)
{
    Wnd* d = find(dlg);
    if (!d) return nullptr;
    for (HWND c : d->children)
        if (Wnd* w = find(c); w && w->id == id) return c;
    return nullptr;
}

int GetDlgCtrlID(HWND h)
{
    Wnd* w = find(h);
    // Top-level windows report 0 even when an id is stored.
    return w && w->isChild() ? w->id : 0;
}

LRESULT SendDlgItemMessageA(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp)
{
    HWND c = GetDlgItem(dlg, id);
    // Returns 0 both for a missing control and for a control that answers 0.
    return c ? SendMessageA(c, msg, wp, lp) : 0;
}

UINT GetDlgItemTextA(HWND dlg, int id, LPSTR text, int max)
{
    HWND c = GetDlgItem(dlg, id);
    if (!c) {
        // The buffer is emptied when the control is missing so callers never read stale text.
        if (text && max > 0) text[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(c, text, max));
}

BOOL SetDlgItemTextA(HWND dlg, int id, LPCSTR text)
{
    HWND c = GetDlgItem(dlg, id);
    return c ? SetWindowTextA(c, text) : FALSE;
}

BOOL CheckDlgButton(HWND dlg, int id, UINT check)
{
    HWND c = GetDlgItem(dlg, id);
    if (!c) return FALSE;
    SendMessageA(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) { return static_cast<UINT>(SendDlgItemMessageA(dlg, id, BM_GETCHECK, 0, 0)); }

// Converts in place with the same base units as dialog creation: with 6 and 13, (4, 8, 40, 16)
// becomes (6, 13, 60, 26).
BOOL MapDialogRect(HWND dlg, LPRECT r)
{
    Wnd* d = find(dlg);
    if (!d || !r) return FALSE;
    int bx, by;
    baseUnits(d->font ? d->font : kst::gdi::defaultGuiFont(), bx, by);
    r->left = mulDiv(r->left, bx, 4);
    r->right = mulDiv(r->right, bx, 4);
    r->top = mulDiv(r->top, by, 8);
    r->bottom = mulDiv(r->bottom, by, 8);
    return TRUE;
}

// Focus is stored per top-level window, null when h is the top-level window itself; that window is
// activated, JUCE keyboard focus follows, then the old window gets WM_KILLFOCUS and the new
// WM_SETFOCUS. An unknown h changes nothing and returns the current focus.
HWND SetFocus(HWND h)
{
    HWND prev = GetFocus();
    Wnd* w = find(h);
    if (!w) return prev;
    HWND top = topLevelOf(h);
    Wnd* t = find(top);
    if (!t) return prev;
    t->focus = w->isChild() ? h : nullptr;
    SetForegroundWindow(top);  // focusing a control activates its window
    // When the control's component does not take keyboard focus, the top-level component takes it
    // so keys still arrive there.
    if (w->comp && w->comp->isShowing()) {
        if (w->comp->getWantsKeyboardFocus())
            w->comp->grabKeyboardFocus();
        else if (t->comp && t->comp->isShowing())
            t->comp->grabKeyboardFocus();
    }
    // Neither message is sent when h already had focus.
    if (prev && prev != h) callProc(prev, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
    if (prev != h) callProc(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(prev), 0);
    return prev;
}

// Returns the foreground window's stored focus if that window still exists, else the foreground
// window itself; null when the foreground window is unknown.
HWND GetFocus()
{
    HWND top = GetForegroundWindow();
    Wnd* t = find(top);
    if (!t) return nullptr;
    return t->focus && find(t->focus) ? t->focus : top;
}

// ---- the message box ----------------------------------------------------------------------------

static INT_PTR CALLBACK messageBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM)
{
    // TRUE lets the first tab stop, the first button, take focus.
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED) {
        int id = LOWORD(wp);
        // Escape and the close box answer with the box's cancel choice, if it has one.
        if (id == IDCANCEL && !GetDlgItem(h, IDCANCEL)) {
            // A Yes/No box has no cancel choice, so Escape and the close box are ignored;
            // otherwise they answer IDOK.
            if (GetDlgItem(h, IDNO)) return TRUE;
            id = IDOK;
        }
        EndDialog(h, id);
        return TRUE;
    }
    return FALSE;
}

// Builds an in-memory template sized to the text and runs it modally; the result is the clicked
// button's id, or -1 if the dialog cannot be created. Only the low four type bits are read:
// OK/Cancel and Yes/No are recognised, anything else gets a single OK.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    KstUserInit();
    std::string body = text ? text : "";
    std::string title = caption ? caption : "Error";
    // Size the box to its text with the dialog font's base units (6 x 13).
    int lines = 1, widest = 0, cur = 0;
    HFONT f = kst::gdi::defaultGuiFont();
    std::string line;
    // The appended newline makes the last line get measured; an empty body counts as one empty
    // line, "a\nb" as two.
    for (char c : body + "\n") {
        if (c == '\n') {
            widest = std::max(widest, kst::gdi::textWidth(f, toJuce(line)));
            line.clear();
            ++cur;
            continue;
        }
        line += c;
    }
    lines = std::max(1, cur);
    // Pixel width becomes dialog units at a base of 6 plus a 4-unit margin, clamped to 40..400: a
    // 240-pixel line gives 164. Each line is 8 units high plus 2.
    short textCx = static_cast<short>(std::clamp(widest * 4 / 6 + 4, 40, 400));
    short textCy = static_cast<short>(lines * 8 + 2);
    std::vector<std::pair<int, std::string>> buttons;
    switch (type & 0xF) {
    case MB_OKCANCEL: buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}}; break;
    case MB_YESNO: buttons = {{IDYES, "&Yes"}, {IDNO, "&No"}}; break;
    default: buttons = {{IDOK, "OK"}}; break;
    }
    short btnW = 50, gap = 6;
    // Two buttons give 2 * 50 + 6 = 106 units.
    short rowW = static_cast<short>(buttons.size() * btnW + (buttons.size() - 1) * gap);
    short cx = static_cast<short>(std::max<int>(textCx + 20, rowW + 20));
    // Room for the top margin, the gap and the 14-unit button row below the text.
    short cy = static_cast<short>(textCy + 14 + 14 + 14);
    kst::dlg::Builder b(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER, 0, 0, 0, cx, cy,
                        title);
    b.add(WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 10, textCx, textCy, static_cast<DWORD>(-1), 0x82, body);
    // The button row is centred: cx 184 and rowW 106 start at 39, each button 56 units further, 21
    // units above the bottom. The first button is the default, so Enter picks OK or Yes.
    short bx = static_cast<short>((cx - rowW) / 2);
    for (size_t i = 0; i < buttons.size(); ++i) {
        DWORD st = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        b.add(st, static_cast<short>(bx + i * (btnW + gap)), static_cast<short>(cy - 21), btnW, 14,
              static_cast<DWORD>(buttons[i].first), 0x80, buttons[i].second);
    }
    std::vector<uint8_t> bytes = b.bytes();
    return static_cast<int>(DialogBoxIndirectParamA(nullptr, bytes.data(), owner, messageBoxProc, 0));
}
