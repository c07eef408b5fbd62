// What the list view's procedure and its component share: the control's state, where its
// parts sit, and the state changes that notify the parent.
#pragma once

#include "internal.h"

#include <memory>
#include <string>
#include <vector>

namespace kst::user::listview {

// The component's own input message: a header item dragged from display position wParam to
// display position lParam.
constexpr UINT kMsgMoveColumn = 0x03F0;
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

ListState* stateOf(Wnd* w);
int countOf(Wnd* w);
bool isItem(Wnd* w, int i);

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

Layout layoutOf(Wnd* w);
// Left edge of the column at display position p.
int columnX(const Layout& l, const ListState* s, size_t p);
int columnsRight(const Layout& l, const ListState* s);
// The first row shown becomes t, kept within range.
void setTop(Wnd* w, int t);
// Scrolls by the given number of rows, within range.
void scrollRows(Wnd* w, int rows);
// Scrolls as little as it takes to show row i whole, or, if partialOK, at least a part of it.
bool ensureVisible(Wnd* w, int i, bool partialOK);
LRESULT sendListNotify(Wnd* w, UINT code, int item, UINT newState, UINT oldState, UINT changed, LPARAM data);
// Item i's bits of mask become those of state; a change is reported. The parent may change or
// destroy the list meanwhile: false once the list is gone.
bool applyState(HWND h, int i, UINT state, UINT mask);
// Item i takes the state. Only one item holds the focus; an item selected in a single-selection
// list, or chosen by the user (alone), takes the selection from every other item first. Each
// item that changes is reported, the ones losing state before the one gaining it.
void setItemState(HWND h, int i, UINT state, UINT mask, bool alone = false);
int focusedItem(Wnd* w);

// The JUCE component that draws the list and posts what the user does to its window.
std::unique_ptr<juce::Component> makeComponent(HWND h);

}  // namespace kst::user::listview
