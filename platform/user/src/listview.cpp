// List views: the report view (columns in a display order, items with sub-item texts, selection
// and focus, rows that scroll) drawn by a JUCE component, with the LVN_ and NM_ notifications to
// the parent. The component posts what the user does to the control's window; the procedure
// keeps the state and notifies.
#include "listview.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kst::user {
namespace {

using namespace listview;
using listview::countOf;
using listview::isItem;
using listview::stateOf;

// ---- the procedure ------------------------------------------------------------------------------

ListState* stateOf(const Message& m) { return stateOf(m.w); }
// The LVITEMA and LVCOLUMNA arguments come straight from lParam; every handler that uses them
// checks for null before reading.
LVITEMA* itemArg(const Message& m) { return reinterpret_cast<LVITEMA*>(m.lp); }
LVCOLUMNA* columnArg(const Message& m) { return reinterpret_cast<LVCOLUMNA*>(m.lp); }
int countOf(const Message& m) { return countOf(m.w); }
bool isItem(const Message& m, int i) { return isItem(m.w, i); }
// The index is an unsigned WPARAM, so a negative index such as -1 arrives as a huge value and
// fails the comparison instead of reading before the vector.
bool isColumn(const Message& m, WPARAM c) { return static_cast<size_t>(c) < stateOf(m)->columns.size(); }

// Items keep one text per sub-item, and a text may not exist yet. A negative sub-item or one past
// the stored texts reads as "".
std::string subItemText(const LvItem& it, int sub)
{
    return sub >= 0 && static_cast<size_t>(sub) < it.texts.size() ? it.texts[static_cast<size_t>(sub)] : "";
}

// The texts grow so the sub-item's slot exists. For example, sub-item 3 on an item with one text
// resizes it to four, leaving 1 and 2 empty. A negative sub-item is ignored, and a null pszText
// stores "".
void setSubItemText(LvItem& it, const LVITEMA& item)
{
    if (item.iSubItem < 0) return;
    if (it.texts.size() <= static_cast<size_t>(item.iSubItem)) it.texts.resize(static_cast<size_t>(item.iSubItem) + 1);
    it.texts[static_cast<size_t>(item.iSubItem)] = item.pszText ? item.pszText : "";
}

// snprintf writes at most max-1 characters and always terminates, so a long text is cut to fit.
// Callers make sure max is positive first.
void copyText(LPSTR out, int max, const std::string& text)
{
    std::snprintf(out, static_cast<size_t>(max), "%s", text.c_str());
}

// Column c moves to display position to.
void placeColumn(ListState* s, int c, int to)
{
    // The column is removed first, so the target counts positions among the other columns. For
    // example, order {0,1,2} with c=0 and to=2 becomes {1,2}, then {1,2,0}.
    s->order.erase(std::remove(s->order.begin(), s->order.end(), c), s->order.end());
    // A negative target puts the column first, and one past the end puts it last.
    to = std::clamp(to, 0, static_cast<int>(s->order.size()));
    s->order.insert(s->order.begin() + to, c);
}

// The state and component exist from WM_CREATE on; until then listViewProc passes every message to
// defaultProc, so the other handlers never see a null state.
LRESULT onCreate(const Message& m)
{
    m.w->control = std::make_unique<ListState>();
    m.w->comp = listview::makeComponent(m.h);
    return 0;
}

LRESULT onGetItemCount(const Message& m) { return countOf(m); }

// At column wParam, or at the end when that is past it; shown at the same display position
// unless LVCF_ORDER says where.
LRESULT onInsertColumn(const Message& m)
{
    const LVCOLUMNA* col = columnArg(m);
    if (!col) return -1;
    ListState* s = stateOf(m);
    int n = static_cast<int>(s->columns.size());
    int pos = static_cast<int>(m.wp);
    // An index past the last column, or a negative one, appends the column.
    if (pos < 0 || pos > n) pos = n;
    LvColumn c;
    // Without LVCF_SUBITEM the column shows the sub-item equal to its index.
    c.subItem = pos;
    if (col->mask & LVCF_FMT) c.fmt = col->fmt;
    if (col->mask & LVCF_WIDTH) c.cx = col->cx;
    if ((col->mask & LVCF_TEXT) && col->pszText) c.text = col->pszText;
    if (col->mask & LVCF_SUBITEM) c.subItem = std::max(0, col->iSubItem);
    s->columns.insert(s->columns.begin() + pos, c);
    // Display entries naming columns at or after pos shift up so they still name the same columns;
    // only then is the new index placed. For example, order {1,0} and inserting at 0 gives {2,1},
    // then {0,2,1}.
    for (int& o : s->order)
        if (o >= pos) ++o;
    placeColumn(s, pos, (col->mask & LVCF_ORDER) ? col->iOrder : pos);
    repaintWindow(m.w);
    return pos;
}

LRESULT onDeleteColumn(const Message& m)
{
    if (!isColumn(m, m.wp)) return FALSE;
    ListState* s = stateOf(m);
    int c = static_cast<int>(m.wp);
    s->columns.erase(s->columns.begin() + c);
    // The deleted column leaves the display order and higher indices move down. For example, order
    // {2,0,1} and deleting 1 gives {2,0}, then {1,0}.
    s->order.erase(std::remove(s->order.begin(), s->order.end(), c), s->order.end());
    for (int& o : s->order)
        if (o > c) --o;
    repaintWindow(m.w);
    return TRUE;
}

LRESULT onGetColumnWidth(const Message& m) { return isColumn(m, m.wp) ? stateOf(m)->columns[m.wp].cx : 0; }

LRESULT onSetColumnWidth(const Message& m)
{
    if (!isColumn(m, m.wp)) return FALSE;
    // The width is the low word of lParam read as a signed short and held at 0 or more. For
    // example, 0xFFFF is -1 and becomes 0.
    stateOf(m)->columns[m.wp].cx = std::max(0, static_cast<int>(static_cast<short>(LOWORD(m.lp))));
    repaintWindow(m.w);
    return TRUE;
}

LRESULT onGetColumn(const Message& m)
{
    LVCOLUMNA* col = columnArg(m);
    if (!col || !isColumn(m, m.wp)) return FALSE;
    const ListState* s = stateOf(m);
    const LvColumn& c = s->columns[m.wp];
    if (col->mask & LVCF_FMT) col->fmt = c.fmt;
    if (col->mask & LVCF_WIDTH) col->cx = c.cx;
    if (col->mask & LVCF_SUBITEM) col->iSubItem = c.subItem;
    // The column's display position is where its index sits in the order. If the index is missing,
    // this gives the order's size.
    if (col->mask & LVCF_ORDER)
        col->iOrder =
            static_cast<int>(std::find(s->order.begin(), s->order.end(), static_cast<int>(m.wp)) - s->order.begin());
    // Text is copied only into a buffer with room; the other fields are filled only where the mask
    // asks for them.
    if ((col->mask & LVCF_TEXT) && col->pszText && col->cchTextMax > 0) copyText(col->pszText, col->cchTextMax, c.text);
    return TRUE;
}

LRESULT onSetColumn(const Message& m)
{
    const LVCOLUMNA* col = columnArg(m);
    if (!col || !isColumn(m, m.wp)) return FALSE;
    ListState* s = stateOf(m);
    LvColumn& c = s->columns[m.wp];
    if (col->mask & LVCF_FMT) c.fmt = col->fmt;
    // A negative width is held at 0.
    if (col->mask & LVCF_WIDTH) c.cx = std::max(0, col->cx);
    if ((col->mask & LVCF_TEXT) && col->pszText) c.text = col->pszText;
    if (col->mask & LVCF_SUBITEM) c.subItem = std::max(0, col->iSubItem);
    // LVCF_ORDER moves the column to the given display position, clamped by placeColumn.
    if (col->mask & LVCF_ORDER) placeColumn(s, static_cast<int>(m.wp), col->iOrder);
    repaintWindow(m.w);
    return TRUE;
}

// wParam: the number of columns; lParam: that many column indices, from left to right.
LRESULT onGetColumnOrder(const Message& m)
{
    const ListState* s = stateOf(m);
    int* out = reinterpret_cast<int*>(m.lp);
    // The count must match the number of columns exactly; a shorter or longer buffer is refused.
    if (!out || static_cast<size_t>(m.wp) != s->order.size()) return FALSE;
    std::copy(s->order.begin(), s->order.end(), out);
    return TRUE;
}

// Refused unless the indices are every column once.
LRESULT onSetColumnOrder(const Message& m)
{
    ListState* s = stateOf(m);
    const int* in = reinterpret_cast<const int*>(m.lp);
    size_t n = s->columns.size();
    if (!in || static_cast<size_t>(m.wp) != n) return FALSE;
    // The order is accepted only if sorting it gives 0..n-1. For example, {2,0,1} sorts to {0,1,2}
    // and passes, while {0,0,2} fails at position 1.
    std::vector<int> order(in, in + n), sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < n; ++i)
        if (sorted[i] != static_cast<int>(i)) return FALSE;
    s->order = order;
    repaintWindow(m.w);
    return TRUE;
}

LRESULT onMoveColumn(const Message& m)
{
    ListState* s = stateOf(m);
    size_t from = static_cast<size_t>(m.wp);
    // wParam is a display position and lParam the new one. An unknown position or a negative
    // target leaves the order as it is.
    if (from >= s->order.size() || m.lp < 0) return 0;
    // The column index is read from the display order, because placeColumn takes a column rather
    // than a position.
    placeColumn(s, s->order[from], static_cast<int>(m.lp));
    repaintWindow(m.w);
    return 0;
}

// wParam: the styles to change (0 for all); lParam: their new values.
LRESULT onSetExtendedStyle(const Message& m)
{
    ListState* s = stateOf(m);
    DWORD prev = s->exStyle;
    // A zero wParam means every bit may change.
    DWORD mask = m.wp ? static_cast<DWORD>(m.wp) : 0xFFFFFFFFu;
    // Only the masked bits are replaced. For example, exStyle 0x5 with wParam 0x4 and lParam 0
    // becomes 0x1; the old value is returned.
    s->exStyle = (s->exStyle & ~mask) | (static_cast<DWORD>(m.lp) & mask);
    repaintWindow(m.w);
    return static_cast<LRESULT>(prev);
}

LRESULT onGetExtendedStyle(const Message& m) { return static_cast<LRESULT>(stateOf(m)->exStyle); }

// The parent hears of the new item, then of the state it was given.
LRESULT onInsertItem(const Message& m)
{
    const LVITEMA* item = itemArg(m);
    if (!item) return -1;
    ListState* s = stateOf(m);
    LvItem it;
    // A new item holds one text per current column (at least one), and only sub-item 0 is taken
    // from the request.
    it.texts.resize(std::max<size_t>(1, s->columns.size()));
    if ((item->mask & LVIF_TEXT) && item->pszText) it.texts[0] = item->pszText;
    if (item->mask & LVIF_PARAM) it.data = item->lParam;
    // Out-of-range positions clamp: a negative iItem inserts at the front, and one past the count
    // appends.
    int pos = std::clamp(item->iItem, 0, countOf(m));
    s->items.insert(s->items.begin() + pos, it);
    repaintWindow(m.w);
    // State, mask and handle are copied before the notification, and setItemState takes the handle
    // so it can look the window up again after the parent has run.
    UINT state = item->state, mask = item->stateMask;
    // State is applied only when some requested bit is set. A request that only clears bits
    // changes nothing on a fresh item, whose state starts as stored.
    bool withState = (item->mask & LVIF_STATE) && (state & mask);
    HWND h = m.h;
    sendListNotify(m.w, LVN_INSERTITEM, pos, 0, 0, 0, it.data);
    if (withState) setItemState(h, pos, state, mask);
    return pos;
}

LRESULT onSetItem(const Message& m)
{
    const LVITEMA* item = itemArg(m);
    if (!item || !isItem(m, item->iItem)) return FALSE;
    LvItem& it = stateOf(m)->items[static_cast<size_t>(item->iItem)];
    if (item->mask & LVIF_TEXT) setSubItemText(it, *item);
    // lParam belongs to the item, so it is taken only when the request is for sub-item 0.
    if ((item->mask & LVIF_PARAM) && item->iSubItem == 0) it.data = item->lParam;
    repaintWindow(m.w);
    // The state change comes last, after the texts and data are stored.
    if (item->mask & LVIF_STATE) setItemState(m.h, item->iItem, item->state, item->stateMask);
    return TRUE;
}

// wParam: the item; lParam: the sub-item and its text.
LRESULT onSetItemText(const Message& m)
{
    // The item index comes from wParam; iItem in the struct is not read.
    const LVITEMA* item = itemArg(m);
    int i = static_cast<int>(m.wp);
    if (!item || !isItem(m, i)) return FALSE;
    setSubItemText(stateOf(m)->items[static_cast<size_t>(i)], *item);
    repaintWindow(m.w);
    return TRUE;
}

LRESULT onGetItem(const Message& m)
{
    LVITEMA* item = itemArg(m);
    if (!item || !isItem(m, item->iItem)) return FALSE;
    const LvItem& it = stateOf(m)->items[static_cast<size_t>(item->iItem)];
    if (item->mask & LVIF_PARAM) item->lParam = it.data;
    // Only the state bits named in stateMask are reported.
    if (item->mask & LVIF_STATE) item->state = it.state & item->stateMask;
    if ((item->mask & LVIF_TEXT) && item->pszText && item->cchTextMax > 0)
        copyText(item->pszText, item->cchTextMax, subItemText(it, item->iSubItem));
    return TRUE;
}

LRESULT onGetItemText(const Message& m)
{
    LVITEMA* item = itemArg(m);
    int i = static_cast<int>(m.wp);
    if (!item || !isItem(m, i) || !item->pszText || item->cchTextMax <= 0) return 0;
    std::string t = subItemText(stateOf(m)->items[static_cast<size_t>(i)], item->iSubItem);
    copyText(item->pszText, item->cchTextMax, t);
    // The result is the number of characters copied. For example, "Hello" into a 4-byte buffer
    // copies "Hel" and returns 3.
    return static_cast<LRESULT>(std::min<size_t>(t.size(), static_cast<size_t>(item->cchTextMax - 1)));
}

// wParam: the item, or -1 for every item: then the focus is left alone, a single-selection list
// selects nothing more, and one notification with item -1 tells of the change.
LRESULT onSetItemState(const Message& m)
{
    const LVITEMA* item = itemArg(m);
    if (!item) return FALSE;
    int i = static_cast<int>(m.wp);
    if (i != -1) {
        if (!isItem(m, i)) return FALSE;
        setItemState(m.h, i, item->state, item->stateMask);
        return TRUE;
    }
    // For all items the focus bit is never touched.
    UINT mask = item->stateMask & ~static_cast<UINT>(LVIS_FOCUSED);
    // A single-selection list drops the selected bit from the mask when selecting, so only
    // deselecting reaches every item.
    if ((m.w->style & LVS_SINGLESEL) && (item->state & LVIS_SELECTED)) mask &= ~static_cast<UINT>(LVIS_SELECTED);
    bool changed = false;
    for (LvItem& it : stateOf(m)->items) {
        // Only the masked bits change. For example, state 0x3 with mask 0x2 and state 0 becomes
        // 0x1.
        UINT now = (it.state & ~mask) | (item->state & mask);
        changed = changed || now != it.state;
        it.state = now;
    }
    if (changed) {
        repaintWindow(m.w);
        // One LVN_ITEMCHANGED with item -1 stands for every item, and it is sent only when some
        // item actually changed.
        sendListNotify(m.w, LVN_ITEMCHANGED, -1, item->state & mask, 0, LVIF_STATE, 0);
    }
    return TRUE;
}

LRESULT onGetItemState(const Message& m)
{
    if (!isItem(m, static_cast<int>(m.wp))) return 0;
    // The item's state is masked by the bits asked for in lParam.
    return static_cast<LRESULT>(stateOf(m)->items[m.wp].state & static_cast<UINT>(m.lp));
}

// The first item after wParam with every state that LVNI_SELECTED and LVNI_FOCUSED ask for.
LRESULT onGetNextItem(const Message& m)
{
    // Only the low word of lParam carries the flags.
    UINT flags = static_cast<UINT>(LOWORD(m.lp));
    int n = countOf(m);
    for (int i = static_cast<int>(m.wp) + 1; i < n; ++i) {
        // The search starts after wParam, so -1 starts at item 0; any lower start skips the
        // negative indices.
        if (i < 0) continue;
        UINT st = stateOf(m)->items[static_cast<size_t>(i)].state;
        // Every requested bit must be set. With neither LVNI_SELECTED nor LVNI_FOCUSED asked for,
        // the first item after wParam matches.
        if ((st & flags & (LVNI_SELECTED | LVNI_FOCUSED)) == (flags & (LVNI_SELECTED | LVNI_FOCUSED))) return i;
    }
    return -1;
}

LRESULT onGetSelectedCount(const Message& m)
{
    int c = 0;
    for (auto& it : stateOf(m)->items) c += (it.state & LVIS_SELECTED) ? 1 : 0;
    return c;
}

// The parent hears of it first; it may destroy the list meanwhile.
LRESULT onDeleteItem(const Message& m)
{
    int i = static_cast<int>(m.wp);
    if (!isItem(m, i)) return FALSE;
    HWND h = m.h;
    // The parent gets the item's data before the item is removed.
    sendListNotify(m.w, LVN_DELETEITEM, i, 0, 0, 0, stateOf(m)->items[static_cast<size_t>(i)].data);
    // The window is looked up again, since the parent may have destroyed the list during the
    // notification.
    Wnd* w = find(h);
    if (!w) return TRUE;
    auto* s = stateOf(w);
    // The index is checked again because the parent may have changed the items meanwhile.
    if (i < static_cast<int>(s->items.size())) s->items.erase(s->items.begin() + i);
    // The current top is set again now that there is one row fewer.
    setTop(w, s->top);
    repaintWindow(w);
    return TRUE;
}

// LVN_DELETEALLITEMS, then, unless the parent answers TRUE, LVN_DELETEITEM for each item.
LRESULT onDeleteAllItems(const Message& m)
{
    HWND h = m.h;
    // A nonzero answer skips the per-item notifications.
    LRESULT quiet = sendListNotify(m.w, LVN_DELETEALLITEMS, -1, 0, 0, 0, 0);
    // Each pass looks the window up again and checks the count, because each notification may
    // destroy the list or remove items.
    for (int i = 0; !quiet; ++i) {
        Wnd* w = find(h);
        if (!w) return TRUE;
        if (i >= countOf(w)) break;
        sendListNotify(w, LVN_DELETEITEM, i, 0, 0, 0, stateOf(w)->items[static_cast<size_t>(i)].data);
    }
    Wnd* w = find(h);
    if (!w) return TRUE;
    // The list empties and scrolls back to the first row.
    stateOf(w)->items.clear();
    stateOf(w)->top = 0;
    repaintWindow(w);
    return TRUE;
}

// wParam: the item; lParam: TRUE when a part of it showing is enough.
LRESULT onEnsureVisible(const Message& m)
{
    // The result is TRUE or FALSE, taken from ensureVisible.
    return ensureVisible(m.w, static_cast<int>(m.wp), m.lp != 0) ? TRUE : FALSE;
}

// lParam: vertical pixels, rounded to whole rows.
LRESULT onScroll(const Message& m)
{
    int dy = static_cast<int>(m.lp), row = layoutOf(m.w).row;
    // The distance rounds to the nearest whole row. For example, with 20-pixel rows, dy 30 gives
    // (30+10)/20 = 2 rows and dy -9 gives 0.
    int rows = (std::abs(dy) + row / 2) / row;
    scrollRows(m.w, dy < 0 ? -rows : rows);
    return TRUE;
}

LRESULT onGetTopIndex(const Message& m) { return layoutOf(m.w).top; }
LRESULT onGetCountPerPage(const Message& m) { return layoutOf(m.w).perPage; }

// wParam: the item; lParam: RECT* whose left says which part (LVIR_BOUNDS, LVIR_LABEL); in the
// control's coordinates, outside it for rows scrolled away.
LRESULT onGetItemRect(const Message& m)
{
    auto* r = reinterpret_cast<RECT*>(m.lp);
    int i = static_cast<int>(m.wp);
    if (!r || !isItem(m, i) || (r->left != LVIR_BOUNDS && r->left != LVIR_LABEL)) return FALSE;
    Layout l = layoutOf(m.w);
    const ListState* s = stateOf(m);
    int left = l.inner.getX(), right = columnsRight(l, s);
    if (r->left == LVIR_LABEL) {
        size_t p = static_cast<size_t>(std::find(s->order.begin(), s->order.end(), 0) - s->order.begin());
        left = columnX(l, s, p);
        right = p < s->order.size() ? left + s->columns[0].cx : left;
    }
    *r = RECT{left, l.rowY(i), right, l.rowY(i) + l.row};
    return TRUE;
}

// wParam: LOWORD the request, HIWORD the thumb position (in rows).
LRESULT onVScroll(const Message& m)
{
    // The layout is read once, before any scrolling, so paging uses the page size as it was.
    Layout l = layoutOf(m.w);
    switch (LOWORD(m.wp)) {
    case SB_LINEUP: scrollRows(m.w, -1); break;
    case SB_LINEDOWN: scrollRows(m.w, 1); break;
    case SB_PAGEUP: scrollRows(m.w, -l.page()); break;
    case SB_PAGEDOWN: scrollRows(m.w, l.page()); break;
    case SB_THUMBPOSITION:
    // The thumb position is the top row, taken from the high word.
    case SB_THUMBTRACK: setTop(m.w, HIWORD(m.wp)); break;
    case SB_TOP: setTop(m.w, 0); break;
    case SB_BOTTOM: setTop(m.w, l.maxTop); break;
    default: break;
    }
    return 0;
}

LRESULT onMouseWheel(const Message& m)
{
    ListState* s = stateOf(m);
    // Partial wheel deltas add up until they make whole notches, and the remainder is kept. For
    // example, 60 then 60 makes one notch with 0 left.
    s->wheelRest += GET_WHEEL_DELTA_WPARAM(m.wp);
    int notches = s->wheelRest / WHEEL_DELTA;
    s->wheelRest -= notches * WHEEL_DELTA;
    // A positive delta scrolls toward the first row by kWheelRows rows per notch.
    if (notches) scrollRows(m.w, -notches * kWheelRows);
    return 0;
}

// Up, Down, Home, End, Page Up and Page Down move the focus and the selection, which is then
// scrolled into view; Space selects the focused item. Paging goes to the last (first) row shown,
// and from there on by a page less one row.
LRESULT onKeyDown(const Message& m)
{
    int n = countOf(m);
    // An empty list ignores every key.
    if (n == 0) return 0;
    Layout l = layoutOf(m.w);
    int cur = focusedItem(m.w);
    int page = l.page(), step = std::max(1, page - 1);
    // This is the last row on the current page, clamped to the last item.
    int last = std::min(l.top + page - 1, n - 1);
    int to;
    switch (m.wp) {
    case VK_DOWN: to = cur < 0 ? 0 : std::min(cur + 1, n - 1); break;
    case VK_UP: to = cur < 0 ? 0 : std::max(cur - 1, 0); break;
    case VK_HOME: to = 0; break;
    case VK_END: to = n - 1; break;
    // Page Down first goes to the page's last row, then by a page less one row. For example, with
    // top 10 and page 5, last is 14: from 12 it goes to 14, and from 14 to 18.
    case VK_NEXT: to = cur < last ? last : std::min(cur + step, n - 1); break;
    // Page Up goes to the top row unless already there (or nothing has the focus); from the top
    // row it moves up by a page less one row.
    case VK_PRIOR: to = cur < 0 || cur > l.top ? l.top : std::max(cur - step, 0); break;
    case VK_SPACE:
        if (cur < 0) return 0;
        to = cur;
        break;
    default: return 0;
    }
    HWND h = m.h;
    setItemState(h, to, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED, true);
    // The window is looked up again because changing the state notifies the parent, which may
    // destroy the list.
    if (Wnd* w = find(h)) ensureVisible(w, to, false);
    return 0;
}

// The user clicked row wParam, or below the rows (-1): that row alone becomes selected and
// focused, or nothing stays selected; then NM_CLICK.
LRESULT onSelect(const Message& m)
{
    int i = static_cast<int>(m.wp);
    HWND h = m.h;
    bool onItem = isItem(m, i);
    if (onItem) {
        setItemState(h, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED, true);
        if (Wnd* w = find(h)) ensureVisible(w, i, false);
    } else {
        // Clicking below the rows clears the selection one item at a time, looking the window up
        // again on each pass. If applyState returns false, the handler ends without NM_CLICK.
        for (int k = 0;; ++k) {
            Wnd* w = find(h);
            if (!w) return 0;
            if (k >= countOf(w)) break;
            if (!applyState(h, k, 0, LVIS_SELECTED)) return 0;
        }
    }
    Wnd* w = find(h);
    if (!w) return 0;
    // Only iItem is filled in here; sendNotify supplies the handle, id and code.
    NMITEMACTIVATE nm{};
    nm.iItem = onItem ? i : -1;
    sendNotify(w, nm.hdr, NM_CLICK);
    return 0;
}

LRESULT onDoubleClick(const Message& m)
{
    NMITEMACTIVATE nm{};
    // A double-click below the rows reports item -1.
    nm.iItem = isItem(m, static_cast<int>(m.wp)) ? static_cast<int>(m.wp) : -1;
    sendNotify(m.w, nm.hdr, NM_DBLCLK);
    return 0;
}

}  // namespace

LRESULT CALLBACK listViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    Wnd* w = find(h);
    // Messages for an unknown handle are answered with 0.
    if (!w) return 0;
    const Message m{h, w, msg, wp, lp};
    // Until WM_CREATE has made the state, every message goes to default processing.
    if (msg != WM_CREATE && !w->control) return defaultProc(m);
    switch (msg) {
    case WM_CREATE: return onCreate(m);
    case LVM_GETITEMCOUNT: return onGetItemCount(m);
    case LVM_INSERTCOLUMNA: return onInsertColumn(m);
    case LVM_DELETECOLUMN: return onDeleteColumn(m);
    case LVM_GETCOLUMNWIDTH: return onGetColumnWidth(m);
    case LVM_SETCOLUMNWIDTH: return onSetColumnWidth(m);
    case LVM_GETCOLUMNA: return onGetColumn(m);
    case LVM_SETCOLUMNA: return onSetColumn(m);
    case LVM_GETCOLUMNORDERARRAY: return onGetColumnOrder(m);
    case LVM_SETCOLUMNORDERARRAY: return onSetColumnOrder(m);
    case LVM_SETEXTENDEDLISTVIEWSTYLE: return onSetExtendedStyle(m);
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return onGetExtendedStyle(m);
    case LVM_INSERTITEMA: return onInsertItem(m);
    case LVM_SETITEMA: return onSetItem(m);
    case LVM_SETITEMTEXTA: return onSetItemText(m);
    case LVM_GETITEMA: return onGetItem(m);
    case LVM_GETITEMTEXTA: return onGetItemText(m);
    case LVM_SETITEMSTATE: return onSetItemState(m);
    case LVM_GETITEMSTATE: return onGetItemState(m);
    case LVM_GETNEXTITEM: return onGetNextItem(m);
    case LVM_GETSELECTEDCOUNT: return onGetSelectedCount(m);
    case LVM_DELETEITEM: return onDeleteItem(m);
    case LVM_DELETEALLITEMS: return onDeleteAllItems(m);
    case LVM_ENSUREVISIBLE: return onEnsureVisible(m);
    case LVM_SCROLL: return onScroll(m);
    case LVM_GETTOPINDEX: return onGetTopIndex(m);
    case LVM_GETCOUNTPERPAGE: return onGetCountPerPage(m);
    case LVM_GETITEMRECT: return onGetItemRect(m);
    case WM_VSCROLL: return onVScroll(m);
    case WM_MOUSEWHEEL: return onMouseWheel(m);
    case WM_KEYDOWN: return onKeyDown(m);
    case KST_WM_SELECT: return onSelect(m);
    case KST_WM_DBLCLK: return onDoubleClick(m);
    case kMsgMoveColumn: return onMoveColumn(m);
    case WM_SETFONT: return setControlFont(m);
    case WM_GETFONT: return getControlFont(m);
    case WM_ENABLE: return enableControl(m);
    // The list asks for the arrow keys, so a dialog leaves them to its WM_KEYDOWN handling.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    default: return defaultProc(m);
    }
}

}  // namespace kst::user
