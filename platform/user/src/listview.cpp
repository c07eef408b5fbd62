// List views: the report view (columns, items with sub-item texts, selection and focus state)
// drawn by a JUCE component, with the LVN_ and NM_ notifications to the parent.
#include "internal.h"

#include <algorithm>
#include <cstdio>

namespace kstuser {
namespace {

const juce::Colour kGrid(0xFFC0C0C0);

struct LvColumn {
    int fmt = LVCFMT_LEFT;
    int cx = 50;
    std::string text;
};
struct LvItem {
    std::vector<std::string> texts;
    LPARAM data = 0;
    UINT state = 0;
};
struct ListState : ControlState {
    std::vector<LvColumn> columns;
    std::vector<LvItem> items;
    DWORD exStyle = 0;
};

class ListComp : public juce::Component {
public:
    explicit ListComp(HWND h) : hwnd(h) { setWantsKeyboardFocus(true); }
    HWND hwnd;

    int rowHeight() const { return juce::roundToInt(fontOf(find(hwnd)).getHeight()) + 4; }
    int headerHeight() const
    {
        Wnd* w = find(hwnd);
        return w && (w->style & LVS_NOCOLUMNHEADER) ? 0 : rowHeight() + 2;
    }
    int rowAt(int y) const
    {
        Wnd* w = find(hwnd);
        if (!w) return -1;
        auto* s = controlState<ListState>(w);
        int r = (y - headerHeight() - 1) / rowHeight();
        return (y > headerHeight() && r >= 0 && r < static_cast<int>(s->items.size())) ? r : -1;
    }

    void paint(juce::Graphics& g) override
    {
        Wnd* w = find(hwnd);
        if (!w) return;
        auto* s = controlState<ListState>(w);
        g.fillAll(juce::Colours::white);
        juce::Font f = fontOf(w);
        g.setFont(f);
        int hh = headerHeight(), rh = rowHeight();
        int x = 1;
        if (hh) {
            g.setColour(kFace);
            g.fillRect(1, 1, getWidth() - 2, hh);
            for (auto& c : s->columns) {
                g.setColour(juce::Colours::black);
                g.drawText(toJuce(c.text), x + 4, 1, c.cx - 8, hh, juce::Justification::centredLeft, true);
                g.setColour(kShadow);
                g.fillRect(x + c.cx - 1, 1, 1, hh);
                x += c.cx;
            }
        }
        for (size_t i = 0; i < s->items.size(); ++i) {
            int y = 1 + hh + static_cast<int>(i) * rh;
            const LvItem& it = s->items[i];
            bool sel = (it.state & LVIS_SELECTED) && (hasKeyboardFocus(true) || (w->style & LVS_SHOWSELALWAYS));
            int rowRight = (s->exStyle & LVS_EX_FULLROWSELECT) ? getWidth() - 1
                                                                : 1 + (s->columns.empty() ? 100 : s->columns[0].cx);
            if (sel) {
                g.setColour(hasKeyboardFocus(true) ? kHighlight : kFace);
                g.fillRect(1, y, rowRight - 1, rh);
            }
            x = 1;
            for (size_t c = 0; c < s->columns.size(); ++c) {
                bool onSel = sel && (c == 0 || (s->exStyle & LVS_EX_FULLROWSELECT));
                g.setColour(onSel && hasKeyboardFocus(true) ? juce::Colours::white : juce::Colours::black);
                std::string t = c < it.texts.size() ? it.texts[c] : std::string();
                auto just = s->columns[c].fmt == LVCFMT_RIGHT ? juce::Justification::centredRight
                            : s->columns[c].fmt == LVCFMT_CENTER ? juce::Justification::centred
                                                                 : juce::Justification::centredLeft;
                g.drawText(toJuce(t), x + 4, y, s->columns[c].cx - 8, rh, just, true);
                x += s->columns[c].cx;
            }
            if (s->exStyle & LVS_EX_GRIDLINES) {
                g.setColour(kGrid);
                g.fillRect(1, y + rh - 1, getWidth() - 2, 1);
            }
        }
        if (s->exStyle & LVS_EX_GRIDLINES) {
            g.setColour(kGrid);
            x = 1;
            for (auto& c : s->columns) {
                x += c.cx;
                g.fillRect(x - 1, 1 + hh, 1, getHeight() - hh - 2);
            }
        }
        if (w->style & WS_BORDER) {
            g.setColour(kShadow);
            g.drawRect(getLocalBounds(), 1);
        }
    }
    void mouseDown(const juce::MouseEvent& e) override
    {
        grabKeyboardFocus();
        int r = rowAt(e.y);
        if (r >= 0) postInternal(hwnd, KST_WM_SELECT, static_cast<WPARAM>(r));
    }
    void mouseDoubleClick(const juce::MouseEvent& e) override
    {
        postInternal(hwnd, KST_WM_DBLCLK, static_cast<WPARAM>(rowAt(e.y)));
    }
    void focusGained(FocusChangeType) override
    {
        noteFocus(hwnd);
        repaint();
    }
    void focusLost(FocusChangeType) override { repaint(); }
};

void sendListNotify(Wnd* w, UINT code, int item, UINT newState, UINT oldState, UINT changed, LPARAM data)
{
    NMLISTVIEW nm{};
    nm.iItem = item;
    nm.uNewState = newState;
    nm.uOldState = oldState;
    nm.uChanged = changed;
    nm.lParam = data;
    sendNotify(w, nm.hdr, code);
}

// Changes one item's state bits and reports the change; a single-selection list first clears
// the other selected items, and only one item holds the focus.
void setItemState(HWND h, int i, UINT state, UINT mask)
{
    Wnd* w = find(h);
    if (!w) return;
    auto* s = controlState<ListState>(w);
    if (i < 0 || i >= static_cast<int>(s->items.size())) return;
    UINT exclusive = 0;
    if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && (w->style & LVS_SINGLESEL)) exclusive |= LVIS_SELECTED;
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED)) exclusive |= LVIS_FOCUSED;
    if (exclusive) {
        for (int k = 0; k < static_cast<int>(s->items.size()); ++k) {
            if (k == i || !(s->items[static_cast<size_t>(k)].state & exclusive)) continue;
            UINT old = s->items[static_cast<size_t>(k)].state;
            s->items[static_cast<size_t>(k)].state = old & ~exclusive;
            sendListNotify(w, LVN_ITEMCHANGED, k, old & ~exclusive, old, LVIF_STATE, s->items[static_cast<size_t>(k)].data);
            w = find(h);
            if (!w) return;
            s = controlState<ListState>(w);
            if (i >= static_cast<int>(s->items.size())) return;
        }
    }
    UINT old = s->items[static_cast<size_t>(i)].state;
    UINT now = (old & ~mask) | (state & mask);
    if (now != old) {
        s->items[static_cast<size_t>(i)].state = now;
        if (w->comp) w->comp->repaint();
        sendListNotify(w, LVN_ITEMCHANGED, i, now, old, LVIF_STATE, s->items[static_cast<size_t>(i)].data);
    }
}

ListState* stateOf(const Message& m) { return controlState<ListState>(m.w); }
LVITEMA* itemArg(const Message& m) { return reinterpret_cast<LVITEMA*>(m.lp); }
LVCOLUMNA* columnArg(const Message& m) { return reinterpret_cast<LVCOLUMNA*>(m.lp); }
int countOf(const Message& m)
{
    const ListState* s = stateOf(m);
    return s ? static_cast<int>(s->items.size()) : 0;
}
bool isItem(const Message& m, int i) { return i >= 0 && i < countOf(m); }
bool isColumn(const Message& m, WPARAM c) { return static_cast<size_t>(c) < stateOf(m)->columns.size(); }

std::string subItemText(const LvItem& it, int sub)
{
    return static_cast<size_t>(sub) < it.texts.size() ? it.texts[static_cast<size_t>(sub)] : "";
}

void setSubItemText(LvItem& it, const LVITEMA& item)
{
    if (item.iSubItem < 0) return;
    if (it.texts.size() <= static_cast<size_t>(item.iSubItem)) it.texts.resize(static_cast<size_t>(item.iSubItem) + 1);
    it.texts[static_cast<size_t>(item.iSubItem)] = item.pszText ? item.pszText : "";
}

void copyText(LPSTR out, int max, const std::string& text) { std::snprintf(out, static_cast<size_t>(max), "%s", text.c_str()); }

LRESULT onCreate(const Message& m)
{
    m.w->control = std::make_unique<ListState>();
    m.w->comp = std::make_unique<ListComp>(m.h);
    return 0;
}

LRESULT onGetItemCount(const Message& m) { return countOf(m); }

// At column wParam, or at the end when that is past it.
LRESULT onInsertColumn(const Message& m)
{
    const LVCOLUMNA* col = columnArg(m);
    if (!col) return -1;
    ListState* s = stateOf(m);
    LvColumn c;
    if (col->mask & LVCF_FMT) c.fmt = col->fmt;
    if (col->mask & LVCF_WIDTH) c.cx = col->cx;
    if ((col->mask & LVCF_TEXT) && col->pszText) c.text = col->pszText;
    int pos = std::min(static_cast<int>(m.wp), static_cast<int>(s->columns.size()));
    if (pos < 0) pos = static_cast<int>(s->columns.size());
    s->columns.insert(s->columns.begin() + pos, c);
    repaintWindow(m.w);
    return pos;
}

LRESULT onDeleteColumn(const Message& m)
{
    if (!isColumn(m, m.wp)) return FALSE;
    stateOf(m)->columns.erase(stateOf(m)->columns.begin() + static_cast<long>(m.wp));
    repaintWindow(m.w);
    return TRUE;
}

LRESULT onGetColumnWidth(const Message& m) { return isColumn(m, m.wp) ? stateOf(m)->columns[m.wp].cx : 0; }

LRESULT onSetColumnWidth(const Message& m)
{
    if (!isColumn(m, m.wp)) return FALSE;
    stateOf(m)->columns[m.wp].cx = static_cast<int>(static_cast<short>(LOWORD(m.lp)));
    repaintWindow(m.w);
    return TRUE;
}

LRESULT onGetColumn(const Message& m)
{
    LVCOLUMNA* col = columnArg(m);
    if (!col || !isColumn(m, m.wp)) return FALSE;
    const LvColumn& c = stateOf(m)->columns[m.wp];
    if (col->mask & LVCF_FMT) col->fmt = c.fmt;
    if (col->mask & LVCF_WIDTH) col->cx = c.cx;
    if ((col->mask & LVCF_TEXT) && col->pszText && col->cchTextMax > 0) copyText(col->pszText, col->cchTextMax, c.text);
    return TRUE;
}

// wParam: the styles to change (0 for all); lParam: their new values.
LRESULT onSetExtendedStyle(const Message& m)
{
    ListState* s = stateOf(m);
    DWORD prev = s->exStyle;
    DWORD mask = m.wp ? static_cast<DWORD>(m.wp) : 0xFFFFFFFFu;
    s->exStyle = (s->exStyle & ~mask) | (static_cast<DWORD>(m.lp) & mask);
    repaintWindow(m.w);
    return static_cast<LRESULT>(prev);
}

LRESULT onGetExtendedStyle(const Message& m) { return static_cast<LRESULT>(stateOf(m)->exStyle); }

LRESULT onInsertItem(const Message& m)
{
    const LVITEMA* item = itemArg(m);
    if (!item) return -1;
    ListState* s = stateOf(m);
    LvItem it;
    it.texts.resize(std::max<size_t>(1, s->columns.size()));
    if ((item->mask & LVIF_TEXT) && item->pszText) it.texts[0] = item->pszText;
    if (item->mask & LVIF_PARAM) it.data = item->lParam;
    int pos = std::clamp(item->iItem, 0, countOf(m));
    s->items.insert(s->items.begin() + pos, it);
    repaintWindow(m.w);
    if ((item->mask & LVIF_STATE) && (item->state & item->stateMask)) setItemState(m.h, pos, item->state, item->stateMask);
    return pos;
}

LRESULT onSetItem(const Message& m)
{
    const LVITEMA* item = itemArg(m);
    if (!item || !isItem(m, item->iItem)) return FALSE;
    LvItem& it = stateOf(m)->items[static_cast<size_t>(item->iItem)];
    if (item->mask & LVIF_TEXT) setSubItemText(it, *item);
    if ((item->mask & LVIF_PARAM) && item->iSubItem == 0) it.data = item->lParam;
    repaintWindow(m.w);
    if (item->mask & LVIF_STATE) setItemState(m.h, item->iItem, item->state, item->stateMask);
    return TRUE;
}

// wParam: the item; lParam: the sub-item and its text.
LRESULT onSetItemText(const Message& m)
{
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
    return static_cast<LRESULT>(std::min<size_t>(t.size(), static_cast<size_t>(item->cchTextMax - 1)));
}

// wParam: the item, or -1 for every item.
LRESULT onSetItemState(const Message& m)
{
    const LVITEMA* item = itemArg(m);
    if (!item) return FALSE;
    int i = static_cast<int>(m.wp);
    if (i == -1) {
        int n = countOf(m);
        for (int k = 0; k < n; ++k) setItemState(m.h, k, item->state, item->stateMask);
        return TRUE;
    }
    if (!isItem(m, i)) return FALSE;
    setItemState(m.h, i, item->state, item->stateMask);
    return TRUE;
}

LRESULT onGetItemState(const Message& m)
{
    if (!isItem(m, static_cast<int>(m.wp))) return 0;
    return static_cast<LRESULT>(stateOf(m)->items[m.wp].state & static_cast<UINT>(m.lp));
}

// The first item after wParam with every state that LVNI_SELECTED and LVNI_FOCUSED ask for.
LRESULT onGetNextItem(const Message& m)
{
    UINT flags = static_cast<UINT>(LOWORD(m.lp));
    int n = countOf(m);
    for (int i = static_cast<int>(m.wp) + 1; i < n; ++i) {
        if (i < 0) continue;
        UINT st = stateOf(m)->items[static_cast<size_t>(i)].state;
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
    sendListNotify(m.w, LVN_DELETEITEM, i, 0, 0, 0, stateOf(m)->items[static_cast<size_t>(i)].data);
    Wnd* w = find(m.h);
    if (!w) return TRUE;
    auto* s = controlState<ListState>(w);
    if (i < static_cast<int>(s->items.size())) s->items.erase(s->items.begin() + i);
    repaintWindow(w);
    return TRUE;
}

LRESULT onDeleteAllItems(const Message& m)
{
    sendListNotify(m.w, LVN_DELETEALLITEMS, -1, 0, 0, 0, 0);
    Wnd* w = find(m.h);
    if (!w) return TRUE;
    controlState<ListState>(w)->items.clear();
    repaintWindow(w);
    return TRUE;
}

// The user chose item wParam: it becomes the selected and focused one.
LRESULT onSelect(const Message& m)
{
    int i = static_cast<int>(m.wp);
    if (isItem(m, i)) setItemState(m.h, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    return 0;
}

LRESULT onDoubleClick(const Message& m)
{
    NMITEMACTIVATE nm{};
    nm.iItem = static_cast<int>(m.wp);
    sendNotify(m.w, nm.hdr, NM_DBLCLK);
    return 0;
}

}  // namespace

LRESULT CALLBACK listViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    Wnd* w = find(h);
    if (!w) return 0;
    const Message m{h, w, msg, wp, lp};
    switch (msg) {
    case WM_CREATE: return onCreate(m);
    case LVM_GETITEMCOUNT: return onGetItemCount(m);
    case LVM_INSERTCOLUMNA: return onInsertColumn(m);
    case LVM_DELETECOLUMN: return onDeleteColumn(m);
    case LVM_GETCOLUMNWIDTH: return onGetColumnWidth(m);
    case LVM_SETCOLUMNWIDTH: return onSetColumnWidth(m);
    case LVM_GETCOLUMNA: return onGetColumn(m);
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
    case LVM_ENSUREVISIBLE: return TRUE;  // the list does not scroll
    case KST_WM_SELECT: return onSelect(m);
    case KST_WM_DBLCLK: return onDoubleClick(m);
    case WM_SETFONT: return setControlFont(m);
    case WM_GETFONT: return getControlFont(m);
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    default: return defaultProc(m);
    }
}

}  // namespace kstuser
