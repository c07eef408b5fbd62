// The list view's state and layout, and the state changes that notify the parent.
#include "listview.h"

#include <algorithm>

namespace kst::user::listview {

ListState* stateOf(Wnd* w) { return controlState<ListState>(w); }
int countOf(Wnd* w) { return static_cast<int>(stateOf(w)->items.size()); }
bool isItem(Wnd* w, int i) { return i >= 0 && i < countOf(w); }

Layout layoutOf(Wnd* w)
{
    Layout l;
    const ListState* s = stateOf(w);
    int border = (w->style & WS_BORDER) ? 1 : 0;
    l.inner = juce::Rectangle<int>(0, 0, std::max(0, static_cast<int>(w->rect.right - w->rect.left)),
                                   std::max(0, static_cast<int>(w->rect.bottom - w->rect.top)))
                  .reduced(border);
    l.row = std::max(1, juce::roundToInt(fontOf(w).getHeight()) + 4);
    l.header = (w->style & LVS_NOCOLUMNHEADER) ? 0 : l.row + 2;
    l.perPage = std::max(0, l.inner.getHeight() - l.header) / l.row;
    l.count = static_cast<int>(s->items.size());
    l.bar = l.count > l.perPage && l.inner.getWidth() > kScrollBarWidth;
    l.rowsRight = l.inner.getRight() - (l.bar ? kScrollBarWidth : 0);
    l.maxTop = std::max(0, l.count - l.page());
    l.top = std::clamp(s->top, 0, l.maxTop);
    return l;
}

// Left edge of the column at display position p.
int columnX(const Layout& l, const ListState* s, size_t p)
{
    int x = l.inner.getX();
    for (size_t q = 0; q < p && q < s->order.size(); ++q) x += s->columns[static_cast<size_t>(s->order[q])].cx;
    return x;
}
int columnsRight(const Layout& l, const ListState* s) { return columnX(l, s, s->order.size()); }

// The first row shown becomes t, kept within range.
void setTop(Wnd* w, int t)
{
    Layout l = layoutOf(w);
    int now = std::clamp(t, 0, l.maxTop);
    if (now != stateOf(w)->top) {
        stateOf(w)->top = now;
        repaintWindow(w);
    }
}
void scrollRows(Wnd* w, int rows) { setTop(w, layoutOf(w).top + rows); }

// Scrolls as little as it takes to show row i whole, or, if partialOK, at least a part of it.
bool ensureVisible(Wnd* w, int i, bool partialOK)
{
    if (!isItem(w, i)) return false;
    Layout l = layoutOf(w);
    if (i < l.top) {
        setTop(w, i);
    } else if (i >= l.top + l.page()) {
        bool partShown = i == l.top + l.perPage && l.perPage * l.row < l.rowsArea().getHeight();
        if (!(partialOK && partShown)) setTop(w, i - l.page() + 1);
    } else if (l.top != stateOf(w)->top) {
        setTop(w, l.top);
    }
    return true;
}

LRESULT sendListNotify(Wnd* w, UINT code, int item, UINT newState, UINT oldState, UINT changed, LPARAM data)
{
    NMLISTVIEW nm{};
    nm.iItem = item;
    nm.uNewState = newState;
    nm.uOldState = oldState;
    nm.uChanged = changed;
    nm.lParam = data;
    return sendNotify(w, nm.hdr, code);
}

// Item i's bits of mask become those of state; a change is reported. The parent may change or
// destroy the list meanwhile: false once the list is gone.
bool applyState(HWND h, int i, UINT state, UINT mask)
{
    Wnd* w = find(h);
    if (!w) return false;
    if (!isItem(w, i)) return true;
    LvItem& it = stateOf(w)->items[static_cast<size_t>(i)];
    UINT old = it.state, now = (old & ~mask) | (state & mask);
    if (now == old) return true;
    it.state = now;
    repaintWindow(w);
    sendListNotify(w, LVN_ITEMCHANGED, i, now, old, LVIF_STATE, it.data);
    return find(h) != nullptr;
}

// Item i takes the state. Only one item holds the focus; an item selected in a single-selection
// list, or chosen by the user (alone), takes the selection from every other item first. Each
// item that changes is reported, the ones losing state before the one gaining it.
void setItemState(HWND h, int i, UINT state, UINT mask, bool alone)
{
    Wnd* w = find(h);
    if (!w || !isItem(w, i)) return;
    UINT exclusive = 0;
    if ((mask & state & LVIS_SELECTED) && ((w->style & LVS_SINGLESEL) || alone)) exclusive |= LVIS_SELECTED;
    if (mask & state & LVIS_FOCUSED) exclusive |= LVIS_FOCUSED;
    for (int k = 0; exclusive; ++k) {
        if (!(w = find(h))) return;
        if (k >= countOf(w)) break;
        if (k != i && (stateOf(w)->items[static_cast<size_t>(k)].state & exclusive) && !applyState(h, k, 0, exclusive))
            return;
    }
    applyState(h, i, state, mask);
}

int focusedItem(Wnd* w)
{
    const ListState* s = stateOf(w);
    for (size_t i = 0; i < s->items.size(); ++i)
        if (s->items[i].state & LVIS_FOCUSED) return static_cast<int>(i);
    return -1;
}

}  // namespace kst::user::listview
