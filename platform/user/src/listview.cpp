// List views: the report view (columns in a display order, items with sub-item texts, selection
// and focus, rows that scroll) drawn by a JUCE component, with the LVN_ and NM_ notifications to
// the parent. The component posts what the user does to the control's window; the procedure
// keeps the state and notifies.
#include "internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kst::user {
namespace {

// The component's own input message: a header item dragged from display position wParam to
// display position lParam.
constexpr UINT kMsgMoveColumn = 0x03F0;

const juce::Colour kGrid(0xFFC0C0C0);
const juce::Colour kFocusOnHighlight(0xFFF5DB95);  // the dotted focus frame drawn over the highlight
constexpr int kScrollBarWidth = 16;
constexpr int kWheelRows = 3;      // rows per wheel notch
constexpr int kDividerSlop = 3;    // pixels either side of a header divider that resize its column
constexpr int kDragThreshold = 4;  // pixels a header item moves before it is being dragged
constexpr int kRepeatDelayMs = 300, kRepeatMs = 50;

struct LvColumn {
    int fmt = LVCFMT_LEFT;
    int cx = 50;
    int subItem = 0;
    std::string text;
};
struct LvItem {
    std::vector<std::string> texts;
    LPARAM data = 0;
    UINT state = 0;
};
struct ListState : ControlState {
    std::vector<LvColumn> columns;
    std::vector<int> order;  // column indices from left to right
    std::vector<LvItem> items;
    DWORD exStyle = 0;
    int top = 0;        // the first row shown
    int wheelRest = 0;  // wheel distance not yet worth a notch
};

ListState* stateOf(Wnd* w) { return controlState<ListState>(w); }
int countOf(Wnd* w) { return static_cast<int>(stateOf(w)->items.size()); }
bool isItem(Wnd* w, int i) { return i >= 0 && i < countOf(w); }

// Where the parts of the control sit, in its own pixels.
struct Layout {
    juce::Rectangle<int> inner;  // inside the border
    int header = 0;              // header height, 0 without a header
    int row = 1;
    int perPage = 0;    // rows that fit whole
    bool bar = false;   // the vertical scroll bar is shown
    int rowsRight = 0;  // right edge of the header and the rows
    int top = 0;        // the first row shown, within range
    int maxTop = 0;
    int count = 0;

    juce::Rectangle<int> headerArea() const { return {inner.getX(), inner.getY(), rowsRight - inner.getX(), header}; }
    juce::Rectangle<int> rowsArea() const
    {
        return {inner.getX(), inner.getY() + header, rowsRight - inner.getX(), std::max(0, inner.getHeight() - header)};
    }
    int rowY(int i) const { return rowsArea().getY() + (i - top) * row; }
    int page() const { return std::max(1, perPage); }

    juce::Rectangle<int> barArea() const
    {
        return bar ? juce::Rectangle<int>(rowsRight, inner.getY(), kScrollBarWidth, inner.getHeight())
                   : juce::Rectangle<int>();
    }
    int arrow() const { return std::min(kScrollBarWidth, barArea().getHeight() / 2); }
    juce::Rectangle<int> upArrow() const { return barArea().withHeight(arrow()); }
    juce::Rectangle<int> downArrow() const { return barArea().withTop(barArea().getBottom() - arrow()); }
    juce::Rectangle<int> track() const { return barArea().withTrimmedTop(arrow()).withTrimmedBottom(arrow()); }
    int thumbLength() const
    {
        int t = track().getHeight();
        return count > 0 ? std::min(t, std::max(8, t * page() / count)) : t;
    }
    juce::Rectangle<int> thumb() const
    {
        auto t = track();
        if (maxTop <= 0 || t.getHeight() < 8) return {};
        int len = thumbLength();
        return t.withY(t.getY() + (t.getHeight() - len) * top / maxTop).withHeight(len);
    }
};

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
void setItemState(HWND h, int i, UINT state, UINT mask, bool alone = false)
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

// ---- the component ------------------------------------------------------------------------------

void drawRaised(juce::Graphics& g, juce::Rectangle<int> r)
{
    g.setColour(kFace);
    g.fillRect(r);
    if (r.getWidth() < 2 || r.getHeight() < 2) return;
    g.setColour(juce::Colours::white);
    g.fillRect(r.getX(), r.getY(), r.getWidth() - 1, 1);
    g.fillRect(r.getX(), r.getY(), 1, r.getHeight() - 1);
    g.setColour(kShadow);
    g.fillRect(r.getRight() - 2, r.getY() + 1, 1, r.getHeight() - 2);
    g.fillRect(r.getX() + 1, r.getBottom() - 2, r.getWidth() - 2, 1);
    g.setColour(kDark);
    g.fillRect(r.getRight() - 1, r.getY(), 1, r.getHeight());
    g.fillRect(r.getX(), r.getBottom() - 1, r.getWidth(), 1);
}

void drawPressed(juce::Graphics& g, juce::Rectangle<int> r)
{
    g.setColour(kFace);
    g.fillRect(r);
    g.setColour(kShadow);
    g.drawRect(r, 1);
}

void drawDotted(juce::Graphics& g, juce::Rectangle<int> r)
{
    for (int x = r.getX(); x < r.getRight(); x += 2) {
        g.fillRect(x, r.getY(), 1, 1);
        g.fillRect(x, r.getBottom() - 1, 1, 1);
    }
    for (int y = r.getY(); y < r.getBottom(); y += 2) {
        g.fillRect(r.getX(), y, 1, 1);
        g.fillRect(r.getRight() - 1, y, 1, 1);
    }
}

void drawArrow(juce::Graphics& g, juce::Rectangle<int> r, bool up, bool pressed)
{
    auto c = r.getCentre().toFloat().translated(pressed ? 1.0f : 0.0f, pressed ? 1.0f : 0.0f);
    juce::Path p;
    float dy = up ? -2.0f : 2.0f;
    p.addTriangle(c.x - 4.0f, c.y - dy, c.x + 4.0f, c.y - dy, c.x, c.y + dy);
    g.setColour(juce::Colours::black);
    g.fillPath(p);
}

juce::Justification justificationOf(int fmt)
{
    return fmt == LVCFMT_RIGHT    ? juce::Justification::centredRight
           : fmt == LVCFMT_CENTER ? juce::Justification::centred
                                  : juce::Justification::centredLeft;
}

class ListComp : public juce::Component, private juce::Timer {
public:
    explicit ListComp(HWND h) : hwnd(h) { setWantsKeyboardFocus(true); }
    HWND hwnd;

    void paint(juce::Graphics& g) override
    {
        Wnd* w = find(hwnd);
        if (!w) return;
        const ListState* s = stateOf(w);
        Layout l = layoutOf(w);
        g.fillAll(juce::Colours::white);
        g.setFont(fontOf(w));
        paintRows(g, w, s, l);
        if (l.header) paintHeader(g, w, s, l);
        if (l.bar) paintBar(g, l);
        if (w->style & WS_BORDER) {
            g.setColour(kShadow);
            g.drawRect(getLocalBounds(), 1);
        }
    }

    void mouseDown(const juce::MouseEvent& e) override
    {
        Wnd* w = find(hwnd);
        if (!w) return;
        Layout l = layoutOf(w);
        const ListState* s = stateOf(w);
        auto p = e.getPosition();
        if (l.barArea().contains(p)) {
            barDown(l, p);
        } else if (l.headerArea().contains(p)) {
            downX = p.x;
            resizing = dividerAt(l, s, p.x);
            if (resizing >= 0) {
                resizeFrom = s->columns[static_cast<size_t>(resizing)].cx;
            } else {
                pressed = headerItemAt(l, s, p.x);
            }
            repaint();
        } else if (l.rowsArea().contains(p)) {
            grabKeyboardFocus();
            postInternal(hwnd, KST_WM_SELECT, static_cast<WPARAM>(rowAt(l, p.y)));
        }
    }
    void mouseDrag(const juce::MouseEvent& e) override
    {
        Wnd* w = find(hwnd);
        if (!w) return;
        Layout l = layoutOf(w);
        const ListState* s = stateOf(w);
        int x = e.getPosition().x;
        if (thumbGrab >= 0) {
            auto t = l.track();
            int span = t.getHeight() - l.thumbLength();
            int pos =
                span > 0
                    ? juce::roundToInt(static_cast<double>(e.getPosition().y - thumbGrab - t.getY()) * l.maxTop / span)
                    : 0;
            pos = std::clamp(pos, 0, l.maxTop);
            if (pos != thumbPos) {
                thumbPos = pos;
                postInternal(hwnd, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, pos));
            }
        } else if (resizing >= 0) {
            int cx = std::max(0, resizeFrom + x - downX);
            if (static_cast<size_t>(resizing) < s->columns.size() && cx != s->columns[static_cast<size_t>(resizing)].cx)
                postInternal(hwnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(resizing), MAKELPARAM(cx, 0));
        } else if (pressed >= 0 && (s->exStyle & LVS_EX_HEADERDRAGDROP)) {
            if (dragging || std::abs(x - downX) > kDragThreshold) {
                dragging = true;
                dragX = x;
                repaint();
            }
        }
    }
    void mouseUp(const juce::MouseEvent&) override
    {
        stopTimer();
        Wnd* w = find(hwnd);
        if (w && dragging) {
            Layout l = layoutOf(w);
            int to = dropPosition(l, stateOf(w));
            if (to != pressed) postInternal(hwnd, kMsgMoveColumn, static_cast<WPARAM>(pressed), to);
        }
        pressed = resizing = thumbGrab = thumbPos = -1;
        barPart = 0;
        dragging = false;
        repaint();
    }
    void mouseMove(const juce::MouseEvent& e) override
    {
        Wnd* w = find(hwnd);
        if (!w) return;
        Layout l = layoutOf(w);
        auto p = e.getPosition();
        bool divider = l.headerArea().contains(p) && dividerAt(l, stateOf(w), p.x) >= 0;
        setMouseCursor(divider ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
    }
    void mouseDoubleClick(const juce::MouseEvent& e) override
    {
        Wnd* w = find(hwnd);
        if (!w) return;
        Layout l = layoutOf(w);
        if (l.rowsArea().contains(e.getPosition()))
            postInternal(hwnd, KST_WM_DBLCLK, static_cast<WPARAM>(rowAt(l, e.getPosition().y)));
    }
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) override
    {
        // A notch of the X wheel is 50/256 here, WHEEL_DELTA for the window.
        int delta = juce::roundToInt(wheel.deltaY * 256.0f / 50.0f * WHEEL_DELTA);
        if (delta) postInternal(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))));
    }
    bool keyPressed(const juce::KeyPress& k) override
    {
        int code = k.getKeyCode(), vk = 0;
        if (code == juce::KeyPress::upKey)
            vk = VK_UP;
        else if (code == juce::KeyPress::downKey)
            vk = VK_DOWN;
        else if (code == juce::KeyPress::homeKey)
            vk = VK_HOME;
        else if (code == juce::KeyPress::endKey)
            vk = VK_END;
        else if (code == juce::KeyPress::pageUpKey)
            vk = VK_PRIOR;
        else if (code == juce::KeyPress::pageDownKey)
            vk = VK_NEXT;
        if (!vk) return false;  // the dialog's keys go on to the window
        postKey(hwnd, vk);
        return true;
    }
    void focusGained(FocusChangeType) override
    {
        noteFocus(hwnd);
        repaint();
    }
    void focusLost(FocusChangeType) override { repaint(); }

private:
    int pressed = -1;  // header item held down (display position)
    bool dragging = false;
    int downX = 0, dragX = 0;
    int resizing = -1;  // column whose divider is being dragged
    int resizeFrom = 0;
    int barPart = 0;     // scroll-bar request repeated while held (SB_ code + 1), 0 for none
    int thumbGrab = -1;  // where in the thumb it was taken
    int thumbPos = -1;

    static int rowAt(const Layout& l, int y)
    {
        int r = l.top + (y - l.rowsArea().getY()) / l.row;
        return y >= l.rowsArea().getY() && r < l.count ? r : -1;
    }
    static int headerItemAt(const Layout& l, const ListState* s, int x)
    {
        for (size_t p = 0; p < s->order.size(); ++p)
            if (x >= columnX(l, s, p) && x < columnX(l, s, p + 1)) return static_cast<int>(p);
        return -1;
    }
    // The column whose right edge is at x; of columns sharing an edge, the rightmost, so that one
    // of zero width can be widened again.
    static int dividerAt(const Layout& l, const ListState* s, int x)
    {
        int found = -1;
        for (size_t p = 0; p < s->order.size(); ++p)
            if (std::abs(x - columnX(l, s, p + 1)) <= kDividerSlop) found = s->order[p];
        return found;
    }
    // Where the dragged item lands: before the first other item whose middle is right of the
    // pointer.
    int dropPosition(const Layout& l, const ListState* s) const
    {
        int slot = 0;
        for (size_t p = 0; p < s->order.size(); ++p) {
            int mid = columnX(l, s, p) + s->columns[static_cast<size_t>(s->order[p])].cx / 2;
            if (static_cast<int>(p) != pressed && mid < dragX) ++slot;
        }
        return slot;
    }

    void barDown(const Layout& l, juce::Point<int> p)
    {
        if (l.upArrow().contains(p))
            barPart = SB_LINEUP + 1;
        else if (l.downArrow().contains(p))
            barPart = SB_LINEDOWN + 1;
        else if (l.thumb().contains(p)) {
            thumbGrab = p.y - l.thumb().getY();
            thumbPos = l.top;
        } else if (!l.thumb().isEmpty())
            barPart = (p.y < l.thumb().getY() ? SB_PAGEUP : SB_PAGEDOWN) + 1;
        if (barPart) {
            barPoint = p;
            postInternal(hwnd, WM_VSCROLL, MAKEWPARAM(barPart - 1, 0));
            startTimer(kRepeatDelayMs);
        }
        repaint();
    }
    juce::Point<int> barPoint;

    void timerCallback() override
    {
        Wnd* w = find(hwnd);
        if (!w || !barPart) {
            stopTimer();
            return;
        }
        startTimer(kRepeatMs);
        Layout l = layoutOf(w);
        // Paging stops once the thumb has reached the pointer.
        auto t = l.thumb();
        if (barPart == SB_PAGEUP + 1 && (t.isEmpty() || barPoint.y >= t.getY())) return;
        if (barPart == SB_PAGEDOWN + 1 && (t.isEmpty() || barPoint.y < t.getBottom())) return;
        postInternal(hwnd, WM_VSCROLL, MAKEWPARAM(barPart - 1, 0));
    }

    void paintRows(juce::Graphics& g, Wnd* w, const ListState* s, const Layout& l)
    {
        juce::Graphics::ScopedSaveState keep(g);
        auto area = l.rowsArea();
        g.reduceClipRegion(area);
        bool focused = hasKeyboardFocus(true);
        bool full = (s->exStyle & LVS_EX_FULLROWSELECT) != 0;
        int right = std::min(columnsRight(l, s), area.getRight());
        juce::Colour text = isEnabled() ? juce::Colours::black : kShadow;
        for (int i = l.top; i < l.count && l.rowY(i) < area.getBottom(); ++i) {
            const LvItem& it = s->items[static_cast<size_t>(i)];
            int y = l.rowY(i);
            // The highlight covers the whole row or the first column's cell.
            juce::Rectangle<int> mark(area.getX(), y, right - area.getX(), l.row);
            if (!full) {
                auto at = std::find(s->order.begin(), s->order.end(), 0);
                size_t p = static_cast<size_t>(at - s->order.begin());
                mark = at == s->order.end() ? juce::Rectangle<int>()
                                            : juce::Rectangle<int>(columnX(l, s, p), y, s->columns[0].cx, l.row);
            }
            bool sel = (it.state & LVIS_SELECTED) && (focused || (w->style & LVS_SHOWSELALWAYS));
            if (sel) {
                g.setColour(focused ? kHighlight : kFace);
                g.fillRect(mark);
            }
            for (size_t p = 0; p < s->order.size(); ++p) {
                const LvColumn& c = s->columns[static_cast<size_t>(s->order[p])];
                int x = columnX(l, s, p);
                bool onMark = sel && (full || s->order[p] == 0);
                g.setColour(onMark && focused && isEnabled() ? juce::Colours::white : text);
                size_t sub = static_cast<size_t>(c.subItem);
                std::string t = sub < it.texts.size() ? it.texts[sub] : std::string();
                int pad = s->order[p] == 0 ? 4 : 6;
                g.drawText(toJuce(t), x + pad, y, c.cx - pad - 2, l.row, justificationOf(c.fmt), true);
            }
            if ((it.state & LVIS_FOCUSED) && focused && !mark.isEmpty()) {
                g.setColour(sel ? kFocusOnHighlight : juce::Colours::black);
                drawDotted(g, mark);
            }
        }
        if (s->exStyle & LVS_EX_GRIDLINES) {
            g.setColour(kGrid);
            for (int y = area.getY() + l.row - 1; y < area.getBottom(); y += l.row)
                g.fillRect(area.getX(), y, right - area.getX(), 1);
            for (size_t p = 1; p <= s->order.size(); ++p)
                g.fillRect(columnX(l, s, p) - 1, area.getY(), 1, area.getHeight());
        }
    }

    void paintHeader(juce::Graphics& g, Wnd* w, const ListState* s, const Layout& l)
    {
        juce::Graphics::ScopedSaveState keep(g);
        auto area = l.headerArea();
        g.reduceClipRegion(area);
        bool buttons = !(w->style & LVS_NOSORTHEADER);
        juce::Colour text = isEnabled() ? juce::Colours::black : kShadow;
        for (size_t p = 0; p < s->order.size(); ++p) {
            const LvColumn& c = s->columns[static_cast<size_t>(s->order[p])];
            juce::Rectangle<int> r(columnX(l, s, p), area.getY(), c.cx, area.getHeight());
            bool down = buttons && !dragging && pressed == static_cast<int>(p);
            down ? drawPressed(g, r) : drawRaised(g, r);
            g.setColour(text);
            g.drawText(toJuce(c.text), r.reduced(6, 0).translated(down ? 1 : 0, down ? 1 : 0), justificationOf(c.fmt),
                       true);
        }
        int end = columnsRight(l, s);
        if (end < area.getRight()) drawRaised(g, area.withLeft(end));
        if (dragging && pressed >= 0 && static_cast<size_t>(pressed) < s->order.size()) {
            // The dragged item follows the pointer; a bar marks where it would land.
            const LvColumn& c = s->columns[static_cast<size_t>(s->order[static_cast<size_t>(pressed)])];
            juce::Rectangle<int> r(columnX(l, s, static_cast<size_t>(pressed)) + dragX - downX, area.getY(), c.cx,
                                   area.getHeight());
            g.beginTransparencyLayer(0.6f);
            drawRaised(g, r);
            g.setColour(text);
            g.drawText(toJuce(c.text), r.reduced(6, 0), justificationOf(c.fmt), true);
            g.endTransparencyLayer();
            int to = dropPosition(l, s);
            // The landing slot among the other items, as a display position of the current order.
            size_t edge = static_cast<size_t>(to >= pressed ? to + 1 : to);
            g.setColour(kHighlight);
            g.fillRect(columnX(l, s, edge) - 1, area.getY(), 2, area.getHeight());
        }
    }

    void paintBar(juce::Graphics& g, const Layout& l)
    {
        // The track is dithered from white and the face colour.
        juce::Image dither(juce::Image::RGB, 2, 2, false);
        dither.setPixelAt(0, 0, juce::Colours::white);
        dither.setPixelAt(1, 1, juce::Colours::white);
        dither.setPixelAt(1, 0, kFace);
        dither.setPixelAt(0, 1, kFace);
        g.setTiledImageFill(dither, 0, 0, 1.0f);
        g.fillRect(l.track());
        bool upDown = barPart == SB_LINEUP + 1, downDown = barPart == SB_LINEDOWN + 1;
        upDown ? drawPressed(g, l.upArrow()) : drawRaised(g, l.upArrow());
        downDown ? drawPressed(g, l.downArrow()) : drawRaised(g, l.downArrow());
        drawArrow(g, l.upArrow(), true, upDown);
        drawArrow(g, l.downArrow(), false, downDown);
        if (!l.thumb().isEmpty()) drawRaised(g, l.thumb());
    }
};

// ---- the procedure ------------------------------------------------------------------------------

ListState* stateOf(const Message& m) { return stateOf(m.w); }
LVITEMA* itemArg(const Message& m) { return reinterpret_cast<LVITEMA*>(m.lp); }
LVCOLUMNA* columnArg(const Message& m) { return reinterpret_cast<LVCOLUMNA*>(m.lp); }
int countOf(const Message& m) { return countOf(m.w); }
bool isItem(const Message& m, int i) { return isItem(m.w, i); }
bool isColumn(const Message& m, WPARAM c) { return static_cast<size_t>(c) < stateOf(m)->columns.size(); }

std::string subItemText(const LvItem& it, int sub)
{
    return sub >= 0 && static_cast<size_t>(sub) < it.texts.size() ? it.texts[static_cast<size_t>(sub)] : "";
}

void setSubItemText(LvItem& it, const LVITEMA& item)
{
    if (item.iSubItem < 0) return;
    if (it.texts.size() <= static_cast<size_t>(item.iSubItem)) it.texts.resize(static_cast<size_t>(item.iSubItem) + 1);
    it.texts[static_cast<size_t>(item.iSubItem)] = item.pszText ? item.pszText : "";
}

void copyText(LPSTR out, int max, const std::string& text)
{
    std::snprintf(out, static_cast<size_t>(max), "%s", text.c_str());
}

// Column c moves to display position to.
void placeColumn(ListState* s, int c, int to)
{
    s->order.erase(std::remove(s->order.begin(), s->order.end(), c), s->order.end());
    to = std::clamp(to, 0, static_cast<int>(s->order.size()));
    s->order.insert(s->order.begin() + to, c);
}

LRESULT onCreate(const Message& m)
{
    m.w->control = std::make_unique<ListState>();
    m.w->comp = std::make_unique<ListComp>(m.h);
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
    if (pos < 0 || pos > n) pos = n;
    LvColumn c;
    c.subItem = pos;
    if (col->mask & LVCF_FMT) c.fmt = col->fmt;
    if (col->mask & LVCF_WIDTH) c.cx = col->cx;
    if ((col->mask & LVCF_TEXT) && col->pszText) c.text = col->pszText;
    if (col->mask & LVCF_SUBITEM) c.subItem = std::max(0, col->iSubItem);
    s->columns.insert(s->columns.begin() + pos, c);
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
    if (col->mask & LVCF_ORDER)
        col->iOrder =
            static_cast<int>(std::find(s->order.begin(), s->order.end(), static_cast<int>(m.wp)) - s->order.begin());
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
    if (col->mask & LVCF_WIDTH) c.cx = std::max(0, col->cx);
    if ((col->mask & LVCF_TEXT) && col->pszText) c.text = col->pszText;
    if (col->mask & LVCF_SUBITEM) c.subItem = std::max(0, col->iSubItem);
    if (col->mask & LVCF_ORDER) placeColumn(s, static_cast<int>(m.wp), col->iOrder);
    repaintWindow(m.w);
    return TRUE;
}

// wParam: the number of columns; lParam: that many column indices, from left to right.
LRESULT onGetColumnOrder(const Message& m)
{
    const ListState* s = stateOf(m);
    int* out = reinterpret_cast<int*>(m.lp);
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
    if (from >= s->order.size() || m.lp < 0) return 0;
    placeColumn(s, s->order[from], static_cast<int>(m.lp));
    repaintWindow(m.w);
    return 0;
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

// The parent hears of the new item, then of the state it was given.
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
    UINT state = item->state, mask = item->stateMask;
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
    UINT mask = item->stateMask & ~static_cast<UINT>(LVIS_FOCUSED);
    if ((m.w->style & LVS_SINGLESEL) && (item->state & LVIS_SELECTED)) mask &= ~static_cast<UINT>(LVIS_SELECTED);
    bool changed = false;
    for (LvItem& it : stateOf(m)->items) {
        UINT now = (it.state & ~mask) | (item->state & mask);
        changed = changed || now != it.state;
        it.state = now;
    }
    if (changed) {
        repaintWindow(m.w);
        sendListNotify(m.w, LVN_ITEMCHANGED, -1, item->state & mask, 0, LVIF_STATE, 0);
    }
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
    HWND h = m.h;
    sendListNotify(m.w, LVN_DELETEITEM, i, 0, 0, 0, stateOf(m)->items[static_cast<size_t>(i)].data);
    Wnd* w = find(h);
    if (!w) return TRUE;
    auto* s = stateOf(w);
    if (i < static_cast<int>(s->items.size())) s->items.erase(s->items.begin() + i);
    setTop(w, s->top);
    repaintWindow(w);
    return TRUE;
}

// LVN_DELETEALLITEMS, then, unless the parent answers TRUE, LVN_DELETEITEM for each item.
LRESULT onDeleteAllItems(const Message& m)
{
    HWND h = m.h;
    LRESULT quiet = sendListNotify(m.w, LVN_DELETEALLITEMS, -1, 0, 0, 0, 0);
    for (int i = 0; !quiet; ++i) {
        Wnd* w = find(h);
        if (!w) return TRUE;
        if (i >= countOf(w)) break;
        sendListNotify(w, LVN_DELETEITEM, i, 0, 0, 0, stateOf(w)->items[static_cast<size_t>(i)].data);
    }
    Wnd* w = find(h);
    if (!w) return TRUE;
    stateOf(w)->items.clear();
    stateOf(w)->top = 0;
    repaintWindow(w);
    return TRUE;
}

// wParam: the item; lParam: TRUE when a part of it showing is enough.
LRESULT onEnsureVisible(const Message& m)
{
    return ensureVisible(m.w, static_cast<int>(m.wp), m.lp != 0) ? TRUE : FALSE;
}

// lParam: vertical pixels, rounded to whole rows.
LRESULT onScroll(const Message& m)
{
    int dy = static_cast<int>(m.lp), row = layoutOf(m.w).row;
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
    Layout l = layoutOf(m.w);
    switch (LOWORD(m.wp)) {
    case SB_LINEUP: scrollRows(m.w, -1); break;
    case SB_LINEDOWN: scrollRows(m.w, 1); break;
    case SB_PAGEUP: scrollRows(m.w, -l.page()); break;
    case SB_PAGEDOWN: scrollRows(m.w, l.page()); break;
    case SB_THUMBPOSITION:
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
    s->wheelRest += GET_WHEEL_DELTA_WPARAM(m.wp);
    int notches = s->wheelRest / WHEEL_DELTA;
    s->wheelRest -= notches * WHEEL_DELTA;
    if (notches) scrollRows(m.w, -notches * kWheelRows);
    return 0;
}

// Up, Down, Home, End, Page Up and Page Down move the focus and the selection, which is then
// scrolled into view; Space selects the focused item. Paging goes to the last (first) row shown,
// and from there on by a page less one row.
LRESULT onKeyDown(const Message& m)
{
    int n = countOf(m);
    if (n == 0) return 0;
    Layout l = layoutOf(m.w);
    int cur = focusedItem(m.w);
    int page = l.page(), step = std::max(1, page - 1);
    int last = std::min(l.top + page - 1, n - 1);
    int to;
    switch (m.wp) {
    case VK_DOWN: to = cur < 0 ? 0 : std::min(cur + 1, n - 1); break;
    case VK_UP: to = cur < 0 ? 0 : std::max(cur - 1, 0); break;
    case VK_HOME: to = 0; break;
    case VK_END: to = n - 1; break;
    case VK_NEXT: to = cur < last ? last : std::min(cur + step, n - 1); break;
    case VK_PRIOR: to = cur < 0 || cur > l.top ? l.top : std::max(cur - step, 0); break;
    case VK_SPACE:
        if (cur < 0) return 0;
        to = cur;
        break;
    default: return 0;
    }
    HWND h = m.h;
    setItemState(h, to, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED, true);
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
        for (int k = 0;; ++k) {
            Wnd* w = find(h);
            if (!w) return 0;
            if (k >= countOf(w)) break;
            if (!applyState(h, k, 0, LVIS_SELECTED)) return 0;
        }
    }
    Wnd* w = find(h);
    if (!w) return 0;
    NMITEMACTIVATE nm{};
    nm.iItem = onItem ? i : -1;
    sendNotify(w, nm.hdr, NM_CLICK);
    return 0;
}

LRESULT onDoubleClick(const Message& m)
{
    NMITEMACTIVATE nm{};
    nm.iItem = isItem(m, static_cast<int>(m.wp)) ? static_cast<int>(m.wp) : -1;
    sendNotify(m.w, nm.hdr, NM_DBLCLK);
    return 0;
}

}  // namespace

LRESULT CALLBACK listViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    Wnd* w = find(h);
    if (!w) return 0;
    const Message m{h, w, msg, wp, lp};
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
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    default: return defaultProc(m);
    }
}

}  // namespace kst::user
