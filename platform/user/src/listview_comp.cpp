// The list view's JUCE component: rows, header and scroll bar drawn as a classic report view;
// clicks, keys, wheel, scroll-bar and header drags posted to the control's window.
#include "listview.h"

#include <algorithm>

namespace kst::user::listview {
namespace {

// Colour of the grid lines drawn between rows and columns when the list has LVS_EX_GRIDLINES.
const juce::Colour kGrid(0xFFC0C0C0);
const juce::Colour kFocusOnHighlight(0xFFF5DB95);  // the dotted focus frame drawn over the highlight

// ---- the component ------------------------------------------------------------------------------

void drawRaised(juce::Graphics& g, juce::Rectangle<int> r)
{
    // A raised 3D button: a flat face, a white top and left edge, a shadow line one pixel inside
    // the right and bottom, and a dark outermost right and bottom edge. Anything under 2×2 stays a
    // flat face.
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

// A sunken button: a flat face with a one-pixel shadow frame and no highlight edges.
void drawPressed(juce::Graphics& g, juce::Rectangle<int> r)
{
    g.setColour(kFace);
    g.fillRect(r);
    g.setColour(kShadow);
    g.drawRect(r, 1);
}

// Sets every other pixel along the four edges in the current colour, so a 5-pixel-wide edge gets
// pixels at offsets 0, 2 and 4.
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

// A filled black triangle, 8 pixels wide and 4 tall, centred in r. When pressed it shifts one
// pixel right and down, as a pushed button does.
void drawArrow(juce::Graphics& g, juce::Rectangle<int> r, bool up, bool pressed)
{
    auto c = r.getCentre().toFloat().translated(pressed ? 1.0f : 0.0f, pressed ? 1.0f : 0.0f);
    juce::Path p;
    float dy = up ? -2.0f : 2.0f;
    // With up, dy is -2, so the base lies 2 below the centre and the apex 2 above. Down is the
    // reverse.
    p.addTriangle(c.x - 4.0f, c.y - dy, c.x + 4.0f, c.y - dy, c.x, c.y + dy);
    g.setColour(juce::Colours::black);
    g.fillPath(p);
}

// Any format other than right or centre aligns left.
juce::Justification justificationOf(int fmt)
{
    return fmt == LVCFMT_RIGHT    ? juce::Justification::centredRight
           : fmt == LVCFMT_CENTER ? juce::Justification::centred
                                  : juce::Justification::centredLeft;
}

// Keeps no list data of its own. Every event looks the window up again by handle, reads its state
// and layout fresh, and posts the outcome to the window, so once the window is gone each handler
// does nothing. Its own fields hold only the progress of a press held in the header or the scroll
// bar, from mouseDown through mouseDrag to mouseUp.
class ListComp : public juce::Component, private juce::Timer {
public:
    // Taking keyboard focus lets the navigation keys reach keyPressed.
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
        // Rows come first, the header and bar go over them, and the border goes on top of
        // everything.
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
            // Whether this press resizes or presses a header item is decided once here and kept
            // until mouseUp. A resize remembers the column's width at the press.
            resizing = dividerAt(l, s, p.x);
            if (resizing >= 0) {
                resizeFrom = s->columns[static_cast<size_t>(resizing)].cx;
            } else {
                pressed = headerItemAt(l, s, p.x);
            }
            repaint();
        } else if (l.rowsArea().contains(p)) {
            grabKeyboardFocus();
            // Selection is left to the window, which gets the row under the pointer, or -1 below
            // the last item.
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
        // Thumb drag: the pointer's offset into the track, less the grab point, is scaled from the
        // track's free span to 0..maxTop. For example, a 100-pixel track with a 20-pixel thumb has
        // a span of 80; with maxTop 40, a thumb top 30 pixels down gives 30*40/80 = 15.
        if (thumbGrab >= 0) {
            auto t = l.track();
            int span = t.getHeight() - l.thumbLength();
            int pos =
                span > 0
                    ? juce::roundToInt(static_cast<double>(e.getPosition().y - thumbGrab - t.getY()) * l.maxTop / span)
                    : 0;
            pos = std::clamp(pos, 0, l.maxTop);
            // Only a changed position is posted, so moves within one row send nothing.
            if (pos != thumbPos) {
                thumbPos = pos;
                postInternal(hwnd, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, pos));
            }
        } else if (resizing >= 0) {
            // The width follows the pointer's travel since the press, starting from the width at
            // the press and never going below 0. It is posted only when it differs from the
            // current width.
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
        // A finished drag posts a move from the pressed display position to its landing slot. A
        // drop back in place, or a press that never became a drag, moves nothing.
        if (w && dragging) {
            Layout l = layoutOf(w);
            int to = dropPosition(l, stateOf(w));
            if (to != pressed) postInternal(hwnd, kMsgMoveColumn, static_cast<WPARAM>(pressed), to);
        }
        // Every press state is reset whatever the press was; clearing barPart also ends any
        // scroll-bar repeat.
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
        // The resize cursor shows only over a divider inside the header.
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
        // The delta goes into the high word of wParam as a signed 16-bit value. A movement that
        // rounds to 0 is dropped.
        if (delta) postInternal(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))));
    }
    bool keyPressed(const juce::KeyPress& k) override
    {
        // Only the six navigation keys are turned into virtual keys and posted; every other key is
        // declined.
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
        // The repaint switches the highlight between its focused and unfocused colours and shows
        // or hides the focus frame.
        noteFocus(hwnd);
        repaint();
    }
    void focusLost(FocusChangeType) override { repaint(); }

private:
    int pressed = -1;  // header item held down (display position)
    bool dragging = false;
    // downX is where the header press began; dragX is the pointer's latest x during a drag.
    int downX = 0, dragX = 0;
    int resizing = -1;  // column whose divider is being dragged
    // The resized column's width when the press began.
    int resizeFrom = 0;
    int barPart = 0;     // scroll-bar request repeated while held (SB_ code + 1), 0 for none
    int thumbGrab = -1;  // where in the thumb it was taken
    // The last thumb position posted, so each position is posted once during a drag; -1 while no
    // thumb is held.
    int thumbPos = -1;

    // Counts from the first row shown and gives -1 above the rows area or past the last item. For
    // example, with rows starting at y 20, row height 18 and top 5, y 60 gives 5 + 40/18 = 7.
    static int rowAt(const Layout& l, int y)
    {
        int r = l.top + (y - l.rowsArea().getY()) / l.row;
        return y >= l.rowsArea().getY() && r < l.count ? r : -1;
    }
    // Gives a display position, not a column index; -1 right of the last item.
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
        // Counts the other items whose middle lies left of the pointer; that count is the dragged
        // item's position in the order without it. For example, with items 60 wide from x 0,
        // dragging position 0 to x 100: the middles of positions 1 and 2 are 90 and 150, so the
        // slot is 1.
        int slot = 0;
        for (size_t p = 0; p < s->order.size(); ++p) {
            int mid = columnX(l, s, p) + s->columns[static_cast<size_t>(s->order[p])].cx / 2;
            if (static_cast<int>(p) != pressed && mid < dragX) ++slot;
        }
        return slot;
    }

    // An arrow, or the track beside the thumb, sets barPart, sends the request at once and starts
    // the repeat timer. The track pages only when a thumb is shown. A press on the thumb records
    // only the grab offset and the current top, for mouseDrag.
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
        // The first tick comes after kRepeatDelayMs, and each tick re-arms at kRepeatMs, so
        // holding repeats the request.
        startTimer(kRepeatMs);
        Layout l = layoutOf(w);
        // Paging stops once the thumb has reached the pointer.
        auto t = l.thumb();
        // barPoint is the press point and does not follow the pointer. Once paging stops, the
        // timer keeps ticking to no effect until mouseUp stops it.
        if (barPart == SB_PAGEUP + 1 && (t.isEmpty() || barPoint.y >= t.getY())) return;
        if (barPart == SB_PAGEDOWN + 1 && (t.isEmpty() || barPoint.y < t.getBottom())) return;
        postInternal(hwnd, WM_VSCROLL, MAKEWPARAM(barPart - 1, 0));
    }

    void paintRows(juce::Graphics& g, Wnd* w, const ListState* s, const Layout& l)
    {
        // The saved state undoes the clip at the end, so the header and bar are not clipped to the
        // rows.
        juce::Graphics::ScopedSaveState keep(g);
        auto area = l.rowsArea();
        g.reduceClipRegion(area);
        // Focus held by this component or any child; it decides both whether a selection shows and
        // in which colour.
        bool focused = hasKeyboardFocus(true);
        bool full = (s->exStyle & LVS_EX_FULLROWSELECT) != 0;
        // The highlight and grid lines end at the last column or at the rows' right edge,
        // whichever comes first.
        int right = std::min(columnsRight(l, s), area.getRight());
        juce::Colour text = isEnabled() ? juce::Colours::black : kShadow;
        // Rows are drawn from the first one shown down to the last one that starts inside the
        // area; the clip may cut that last row.
        for (int i = l.top; i < l.count && l.rowY(i) < area.getBottom(); ++i) {
            const LvItem& it = s->items[static_cast<size_t>(i)];
            int y = l.rowY(i);
            // The highlight covers the whole row or the first column's cell.
            juce::Rectangle<int> mark(area.getX(), y, right - area.getX(), l.row);
            // Without full-row select, the highlight is column 0's cell wherever column 0 sits in
            // the order. If column 0 is not in the order, there is no highlight.
            if (!full) {
                auto at = std::find(s->order.begin(), s->order.end(), 0);
                size_t p = static_cast<size_t>(at - s->order.begin());
                mark = at == s->order.end() ? juce::Rectangle<int>()
                                            : juce::Rectangle<int>(columnX(l, s, p), y, s->columns[0].cx, l.row);
            }
            // A selected item shows its highlight only with focus or with LVS_SHOWSELALWAYS, and
            // without focus it is drawn in the face colour.
            bool sel = (it.state & LVIS_SELECTED) && (focused || (w->style & LVS_SHOWSELALWAYS));
            if (sel) {
                g.setColour(focused ? kHighlight : kFace);
                g.fillRect(mark);
            }
            for (size_t p = 0; p < s->order.size(); ++p) {
                const LvColumn& c = s->columns[static_cast<size_t>(s->order[p])];
                int x = columnX(l, s, p);
                bool onMark = sel && (full || s->order[p] == 0);
                // Text turns white only on a focused, enabled highlight; an unfocused highlight
                // keeps the normal text colour.
                g.setColour(onMark && focused && isEnabled() ? juce::Colours::white : text);
                size_t sub = static_cast<size_t>(c.subItem);
                // A column whose subitem the item has no text for is drawn empty.
                std::string t = sub < it.texts.size() ? it.texts[sub] : std::string();
                // Column 0 is inset 4 pixels and the other columns 6, with 2 more pixels kept free
                // at the right of each cell.
                int pad = s->order[p] == 0 ? 4 : 6;
                g.drawText(toJuce(t), x + pad, y, c.cx - pad - 2, l.row, justificationOf(c.fmt), true);
            }
            // The focus frame needs keyboard focus and a highlight rectangle. On a selected row it
            // uses a light colour so it shows against the highlight.
            if ((it.state & LVIS_FOCUSED) && focused && !mark.isEmpty()) {
                g.setColour(sel ? kFocusOnHighlight : juce::Colours::black);
                drawDotted(g, mark);
            }
        }
        if (s->exStyle & LVS_EX_GRIDLINES) {
            g.setColour(kGrid);
            // Horizontal lines sit on the last pixel of each row across the whole area, below the
            // last item too. Vertical lines sit just left of each column's right edge.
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
        // Header items look pressed only when the headers are sortable, and never during a drag.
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
        // The space right of the last column is filled with one wide, blank raised item.
        if (end < area.getRight()) drawRaised(g, area.withLeft(end));
        if (dragging && pressed >= 0 && static_cast<size_t>(pressed) < s->order.size()) {
            // The dragged item follows the pointer; a bar marks where it would land.
            const LvColumn& c = s->columns[static_cast<size_t>(s->order[static_cast<size_t>(pressed)])];
            // The floating copy is shifted from the item's own place by the pointer's travel since
            // the press, and drawn at 60% opacity.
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
            // The bar is two pixels wide and straddles the edge.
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
        // The 2×2 checker, tiled from the origin, alternates white and face pixels on the
        // diagonals.
        g.setTiledImageFill(dither, 0, 0, 1.0f);
        g.fillRect(l.track());
        // Only the arrow being held looks pressed. The thumb is drawn only when there is a range
        // to scroll and the track is at least 8 pixels tall.
        bool upDown = barPart == SB_LINEUP + 1, downDown = barPart == SB_LINEDOWN + 1;
        upDown ? drawPressed(g, l.upArrow()) : drawRaised(g, l.upArrow());
        downDown ? drawPressed(g, l.downArrow()) : drawRaised(g, l.downArrow());
        drawArrow(g, l.upArrow(), true, upDown);
        drawArrow(g, l.downArrow(), false, downDown);
        if (!l.thumb().isEmpty()) drawRaised(g, l.thumb());
    }
};

}  // namespace

// The caller owns the returned component.
std::unique_ptr<juce::Component> makeComponent(HWND h) { return std::make_unique<ListComp>(h); }

}  // namespace kst::user::listview
