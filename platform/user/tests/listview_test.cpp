// The list view: the notifications each state change sends, keyboard moves, scrolling and the
// column order, at the message level; then the same through the desktop's mouse and keyboard.
#include "support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>

using kst::test::pumpUntil;

namespace {

// The list's control id in every dialog made here, and the only idFrom that recordingProc records.
constexpr int kList = 1013;
// Selected and focused together. With the commctrl values this is 3 in the case tables, while 2 is
// selected only and 1 is focused only.
constexpr UINT kSelFoc = LVIS_SELECTED | LVIS_FOCUSED;
constexpr DWORD kListStyle =
    WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSCROLL;

// One recorded notification. Fields left at 0 make click notes compare on code and item alone.
struct Note {
    UINT code;
    int item;
    UINT newState = 0, oldState = 0, changed = 0;
    LPARAM data = 0;
    bool operator==(const Note& o) const
    {
        return code == o.code && item == o.item && newState == o.newState && oldState == o.oldState &&
               changed == o.changed && data == o.data;
    }
};

// Lets gtest print notes by name in failure messages.
std::ostream& operator<<(std::ostream& os, const Note& n)
{
    const char* name = n.code == LVN_ITEMCHANGED      ? "ITEMCHANGED"
                       : n.code == LVN_INSERTITEM     ? "INSERTITEM"
                       : n.code == LVN_DELETEITEM     ? "DELETEITEM"
                       : n.code == LVN_DELETEALLITEMS ? "DELETEALLITEMS"
                       : n.code == NM_CLICK           ? "CLICK"
                       : n.code == NM_DBLCLK          ? "DBLCLK"
                                                      : "other";
    return os << name << "(" << n.item << " new " << n.newState << " old " << n.oldState << " changed " << n.changed
              << " data " << n.data << ")";
}

// Item i's data is 100 + i as long as no row was inserted or deleted before it.
Note changed(int i, UINT now, UINT old, LPARAM data = -1)
{
    // A data of -1 means the row's initial 100 + i. After an insert at 0 the old row 1 sits at 2
    // and is written changed(2, 0, 3, 101).
    return {LVN_ITEMCHANGED, i, now, old, LVIF_STATE, data < 0 ? 100 + i : data};
}
Note clicked(int i) { return {NM_CLICK, i}; }
Note doubleClicked(int i) { return {NM_DBLCLK, i}; }
Note inserted(int i, LPARAM data) { return {LVN_INSERTITEM, i, 0, 0, 0, data}; }
Note deleted(int i) { return {LVN_DELETEITEM, i, 0, 0, 0, 100 + i}; }
// LVN_DELETEALLITEMS names no row, so its item is -1.
Note deletedAll() { return {LVN_DELETEALLITEMS, -1}; }

std::vector<Note>& notes()
{
    static std::vector<Note> v;
    return v;
}
// The answer to LVN_DELETEALLITEMS. TRUE tells the list to skip the per-row LVN_DELETEITEM notes,
// as the declining case expects.
LRESULT& deleteAllAnswer()
{
    static LRESULT r = FALSE;
    return r;
}

// Records only notifications from kList. Clicks are read as NMITEMACTIVATE and keep only code and
// row; every other code is read as NMLISTVIEW with its states, changed mask and data.
INT_PTR CALLBACK recordingProc(HWND h, UINT msg, WPARAM, LPARAM lp)
{
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg != WM_NOTIFY) return FALSE;
    auto* hdr = reinterpret_cast<NMHDR*>(lp);
    if (hdr->idFrom != kList) return FALSE;
    if (hdr->code == NM_CLICK || hdr->code == NM_DBLCLK) {
        notes().push_back({hdr->code, reinterpret_cast<NMITEMACTIVATE*>(lp)->iItem});
    } else {
        auto* lv = reinterpret_cast<NMLISTVIEW*>(lp);
        notes().push_back({hdr->code, lv->iItem, lv->uNewState, lv->uOldState, lv->uChanged, lv->lParam});
    }
    // A dialog procedure answers WM_NOTIFY through DWLP_MSGRESULT and returns TRUE so that value
    // is used.
    SetWindowLongPtrA(h, DWLP_MSGRESULT, hdr->code == LVN_DELETEALLITEMS ? deleteAllAnswer() : 0);
    return TRUE;
}

// A dialog with the unit list as the control panel sets it up (three columns, grid lines,
// draggable headers, full-row selection) and a button to move the focus to.
class ListView : public ::testing::Test {
public:  // the case tables act on the fixture
    // Case tables destroy their own dialogs and reset dlg to nullptr, so only the last one is left
    // here. The answer is reset so a TRUE set by one test cannot leak into the next.
    void TearDown() override
    {
        if (dlg) DestroyWindow(dlg);
        deleteAllAnswer() = FALSE;
    }

    // Builds the dialog, inserts the three columns, adds the extended styles to the existing ones
    // and fills rows with data 100 + i. It then clears the notes, so the inserts made during setup
    // never count as expected notifications.
    void make(int rows, DWORD style = kListStyle, short cy = 44)
    {
        kst::dlg::Builder b(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 200,
                            120, "List view test");
        b.add(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 10, 100, 50, 14, 1007, 0x80, "Done");
        b.add(style, 20, 20, 159, cy, kList, "SysListView32", "");
        bytes = b.bytes();
        dlg = CreateDialogIndirectParamA(nullptr, bytes.data(), nullptr, recordingProc, 0);
        ASSERT_NE(dlg, nullptr);
        lv = GetDlgItem(dlg, kList);
        const char* heads[] = {"#", "KESTRUN name", "Serial number"};
        int widths[] = {22, 102, 110};
        for (int i = 0; i < 3; ++i) {
            LVCOLUMNA col{};
            col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
            col.cx = widths[i];
            col.pszText = const_cast<char*>(heads[i]);
            // Each insert returns the new column's index, so 0, 1 and 2 in turn.
            ASSERT_EQ(send(LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), &col), i);
        }
        send(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, reinterpret_cast<void*>(send(LVM_GETEXTENDEDLISTVIEWSTYLE) | 0x31));
        for (int i = 0; i < rows; ++i) addRow(i, 100 + i);
        notes().clear();
    }
    void addRow(int i, LPARAM data)
    {
        // Row i shows i+1, "KESTRUN i+1" and "KST-" followed by 4000+i. For row 1 that is "2",
        // "KESTRUN 2" and "KST-4001", as the column test reads back.
        std::string num = std::to_string(i + 1), name = "KESTRUN " + num, serial = "KST-" + std::to_string(4000 + i);
        LVITEMA it{};
        it.mask = LVIF_TEXT | LVIF_PARAM;
        it.iItem = i;
        it.pszText = num.data();
        it.lParam = data;
        // Inserts the row with the first column's text, then fills the sub-items by row index
        // through LVM_SETITEMTEXTA.
        send(LVM_INSERTITEMA, 0, &it);
        it.iSubItem = 1;
        it.pszText = name.data();
        send(LVM_SETITEMTEXTA, static_cast<WPARAM>(i), &it);
        it.iSubItem = 2;
        it.pszText = serial.data();
        send(LVM_SETITEMTEXTA, static_cast<WPARAM>(i), &it);
    }

    LRESULT send(UINT msg, WPARAM wp = 0, const void* lp = nullptr)
    {
        return SendMessageA(lv, msg, wp, reinterpret_cast<LPARAM>(lp));
    }
    // A row of -1 applies the state to every row, as the deselect-all cases use.
    LRESULT setState(int i, UINT state, UINT mask)
    {
        LVITEMA st{};
        st.state = state;
        st.stateMask = mask;
        return send(LVM_SETITEMSTATE, static_cast<WPARAM>(i), &st);
    }
    UINT stateOf(int i)
    {
        // The mask 3 asks for both the selected and the focused bits.
        return static_cast<UINT>(send(LVM_GETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<void*>(3)));
    }
    int selected()
    {
        // Searching from -1 starts at the first row and gives -1 when no row matches.
        return static_cast<int>(send(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), reinterpret_cast<void*>(LVNI_SELECTED)));
    }
    int focused()
    {
        return static_cast<int>(send(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), reinterpret_cast<void*>(LVNI_FOCUSED)));
    }
    int top() { return static_cast<int>(send(LVM_GETTOPINDEX)); }
    int perPage() { return static_cast<int>(send(LVM_GETCOUNTPERPAGE)); }
    int count() { return static_cast<int>(send(LVM_GETITEMCOUNT)); }
    // On input LVM_GETITEMRECT takes the LVIR_ code in left.
    RECT rowRect(int i, int part = LVIR_BOUNDS)
    {
        RECT r{};
        r.left = part;
        EXPECT_TRUE(send(LVM_GETITEMRECT, static_cast<WPARAM>(i), &r));
        return r;
    }
    std::vector<int> order()
    {
        // Filled with -1, so an entry the list failed to write shows up in the comparison.
        std::vector<int> o(3, -1);
        EXPECT_TRUE(send(LVM_GETCOLUMNORDERARRAY, 3, o.data()));
        return o;
    }
    // What the desktop's keyboard and mouse post to the list.
    void key(int vk) { PostMessageA(lv, WM_KEYDOWN, static_cast<WPARAM>(vk), 1); }
    // The row goes in wParam. A row of -1 stands for a click below the rows, as the deselecting
    // case uses.
    void click(int row) { PostMessageA(lv, KST_WM_SELECT, static_cast<WPARAM>(row), 0); }
    void wheel(int delta)
    {
        // The delta goes in the high word as a signed short; negative values scroll down.
        PostMessageA(lv, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))), 0);
    }
    void scrollBar(WORD request, WORD pos = 0) { PostMessageA(lv, WM_VSCROLL, MAKEWPARAM(request, pos), 0); }

    std::vector<uint8_t> bytes;
    HWND dlg = nullptr;
    HWND lv = nullptr;
};

// ---- notification sequences ---------------------------------------------------------------------

struct SequenceCase {
    const char* name;
    // Each start state is selected and focused together.
    int start;  // row selected and focused before, or -1
    std::function<void(ListView&)> act;
    std::vector<Note> want;
    int selAfter, focusAfter;
    DWORD style = kListStyle;
};

TEST_F(ListView, EveryStateChangeIsNotifiedLosingItemFirst)
{
    // The same list with multiple selection allowed.
    const DWORD multi = kListStyle & ~static_cast<DWORD>(LVS_SINGLESEL);
    const SequenceCase cases[] = {
        // From the program.
        {"set state, nothing selected",
         -1,
         [](ListView& t) { t.setState(1, kSelFoc, kSelFoc); },
         {changed(1, 3, 0)},
         1,
         1},
        {"set state moves the single selection",
         1,
         [](ListView& t) { t.setState(2, kSelFoc, kSelFoc); },
         {changed(1, 0, 3), changed(2, 3, 0)},
         2,
         2},
        {"set state again changes nothing", 1, [](ListView& t) { t.setState(1, kSelFoc, kSelFoc); }, {}, 1, 1},
        {"set state of a missing row", 1, [](ListView& t) { EXPECT_FALSE(t.setState(7, kSelFoc, kSelFoc)); }, {}, 1, 1},
        {"focus alone moves the focus only",
         1,
         [](ListView& t) { t.setState(2, LVIS_FOCUSED, LVIS_FOCUSED); },
         {changed(1, 2, 3), changed(2, 1, 0)},
         1,
         2},
        {"deselect every row at once",
         1,
         [](ListView& t) { t.setState(-1, 0, LVIS_SELECTED); },
         {{LVN_ITEMCHANGED, -1, 0, 0, LVIF_STATE, 0}},
         -1,
         1},
        {"single selection cannot select every row",
         1,
         [](ListView& t) { t.setState(-1, LVIS_SELECTED, LVIS_SELECTED); },
         {},
         1,
         1},
        {"multiple selection keeps the other row selected",
         1,
         [](ListView& t) { t.setState(2, kSelFoc, kSelFoc); },
         {changed(1, 2, 3), changed(2, 3, 0)},
         1,
         2,
         multi},
        // From the keyboard.
        {"down", 1, [](ListView& t) { t.key(VK_DOWN); }, {changed(1, 0, 3), changed(2, 3, 0)}, 2, 2},
        {"up", 1, [](ListView& t) { t.key(VK_UP); }, {changed(1, 0, 3), changed(0, 3, 0)}, 0, 0},
        {"down on the last row", 3, [](ListView& t) { t.key(VK_DOWN); }, {}, 3, 3},
        {"up on the first row", 0, [](ListView& t) { t.key(VK_UP); }, {}, 0, 0},
        {"down without a focused row takes the first",
         -1,
         [](ListView& t) { t.key(VK_DOWN); },
         {changed(0, 3, 0)},
         0,
         0},
        {"end", 0, [](ListView& t) { t.key(VK_END); }, {changed(0, 0, 3), changed(3, 3, 0)}, 3, 3},
        {"home", 2, [](ListView& t) { t.key(VK_HOME); }, {changed(2, 0, 3), changed(0, 3, 0)}, 0, 0},
        {"space selects the focused row",
         -1,
         [](ListView& t) {
             // Only the focus is set, then the notes are cleared so only Space's effect counts:
             // row 2 goes from 1 (focused) to 3.
             t.setState(2, LVIS_FOCUSED, LVIS_FOCUSED);
             notes().clear();
             t.key(VK_SPACE);
         },
         {changed(2, 3, 1)},
         2,
         2},
        {"keys of a disabled list do nothing",
         1,
         [](ListView& t) {
             // A disabled list ignores the key, so nothing is sent and the states stay.
             EnableWindow(t.lv, FALSE);
             t.key(VK_DOWN);
         },
         {},
         1,
         1},
        {"down in a multiple selection leaves one row selected",
         1,
         [](ListView& t) {
             // Rows 1 and 3 are selected. Down moves the focus and deselects every other row, so
             // row 3 reports a loss from 2 to 0.
             t.setState(3, LVIS_SELECTED, LVIS_SELECTED);
             notes().clear();
             t.key(VK_DOWN);
         },
         {changed(1, 0, 3), changed(3, 0, 2), changed(2, 3, 0)},
         2,
         2,
         multi},
        // From the mouse.
        {"click", 0, [](ListView& t) { t.click(2); }, {changed(0, 0, 3), changed(2, 3, 0), clicked(2)}, 2, 2},
        {"click on the selected row", 1, [](ListView& t) { t.click(1); }, {clicked(1)}, 1, 1},
        {"click below the rows deselects", 1, [](ListView& t) { t.click(-1); }, {changed(1, 1, 3), clicked(-1)}, -1, 1},
        {"double-click",
         1,
         [](ListView& t) {
             t.click(1);
             // The double-click message follows the click, and only the two click notes result
             // because row 1 is already selected.
             PostMessageA(t.lv, KST_WM_DBLCLK, 1, 0);
         },
         {clicked(1), doubleClicked(1)},
         1,
         1},
        // Rows coming and going.
        {"deleting the selected row", 1, [](ListView& t) { t.send(LVM_DELETEITEM, 1); }, {deleted(1)}, -1, -1},
        {"inserting a row", 1, [](ListView& t) { t.addRow(4, 555); }, {inserted(4, 555)}, 1, 1},
        {"inserting a selected row takes the selection",
         1,
         [](ListView& t) {
             LVITEMA it{};
             it.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
             it.iItem = 0;
             it.pszText = const_cast<char*>("new");
             it.lParam = 777;
             it.state = it.stateMask = kSelFoc;
             // Inserted at 0, so old row 1 becomes row 2 with data 101 and gives up selection and
             // focus to the new row.
             EXPECT_EQ(t.send(LVM_INSERTITEMA, 0, &it), 0);
         },
         {inserted(0, 777), changed(2, 0, 3, 101), changed(0, 3, 0, 777)},
         0,
         0},
        {"deleting every row",
         1,
         [](ListView& t) { t.send(LVM_DELETEALLITEMS); },
         {deletedAll(), deleted(0), deleted(1), deleted(2), deleted(3)},
         -1,
         -1},
        {"deleting every row, the parent declining the single notes",
         1,
         [](ListView& t) {
             deleteAllAnswer() = TRUE;
             t.send(LVM_DELETEALLITEMS);
         },
         {deletedAll()},
         -1,
         -1},
    };
    // Each case gets a fresh four-row dialog and its start state, with the notes cleared. drain
    // lets posted keys and clicks reach the list before the comparison. The dialog is destroyed
    // per case, because TearDown only sees the last one.
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        make(4, c.style);
        if (c.start >= 0) setState(c.start, kSelFoc, kSelFoc);
        notes().clear();
        c.act(*this);
        kst::test::drain();
        EXPECT_EQ(notes(), c.want);
        EXPECT_EQ(selected(), c.selAfter);
        EXPECT_EQ(focused(), c.focusAfter);
        DestroyWindow(dlg);
        dlg = nullptr;
        deleteAllAnswer() = FALSE;
    }
}

// ---- scrolling ----------------------------------------------------------------------------------

TEST_F(ListView, RowsThatDoNotFitScrollAndKeyboardMovesKeepTheFocusedRowInView)
{
    make(10);
    int per = perPage();
    ASSERT_GE(per, 2);
    ASSERT_LE(per, 5);  // the steps below count on rows below the view
    RECT first = rowRect(0), client{};
    GetClientRect(lv, &client);
    // The row height; every scroll below is measured in whole rows of this height.
    int rh = first.bottom - first.top;
    ASSERT_GT(rh, 0);
    EXPECT_GT(first.top, 0);  // below the header
    // Exactly per whole rows fit below the header, and one more would not.
    EXPECT_LE(first.top + per * rh, client.bottom);
    EXPECT_GT(first.top + (per + 1) * rh, client.bottom - 1);

    auto shown = [&](int i) {
        RECT r = rowRect(i);
        return r.top >= first.top && r.bottom <= client.bottom;
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        int top, focus;
    };
    // Top index of the last full page: with per = 4 it is 6.
    const int last = 9, maxTop = 10 - per;
    // With per = 4 the first page down focuses row 3, the last one shown. The second moves per-1
    // further to row 6 and scrolls it to the bottom, so top = 6-4+1 = 3. Page up then focuses row
    // 3, the first one shown.
    const int paged = per - 1 + std::max(1, per - 1), pagedTop = paged - per + 1;
    std::vector<Step> steps = {
        {"end", [&] { key(VK_END); }, maxTop, last},
        {"home", [&] { key(VK_HOME); }, 0, 0},
        {"page down to the last row shown", [&] { key(VK_NEXT); }, 0, per - 1},
        {"page down again goes a page less a row on", [&] { key(VK_NEXT); }, pagedTop, paged},
        {"page up to the first row shown", [&] { key(VK_PRIOR); }, pagedTop, pagedTop},
        {"home", [&] { key(VK_HOME); }, 0, 0},
    };
    // Rows 1 to per-1 are already in view, so top stays 0. Row per lies just below the view, so
    // top becomes 1.
    for (int i = 1; i <= per; ++i) steps.push_back({"down", [&] { key(VK_DOWN); }, i < per ? 0 : 1, i});
    steps.push_back({"up past the top",
                     [&] {
                         // per+1 ups from row per: the last one at row 0 changes nothing.
                         for (int i = 0; i <= per; ++i) key(VK_UP);
                     },
                     0, 0});
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        kst::test::drain();
        EXPECT_EQ(top(), s.top);
        EXPECT_EQ(focused(), s.focus);
        EXPECT_EQ(selected(), s.focus);
        EXPECT_TRUE(shown(s.focus));
        // The top row always starts right under the header, because every scroll moves by whole
        // rows.
        EXPECT_EQ(rowRect(top()).top, first.top);
    }

    // Scrolling moves the rows, never the selection, and sends nothing.
    notes().clear();
    struct ScrollStep {
        const char* name;
        std::function<void()> act;
        int top;
    } scrolls[] = {
        {"ensure visible, whole", [&] { EXPECT_TRUE(send(LVM_ENSUREVISIBLE, 7, nullptr)); }, 7 - per + 1},
        {"ensure visible, already shown", [&] { EXPECT_TRUE(send(LVM_ENSUREVISIBLE, 7 - per + 1, nullptr)); },
         7 - per + 1},
        {"ensure visible, above", [&] { EXPECT_TRUE(send(LVM_ENSUREVISIBLE, 0, nullptr)); }, 0},
        {"ensure visible, no such row", [&] { EXPECT_FALSE(send(LVM_ENSUREVISIBLE, 10, nullptr)); }, 0},
        {"wheel down a notch: three rows", [&] { wheel(-WHEEL_DELTA); }, std::min(3, maxTop)},
        {"wheel up a notch", [&] { wheel(WHEEL_DELTA); }, 0},
        {"half notches add up",
         [&] {
             wheel(-WHEEL_DELTA / 2);
             wheel(-WHEEL_DELTA / 2);
         },
         std::min(3, maxTop)},
        {"wheel far down stops at the end", [&] { wheel(-10 * WHEEL_DELTA); }, maxTop},
        {"scroll bar: top", [&] { scrollBar(SB_TOP); }, 0},
        {"scroll bar: line down", [&] { scrollBar(SB_LINEDOWN); }, 1},
        {"scroll bar: line up", [&] { scrollBar(SB_LINEUP); }, 0},
        {"scroll bar: page down", [&] { scrollBar(SB_PAGEDOWN); }, std::min(per, maxTop)},
        {"scroll bar: page up", [&] { scrollBar(SB_PAGEUP); }, 0},
        {"scroll bar: thumb", [&] { scrollBar(SB_THUMBTRACK, 2); }, 2},
        {"scroll bar: thumb past the end", [&] { scrollBar(SB_THUMBPOSITION, 50); }, maxTop},
        {"scroll bar: bottom",
         [&] {
             scrollBar(SB_TOP);
             scrollBar(SB_BOTTOM);
         },
         maxTop},
        {"scroll by pixels, a whole row up",
         [&] { EXPECT_TRUE(send(LVM_SCROLL, 0, reinterpret_cast<void*>(static_cast<LPARAM>(-rh)))); }, maxTop - 1},
        {"scroll by less than half a row",
         [&] { send(LVM_SCROLL, 0, reinterpret_cast<void*>(static_cast<LPARAM>(-(rh / 2 - 1)))); }, maxTop - 1},
        {"scroll by two rows", [&] { send(LVM_SCROLL, 0, reinterpret_cast<void*>(static_cast<LPARAM>(-2 * rh))); },
         maxTop - 3},
    };
    for (const ScrollStep& s : scrolls) {
        SCOPED_TRACE(s.name);
        s.act();
        kst::test::drain();
        EXPECT_EQ(top(), s.top);
        EXPECT_EQ(rowRect(top()).top, first.top);
    }
    // None of these scrolls sent a notification.
    EXPECT_TRUE(notes().empty());
    // Still row 0 from the last home step, since scrolling never changed the selection.
    EXPECT_EQ(selected(), 0);

    // Fewer rows pull the view back; no rows start it again from the top.
    scrollBar(SB_BOTTOM);
    kst::test::drain();
    // Deleting the bottom rows pulls the top back to 8-per, or to 0 when eight rows fit.
    send(LVM_DELETEITEM, 9);
    send(LVM_DELETEITEM, 8);
    EXPECT_EQ(top(), std::max(0, 8 - per));
    send(LVM_DELETEALLITEMS);
    EXPECT_EQ(top(), 0);
    for (int i = 0; i < 3; ++i) addRow(i, i);
    wheel(-WHEEL_DELTA);
    kst::test::drain();
    // Three rows only scroll when per is less than 3.
    EXPECT_EQ(top(), std::max(0, 3 - per));
}

// A part of a row showing is enough when asked for; a click on it brings it in whole.
TEST_F(ListView, PartlyShownRows)
{
    make(10);
    int per = perPage();
    RECT first = rowRect(0);
    int rh = first.bottom - first.top;
    RECT w{};
    GetWindowRect(lv, &w);
    // Half a row more than the whole rows (and the bottom border).
    int height = first.top + per * rh + rh / 2 + 1;
    MoveWindow(lv, 30, 30, w.right - w.left, height, TRUE);
    // Only whole rows count per page, so half a row more leaves the count unchanged.
    ASSERT_EQ(perPage(), per);
    // With lParam TRUE a partly shown row is enough, so the view stays at 0. FALSE asks for the
    // whole row and scrolls by one.
    EXPECT_TRUE(send(LVM_ENSUREVISIBLE, static_cast<WPARAM>(per), reinterpret_cast<void*>(TRUE)));
    EXPECT_EQ(top(), 0);
    EXPECT_TRUE(send(LVM_ENSUREVISIBLE, static_cast<WPARAM>(per), reinterpret_cast<void*>(FALSE)));
    EXPECT_EQ(top(), 1);
    send(LVM_ENSUREVISIBLE, 0, nullptr);
    // Row per is half shown again after the scroll back. Clicking it selects it and scrolls it
    // fully in, so top becomes 1.
    click(per);
    kst::test::drain();
    EXPECT_EQ(selected(), per);
    EXPECT_EQ(top(), 1);
}

// ---- columns ------------------------------------------------------------------------------------

TEST_F(ListView, ColumnOrderArrayOnlyTakesEveryColumnOnce)
{
    make(2);
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2}));
    struct Case {
        const char* name;
        std::vector<int> order;
        WPARAM count;
        bool ok;
    } cases[] = {
        {"a permutation", {2, 0, 1}, 3, true},
        {"a column twice", {0, 0, 1}, 3, false},
        {"a column that does not exist", {0, 1, 3}, 3, false},
        {"too few", {1, 0, 2}, 2, false},
        {"back in order", {0, 1, 2}, 3, true},
        {"another permutation", {1, 2, 0}, 3, true},
    };
    // The expected order, which changes only when a call is accepted.
    std::vector<int> now = {0, 1, 2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(send(LVM_SETCOLUMNORDERARRAY, c.count, c.order.data()) != 0, c.ok);
        if (c.ok) now = c.order;
        EXPECT_EQ(order(), now);
    }
    // A null array and a count short of the column count are both refused.
    EXPECT_FALSE(send(LVM_SETCOLUMNORDERARRAY, 3, nullptr));
    EXPECT_FALSE(send(LVM_GETCOLUMNORDERARRAY, 2, now.data()));

    // LVCF_ORDER reads and sets a column's place; the items keep their texts per column.
    LVCOLUMNA col{};
    col.mask = LVCF_ORDER;
    ASSERT_TRUE(send(LVM_GETCOLUMNA, 0, &col));
    // After the last accepted order {1, 2, 0}, column 0 sits at place 2.
    EXPECT_EQ(col.iOrder, 2);
    // Moving column 0 to place 0 shifts the others after it in their relative order, giving {0, 1,
    // 2}.
    col.iOrder = 0;
    ASSERT_TRUE(send(LVM_SETCOLUMNA, 0, &col));
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2}));
    char buf[32] = {};
    LVITEMA it{};
    it.iSubItem = 2;
    it.pszText = buf;
    it.cchTextMax = sizeof buf;
    send(LVM_GETITEMTEXTA, 1, &it);
    EXPECT_STREQ(buf, "KST-4001");
    // The label is the first column's cell, wherever that column is shown.
    send(LVM_SETCOLUMNORDERARRAY, 3, std::array<int, 3>{2, 0, 1}.data());
    RECT label = rowRect(0, LVIR_LABEL), bounds = rowRect(0, LVIR_BOUNDS);
    EXPECT_EQ(label.left, bounds.left + 110);
    EXPECT_EQ(label.right, label.left + 22);
    EXPECT_EQ(bounds.right - bounds.left, 22 + 102 + 110);
    RECT icon{1, 0, 0, 0};  // LVIR_ICON: the list shows no icons
    EXPECT_FALSE(send(LVM_GETITEMRECT, 0, &icon));

    // Inserting and deleting columns keeps the others' places.
    send(LVM_SETCOLUMNORDERARRAY, 3, std::array<int, 3>{2, 0, 1}.data());
    LVCOLUMNA extra{};
    extra.mask = LVCF_TEXT | LVCF_WIDTH;
    extra.pszText = const_cast<char*>("Extra");
    extra.cx = 40;
    // Inserting at index 1 renumbers the old columns 1 and 2 to 2 and 3. The new column takes
    // display place 1, so {2, 0, 1} becomes {3, 1, 0, 2}.
    EXPECT_EQ(send(LVM_INSERTCOLUMNA, 1, &extra), 1);
    std::vector<int> four(4, -1);
    ASSERT_TRUE(send(LVM_GETCOLUMNORDERARRAY, 4, four.data()));
    EXPECT_EQ(four, (std::vector<int>{3, 1, 0, 2}));
    // Deleting column 0 renumbers 1, 2 and 3 down to 0, 1 and 2. {3, 1, 2} becomes {2, 0, 1}.
    EXPECT_TRUE(send(LVM_DELETECOLUMN, 0));
    EXPECT_EQ(order(), (std::vector<int>{2, 0, 1}));
    // Only three columns remain, so index 3 does not exist.
    EXPECT_FALSE(send(LVM_DELETECOLUMN, 3));
}

// ---- on the desktop -----------------------------------------------------------------------------

void run(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

// The colour of a screen pixel as 0xRRGGBB, read through ImageMagick.
uint32_t screenPixel(int x, int y)
{
    // The txt: output carries the colour as "#" followed by hex digits. The six digits after the
    // "#" of the last matching line are kept.
    std::string cmd =
        "import -window root -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) + " -depth 8 txt:- 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    // 0xFFFFFFFF never equals a 24-bit colour, so a failed read fails every comparison.
    if (!p) return 0xFFFFFFFF;
    char line[256];
    uint32_t rgb = 0xFFFFFFFF;
    while (fgets(line, sizeof line, p)) {
        const char* hash = std::strchr(line, '#');
        if (hash && std::strlen(hash) >= 7)
            rgb = static_cast<uint32_t>(std::strtoul(std::string(hash + 1, 6).c_str(), nullptr, 16));
    }
    pclose(p);
    return rgb;
}

class ListViewDesktop : public ListView {
protected:
    // The list's top-left corner on the screen.
    POINT origin()
    {
        RECT w{};
        GetWindowRect(lv, &w);
        return {w.left, w.top};
    }
    POINT rowPoint(int i, int x = 40)
    {
        RECT r = rowRect(i);
        POINT o = origin();
        // x is measured from the list's left edge, and y is the middle of the row's rect.
        return {o.x + x, o.y + (r.top + r.bottom) / 2};
    }
    // The middle of the header item at display position p.
    POINT headerPoint(int p)
    {
        // Walks the columns in display order, summing the widths before place p and adding half of
        // p's own. y is halfway between the list's top and the first shown row, which lies inside
        // the header.
        std::vector<int> o = order();
        int x = 1;
        for (int q = 0; q < p; ++q)
            x += static_cast<int>(send(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(o[static_cast<size_t>(q)])));
        x += static_cast<int>(send(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(o[static_cast<size_t>(p)]))) / 2;
        POINT at = origin();
        return {at.x + x, at.y + rowRect(top()).top / 2};
    }
    static std::string at(POINT p) { return std::to_string(p.x) + " " + std::to_string(p.y); }
    void mouse(const std::string& what) { run("xdotool " + what); }
    bool waitFor(const std::function<bool()>& pred) { return pumpUntil(pred, 5000); }
    void settle()
    {
        // Pumps for 300 ms with nothing to wait for, letting painting and posted input settle.
        pumpUntil([] { return false; }, 300);
    }
    // For what shows on the screen: pumps a while between looks.
    bool eventually(const std::function<bool()>& pred)
    {
        // Up to 30 looks, 100 ms of pumping apart, then one final look.
        for (int i = 0; i < 30; ++i) {
            if (pred()) return true;
            pumpUntil([] { return false; }, 100);
        }
        return pred();
    }
    // A picture of the dialog, in the working folder.
    void shot(const std::string& name)
    {
        RECT r{};
        GetWindowRect(dlg, &r);
        // Crops the dialog's screen rectangle into listview-<name>.png.
        run("import -window root -crop " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) +
            "+" + std::to_string(r.left) + "+" + std::to_string(r.top) + " +repage listview-" + name + ".png");
    }
};

TEST_F(ListViewDesktop, KeysClicksWheelScrollBarAndHeaderDrag)
{
    make(10);
    ASSERT_TRUE(pumpUntil([&] { return IsWindowVisible(dlg) != 0; }));
    settle();
    int per = perPage();

    // A click selects the row and gives the list the keyboard.
    mouse("mousemove --sync " + at(rowPoint(1)) + " click 1");
    ASSERT_TRUE(waitFor([] { return !notes().empty() && notes().back().code == NM_CLICK; }));
    EXPECT_EQ(notes(), (std::vector<Note>{changed(1, 3, 0), clicked(1)}));
    notes().clear();
    // The selected row of the focused list in the highlight colour, the others white.
    POINT sel = rowPoint(1, 18), other = rowPoint(0, 18);  // right of the short number
    EXPECT_TRUE(eventually([&] { return screenPixel(sel.x, sel.y) == 0x0A246Au; }));
    EXPECT_EQ(screenPixel(other.x, other.y), 0xFFFFFFu);
    shot("selected");

    mouse("key Down");
    ASSERT_TRUE(waitFor([] { return notes().size() >= 2; }));
    EXPECT_EQ(notes(), (std::vector<Note>{changed(1, 0, 3), changed(2, 3, 0)}));
    mouse("key End");
    ASSERT_TRUE(waitFor([&] { return selected() == 9; }));
    // End scrolls so the last row is at the bottom: top = 10 - per.
    EXPECT_EQ(top(), 10 - per);
    settle();
    shot("end");
    mouse("key Home");
    ASSERT_TRUE(waitFor([&] { return selected() == 0 && top() == 0; }));

    // The wheel over the rows, then the scroll bar's down arrow and its track.
    mouse("mousemove --sync " + at(rowPoint(0)) + " click 5");
    ASSERT_TRUE(waitFor([&] { return top() == std::min(3, 10 - per); }));
    mouse("click 4");
    ASSERT_TRUE(waitFor([&] { return top() == 0; }));
    RECT w{};
    GetWindowRect(lv, &w);
    // 9 px in from the bottom-right corner lies in the scroll bar's down arrow, which scrolls one
    // row.
    mouse("mousemove --sync " + std::to_string(w.right - 9) + " " + std::to_string(w.bottom - 9) + " click 1");
    ASSERT_TRUE(waitFor([&] { return top() == 1; }));
    // 20 px up lies on the track below the thumb, which pages down by per rows, capped at 10 -
    // per.
    mouse("mousemove --sync " + std::to_string(w.right - 9) + " " + std::to_string(w.bottom - 20) + " click 1");
    ASSERT_TRUE(waitFor([&] { return top() == std::min(1 + per, 10 - per); }));
    EXPECT_EQ(selected(), 0);  // scrolling leaves the selection
    settle();
    shot("scrolled");
    // Brings row 0 back to the top before the header positions are measured.
    send(LVM_ENSUREVISIBLE, 0, nullptr);

    // Dragging the first header item past the middle of the second swaps them.
    POINT from = headerPoint(0), to = headerPoint(1);
    // Press, nudge 6 px to start the drag, then move 10 px past the middle of the second item. The
    // release comes after the picture.
    mouse("mousemove --sync " + at(from) + " mousedown 1 mousemove --sync " + std::to_string(from.x + 6) + " " +
          std::to_string(from.y) + " mousemove --sync " + std::to_string(to.x + 10) + " " + std::to_string(to.y));
    settle();
    shot("header-drag");
    mouse("mouseup 1");
    ASSERT_TRUE(waitFor([&] { return order() == std::vector<int>{1, 0, 2}; }));
    settle();
    shot("reordered");

    // Without LVS_EX_HEADERDRAGDROP the same drag leaves the order; a click afterwards shows
    // that the drag has been handled.
    send(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_HEADERDRAGDROP, nullptr);
    from = headerPoint(0);
    to = headerPoint(1);
    mouse("mousemove --sync " + at(from) + " mousedown 1 mousemove --sync " + std::to_string(from.x + 6) + " " +
          std::to_string(from.y) + " mousemove --sync " + std::to_string(to.x + 10) + " " + std::to_string(to.y) +
          " mouseup 1");
    notes().clear();
    // This click's NM_CLICK arrives after the drag's events, so the order is read only once the
    // drag has been handled.
    mouse("mousemove --sync " + at(rowPoint(2)) + " click 1");
    ASSERT_TRUE(waitFor([] { return !notes().empty() && notes().back().code == NM_CLICK; }));
    EXPECT_EQ(order(), (std::vector<int>{1, 0, 2}));

    // A divider dragged to the right widens the column on its left.
    from = headerPoint(0);
    // Place 0 now shows column 1. Its right divider lies half its width right of from.x.
    int cx = static_cast<int>(send(LVM_GETCOLUMNWIDTH, 1));
    int divider = from.x - cx / 2 + cx;
    mouse("mousemove --sync " + std::to_string(divider) + " " + std::to_string(from.y) +
          " mousedown 1 mousemove --sync " + std::to_string(divider + 10) + " " + std::to_string(from.y) +
          " mousemove --sync " + std::to_string(divider + 20) + " " + std::to_string(from.y) + " mouseup 1");
    // Dragging the divider 20 px to the right widens column 1 by exactly 20.
    ASSERT_TRUE(waitFor([&] { return send(LVM_GETCOLUMNWIDTH, 1) == cx + 20; }));

    // A double-click on a row.
    notes().clear();
    // Two clicks 80 ms apart make the double-click.
    mouse("mousemove --sync " + at(rowPoint(1)) + " click --repeat 2 --delay 80 1");
    ASSERT_TRUE(waitFor([] {
        for (const Note& n : notes())
            if (n.code == NM_DBLCLK) return true;
        return false;
    })) << ::testing::PrintToString(notes());
    EXPECT_EQ(notes().back(), doubleClicked(1));
    EXPECT_EQ(selected(), 1);

    // Tab takes the focus away: the selection still shows (LVS_SHOWSELALWAYS), in the face colour.
    mouse("key Tab");
    POINT row1 = rowPoint(1, 100);  // right of the name, now in the first column
    EXPECT_TRUE(eventually([&] { return screenPixel(row1.x, row1.y) == 0xD4D0C8u; }));
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 1007));
    settle();
    shot("unfocused");

    // The scroll bar is there while the rows do not fit, and only then.
    auto barFace = [&] {
        return screenPixel(w.right - 15, w.bottom - 12);
    };  // in the down arrow's box, beside the arrow
    EXPECT_TRUE(eventually([&] { return barFace() == 0xD4D0C8u; }));
    while (count() > per) send(LVM_DELETEITEM, 0);
    EXPECT_TRUE(eventually([&] { return barFace() == 0xFFFFFFu; }));
}

}  // namespace
