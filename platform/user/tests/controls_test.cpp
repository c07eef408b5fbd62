#include "support.h"

#include <gtest/gtest.h>

#include "popup.h"  // after gtest: Xlib's macros (None, Bool) would clash

#include <atomic>
#include <thread>

using kst::test::pumpUntil;

namespace {

struct Note {
    UINT msg;
    int id;
    UINT code;
    int item;
    UINT newState, oldState;
    LRESULT checkAtNotify;
    LRESULT selAtNotify;
};

std::vector<Note>& notes()
{
    static std::vector<Note> v;
    return v;
}

INT_PTR CALLBACK recordingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_COMMAND) {
        HWND ctl = reinterpret_cast<HWND>(lp);
        notes().push_back({msg, LOWORD(wp), HIWORD(wp), -1, 0, 0, ctl ? SendMessageA(ctl, BM_GETCHECK, 0, 0) : 0,
                           ctl ? SendMessageA(ctl, CB_GETCURSEL, 0, 0) : 0});
        return TRUE;
    }
    if (msg == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(lp);
        Note n{msg, static_cast<int>(hdr->idFrom), hdr->code, -1, 0, 0, 0, 0};
        if (hdr->code == LVN_ITEMCHANGED) {
            auto* lv = reinterpret_cast<NMLISTVIEW*>(lp);
            n.item = lv->iItem;
            n.newState = lv->uNewState;
            n.oldState = lv->uOldState;
        } else if (hdr->code == NM_DBLCLK) {
            n.item = reinterpret_cast<NMITEMACTIVATE*>(lp)->iItem;
        }
        notes().push_back(n);
        SetWindowLongPtrA(h, DWLP_MSGRESULT, 0);
        return TRUE;
    }
    return FALSE;
}

// The window's place once the window manager has put the dialog where it stays.
RECT settledRect(HWND h)
{
    RECT last{-1, -1, -1, -1}, now{};
    for (int i = 0; i < 20; ++i) {
        pumpUntil([] { return false; }, 100);
        GetWindowRect(h, &now);
        if (std::memcmp(&now, &last, sizeof now) == 0) break;
        last = now;
    }
    return now;
}

class Controls : public ::testing::Test {
protected:
    void SetUp() override
    {
        notes().clear();
        kst::dlg::Builder b(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 220,
                            120, "Controls");
        b.add(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 10, 10, 9, 10, 1017, 0x80, "");
        b.add(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL, 30, 10, 68, 52, 1000, 0x85, "");
        b.add(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL, 110, 10, 68, 52, 1003, 0x85, "");
        b.add(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSCROLL, 10, 40,
              159, 44, 1013, "SysListView32", "");
        b.add(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_LEFT, 10, 95, 100, 14, 1014, 0x81, "");
        bytes = b.bytes();
        dlg = CreateDialogIndirectParamA(nullptr, bytes.data(), nullptr, recordingProc, 0);
        ASSERT_NE(dlg, nullptr);
    }
    void TearDown() override { DestroyWindow(dlg); }

    LRESULT combo(int id, UINT msg, WPARAM wp = 0, const char* text = nullptr)
    {
        return SendDlgItemMessageA(dlg, id, msg, wp, reinterpret_cast<LPARAM>(text));
    }
    std::string comboText(int id, int i)
    {
        char buf[64] = {};
        combo(id, CB_GETLBTEXT, static_cast<WPARAM>(i), buf);
        return buf;
    }

    std::vector<uint8_t> bytes;
    HWND dlg = nullptr;
};

TEST_F(Controls, CheckBoxTogglesItselfBeforeNotifyingAndSetCheckIsSilent)
{
    HWND box = GetDlgItem(dlg, 1017);
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    PostMessageA(box, KST_WM_CLICK, 0, 0);  // what a mouse click on the box posts
    ASSERT_TRUE(pumpUntil([] { return !notes().empty(); }));
    EXPECT_EQ(notes()[0].id, 1017);
    EXPECT_EQ(notes()[0].code, static_cast<UINT>(BN_CLICKED));
    EXPECT_EQ(notes()[0].checkAtNotify, BST_CHECKED);
    notes().clear();
    SendMessageA(box, BM_SETCHECK, BST_UNCHECKED, 0);
    kst::test::drain();
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(Controls, ComboSortsSelectsByPrefixAndNotifiesOnlyUserChoices)
{
    for (const char* t : {"96.0 kHz", "44.1 kHz", "88.2 kHz", "48.0 kHz"}) combo(1000, CB_ADDSTRING, 0, t);
    EXPECT_EQ(combo(1000, CB_GETCOUNT), 4);
    EXPECT_EQ(comboText(1000, 0), "44.1 kHz");
    EXPECT_EQ(comboText(1000, 3), "96.0 kHz");
    EXPECT_EQ(combo(1000, CB_GETCURSEL), CB_ERR);
    // Case-insensitive sort, unsorted list keeps insertion order.
    combo(1003, CB_ADDSTRING, 0, "b");
    combo(1003, CB_ADDSTRING, 0, "A");
    EXPECT_EQ(comboText(1003, 0), "b");
    combo(1003, CB_RESETCONTENT);
    EXPECT_EQ(combo(1003, CB_GETCOUNT), 0);

    struct Case {
        const char* text;
        LRESULT result;
        LRESULT selAfter;
    } cases[] = {
        {"48", 1, 1},        // prefix
        {"88.2 KHZ", 2, 2},  // whole text, other case
        {"22", CB_ERR, 2},   // no match leaves the selection
    };
    for (const Case& c : cases) {
        EXPECT_EQ(combo(1000, CB_SELECTSTRING, static_cast<WPARAM>(-1), c.text), c.result) << c.text;
        EXPECT_EQ(combo(1000, CB_GETCURSEL), c.selAfter) << c.text;
    }
    EXPECT_EQ(combo(1000, CB_SETCURSEL, 0), 0);
    EXPECT_EQ(combo(1000, CB_SETCURSEL, 9), CB_ERR);
    EXPECT_EQ(combo(1000, CB_GETCURSEL), CB_ERR);
    kst::test::drain();
    EXPECT_TRUE(notes().empty());  // selecting from code sends nothing

    // The user's choice (what the drop-down posts) selects and notifies once.
    PostMessageA(GetDlgItem(dlg, 1000), KST_WM_SELECT, 3, 0);
    ASSERT_TRUE(pumpUntil([] { return !notes().empty(); }));
    EXPECT_EQ(notes()[0].id, 1000);
    EXPECT_EQ(notes()[0].code, static_cast<UINT>(CBN_SELCHANGE));
    EXPECT_EQ(notes()[0].selAtNotify, 3);

    // A disabled combo box takes no user choice.
    notes().clear();
    EnableWindow(GetDlgItem(dlg, 1000), FALSE);
    PostMessageA(GetDlgItem(dlg, 1000), KST_WM_SELECT, 1, 0);
    kst::test::drain();
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(combo(1000, CB_GETCURSEL), 3);
}

// The drop-down list on the desktop, driven as a user would from another thread while the
// dialog's thread runs its messages.
class DropDownList : public Controls {
protected:
    // What the user does, given where the combo box is on the screen.
    using Step = std::function<bool(kst::test::XDesktop&, const RECT& box)>;

    // Runs the step and pumps until it is done and `notified` more notifications came.
    void run(const Step& step, size_t notified)
    {
        RECT box = settledRect(GetDlgItem(dlg, 1003));
        std::atomic<bool> done{false};
        bool ok = false;
        std::thread user([&] {
            kst::test::XDesktop desk;
            ok = step(desk, box);
            done = true;
            PostThreadMessageA(0, WM_NULL, 0, 0);  // wakes the pump to see it
        });
        bool pumped = pumpUntil([&] { return done && notes().size() >= notified; }, 15000);
        user.join();
        ASSERT_TRUE(ok);
        ASSERT_TRUE(pumped) << notes().size() << " notifications";
        pumpUntil([] { return false; }, 300);  // time for one too many to show
    }

    std::vector<LRESULT> selectionsNotified() const
    {
        std::vector<LRESULT> out;
        for (const Note& n : notes())
            if (n.id == 1003 && n.code == CBN_SELCHANGE) out.push_back(n.selAtNotify);
        return out;
    }
};

TEST_F(DropDownList, EveryPickNotifiesTheCurrentItemToo_ArrowsEachMove_CodeAndClosingNever)
{
    for (const char* t : {"2.0 ms", "3.0 ms", "4.0 ms"}) combo(1003, CB_ADDSTRING, 0, t);
    combo(1003, CB_SETCURSEL, 1);
    kst::test::drain();
    EXPECT_TRUE(notes().empty()) << "CB_SETCURSEL notifies nothing";
    const uint32_t white = 0xFFFFFF, highlight = kst::test::kMenuHighlight;
    auto openList = [](const RECT& box) { return kst::test::clickAt(box.left + 20, box.top + 8); };

    // Opens the list with a click on the field, then picks row `row` of three with the mouse.
    auto pick = [=](int row, bool look) {
        return [=](kst::test::XDesktop& desk, const RECT& box) {
            if (!openList(box)) return false;
            Window w = desk.waitForPopup("menu");
            if (!w) return false;
            kst::test::ScreenRect list = desk.rect(w);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (look) {
                std::system("import -window root combo-list.png");
                // Below the field, as wide as the box, the selected row lit, the others white.
                EXPECT_NEAR(list.x, box.left, 1);
                EXPECT_NEAR(list.y, box.top + 21, 4);
                EXPECT_GE(list.w, static_cast<int>(box.right - box.left));
                EXPECT_EQ(desk.pixel(list.right() - 4, kst::test::rowY(list, 1, 3)), highlight);
                EXPECT_EQ(desk.pixel(list.right() - 4, kst::test::rowY(list, 0, 3)), white);
                EXPECT_EQ(desk.pixel(list.right() - 4, kst::test::rowY(list, 2, 3)), white);
                EXPECT_EQ(desk.pixel(list.x, list.cy()), 0x000000u) << "the list's frame";
            }
            return kst::test::clickRow(desk, list, row, 3) && desk.waitPopupsGone("menu");
        };
    };

    // The item already selected, picked with the mouse: notified like any other pick.
    run(pick(1, true), 1);
    EXPECT_EQ(selectionsNotified(), std::vector<LRESULT>{1});
    notes().clear();
    run(pick(2, false), 1);
    EXPECT_EQ(selectionsNotified(), std::vector<LRESULT>{2});
    EXPECT_EQ(combo(1003, CB_GETCURSEL), 2);

    // A click beside the list, and Escape, close it without a choice; then the arrows move the
    // closed list's selection, each move a notification, none past the first item.
    notes().clear();
    run(
        [=](kst::test::XDesktop& desk, const RECT& box) {
            return openList(box) && desk.waitForPopup("menu") != 0 && kst::test::clickAt(box.right + 300, box.top) &&
                   desk.waitPopupsGone("menu") && openList(box) && desk.waitForPopup("menu") != 0 &&
                   kst::test::xdotool("key Escape") && desk.waitPopupsGone("menu") &&
                   kst::test::xdotool("key Up Up Up Down");
        },
        3);
    EXPECT_EQ(selectionsNotified(), (std::vector<LRESULT>{1, 0, 1}));
    EXPECT_EQ(combo(1003, CB_GETCURSEL), 1);
}

// A press beside an open menu closes it at once; the button is let go only afterwards. The
// dialog's next click must still arrive whole.
TEST_F(Controls, APressThatClosesAMenuLeavesTheNextClickWhole)
{
    RECT check = settledRect(GetDlgItem(dlg, 1017)), frame = settledRect(dlg);
    HMENU bar = kst::test::trayMenu();
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread user([&] {
        kst::test::XDesktop desk;
        ok = desk.waitForPopup("menu") != 0 && kst::test::moveTo(frame.right + 150, frame.bottom + 50) &&
             kst::test::xdotool("mousedown 1") && desk.waitPopupsGone("menu") &&
             kst::test::xdotool("sleep 0.3 mouseup 1") &&
             kst::test::clickAt((check.left + check.right) / 2, (check.top + check.bottom) / 2);
        done = true;
        PostThreadMessageA(0, WM_NULL, 0, 0);  // wakes the pump to see it
    });
    EXPECT_EQ(TrackPopupMenu(GetSubMenu(bar, 0), TPM_RETURNCMD, frame.right + 20, frame.top + 20, 0, dlg, nullptr), 0);
    bool clicked = pumpUntil([&] { return done && !notes().empty(); }, 10000);
    user.join();
    DestroyMenu(bar);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(clicked) << "the click on the check box was lost";
    EXPECT_EQ(notes()[0].id, 1017);
    EXPECT_EQ(notes()[0].code, static_cast<UINT>(BN_CLICKED));
}

TEST_F(Controls, ListViewItemsSubItemsDataSelectionAndNotifications)
{
    HWND lv = GetDlgItem(dlg, 1013);
    const char* heads[] = {"#", "KESTRUN name", "Serial number"};
    int widths[] = {22, 102, 110};
    for (int i = 0; i < 3; ++i) {
        LVCOLUMNA col{};
        col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        col.fmt = LVCFMT_LEFT;
        col.cx = widths[i];
        col.pszText = const_cast<char*>(heads[i]);
        EXPECT_EQ(SendMessageA(lv, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&col)), i);
    }
    EXPECT_EQ(SendMessageA(lv, LVM_GETCOLUMNWIDTH, 1, 0), 102);
    LRESULT ex = SendMessageA(lv, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
    SendMessageA(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, ex | 0x31);
    EXPECT_EQ(SendMessageA(lv, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0x31);
    for (int i = 0; i < 3; ++i) {
        std::string num = std::to_string(i + 1), name = "Unit " + num;
        LVITEMA it{};
        it.mask = LVIF_TEXT | LVIF_PARAM;
        it.iItem = i;
        it.pszText = num.data();
        it.lParam = 100 + i;
        EXPECT_EQ(SendMessageA(lv, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it)), i);
        it.iSubItem = 1;
        it.pszText = name.data();
        SendMessageA(lv, LVM_SETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    }
    EXPECT_EQ(SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0), 3);
    char buf[32];
    LVITEMA get{};
    get.iSubItem = 1;
    get.pszText = buf;
    get.cchTextMax = sizeof buf;
    SendMessageA(lv, LVM_GETITEMTEXTA, 2, reinterpret_cast<LPARAM>(&get));
    EXPECT_STREQ(buf, "Unit 3");
    LVITEMA data{};
    data.mask = LVIF_PARAM;
    data.iItem = 1;
    ASSERT_TRUE(SendMessageA(lv, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&data)));
    EXPECT_EQ(data.lParam, 101);
    EXPECT_EQ(SendMessageA(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1);
    notes().clear();

    // Selecting from code notifies too; single selection moves the selection.
    LVITEMA st{};
    st.state = st.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    EXPECT_TRUE(SendMessageA(lv, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&st)));
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_EQ(notes()[0].code, LVN_ITEMCHANGED);
    EXPECT_EQ(notes()[0].item, 1);
    EXPECT_EQ(notes()[0].newState, static_cast<UINT>(LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_EQ(SendMessageA(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
    notes().clear();
    SendMessageA(lv, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&st));
    ASSERT_EQ(notes().size(), 2u);
    EXPECT_EQ(notes()[0].item, 1);
    EXPECT_EQ(notes()[0].newState, 0u);
    EXPECT_EQ(notes()[1].item, 2);
    EXPECT_EQ(SendMessageA(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
    // A missing row changes nothing.
    notes().clear();
    EXPECT_FALSE(SendMessageA(lv, LVM_SETITEMSTATE, 7, reinterpret_cast<LPARAM>(&st)));
    EXPECT_TRUE(notes().empty());

    // The user's click and double-click.
    PostMessageA(lv, KST_WM_SELECT, 0, 0);
    PostMessageA(lv, KST_WM_DBLCLK, 0, 0);
    ASSERT_TRUE(pumpUntil([] {
        for (auto& n : notes())
            if (n.code == NM_DBLCLK) return true;
        return false;
    }));
    EXPECT_EQ(SendMessageA(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
    EXPECT_EQ(notes().back().item, 0);
    EXPECT_EQ(notes().back().id, 1013);

    SendMessageA(lv, LVM_DELETEITEM, 0, 0);
    EXPECT_EQ(SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0), 2);
    SendMessageA(lv, LVM_DELETEALLITEMS, 0, 0);
    EXPECT_EQ(SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0), 0);
}

TEST_F(Controls, EditTextRoundTrips)
{
    HWND ed = GetDlgItem(dlg, 1014);
    EXPECT_TRUE(SetWindowTextA(ed, "KESTRUN one"));
    char buf[64];
    EXPECT_EQ(GetWindowTextA(ed, buf, sizeof buf), 11);
    EXPECT_STREQ(buf, "KESTRUN one");
    EXPECT_EQ(GetWindowTextLengthA(ed), 11);
    EXPECT_EQ(GetWindowTextA(ed, buf, 4), 3);
    EXPECT_STREQ(buf, "KES");
}

// ---- the enabled state on the screen ----------------------------------------------------------

// Leaves the focus where it is: no caret or focus mark in the pictures.
INT_PTR CALLBACK noFocusProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

void fillCheckBox(HWND h) { SendMessageA(h, BM_SETCHECK, BST_CHECKED, 0); }

void fillDropDownList(HWND h)
{
    SendMessageA(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("48.0 kHz"));
    SendMessageA(h, CB_SETCURSEL, 0, 0);
}

void fillListView(HWND h)
{
    LVCOLUMNA col{};
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    col.cx = 120;
    col.pszText = const_cast<char*>("KESTRUN name");
    SendMessageA(h, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&col));
    for (int i = 0; i < 2; ++i) {
        std::string name = "Unit " + std::to_string(i + 1);
        LVITEMA it{};
        it.mask = LVIF_TEXT;
        it.iItem = i;
        it.pszText = name.data();
        SendMessageA(h, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it));
    }
    LVITEMA sel{};
    sel.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    sel.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(h, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&sel));
}

struct ControlKind {
    const char* name;
    DWORD style;
    WORD ordinal;     // the class by ordinal, or 0 for `cls`
    const char* cls;  // the class by name
    const char* text;
    short cx, cy;        // dialog units
    void (*fill)(HWND);  // what both controls show, or nullptr
};

const ControlKind kControlKinds[] = {
    {"push button", BS_PUSHBUTTON, 0x80, nullptr, "Down", 53, 14, nullptr},
    {"check box", BS_AUTOCHECKBOX, 0x80, nullptr, "Device flag", 60, 10, fillCheckBox},
    {"drop-down list", CBS_DROPDOWNLIST | WS_VSCROLL, 0x85, nullptr, "", 68, 52, fillDropDownList},
    {"edit box", WS_BORDER | ES_LEFT, 0x81, nullptr, "Studio A", 70, 14, nullptr},
    {"static text", SS_LEFT, 0x82, nullptr, "Sample rate", 60, 10, nullptr},
    {"list view", WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSCROLL, 0, "SysListView32", "", 90,
     40, fillListView},
};

// The pixels of two pictures of one place that differ by more than the rounding of blended
// edges; all of them when the sizes differ.
size_t differingPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift : {0, 8, 16}) {
            int d = static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF);
            if (d > 2 || d < -2) {
                ++n;
                break;
            }
        }
    return n;
}

// One control of each kind on a dialog: its pictures as freshly painted enabled and disabled
// (the control hidden and shown again), then the same pictures once EnableWindow changed the
// state of the control on the screen: enabled, and disabled again from a fresh enabled look.
TEST(EnabledState, EveryKindOfControlIsDrawnAgainAsFreshlyPaintedInItsNewState)
{
    ASSERT_TRUE(kst::test::moveTo(5, 5));
    kst::test::XDesktop desk;
    ASSERT_TRUE(desk.ok());
    auto shot = [&](HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        return desk.pixels({r.left, r.top, r.right - r.left, r.bottom - r.top});
    };
    // The control's picture once two in a row are alike.
    auto settled = [&](HWND h) {
        std::vector<uint32_t> last, now;
        for (int i = 0; i < 30; ++i) {
            pumpUntil([] { return false; }, 100);
            now = shot(h);
            if (!now.empty() && now == last) break;
            last = now;
        }
        return now;
    };
    auto fresh = [&](HWND h) {
        ShowWindow(h, SW_HIDE);
        pumpUntil([] { return false; }, 100);
        ShowWindow(h, SW_SHOWNA);
        return settled(h);
    };
    // Waits for the control to show `look`; the pixels that differ from it then.
    auto becomes = [&](HWND h, const std::vector<uint32_t>& look) {
        size_t n = look.size();
        for (int i = 0; i < 30 && n != 0; ++i) {
            pumpUntil([] { return false; }, 100);
            n = differingPixels(shot(h), look);
        }
        return n;
    };
    for (const ControlKind& k : kControlKinds) {
        kst::dlg::Builder b(WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT, 0, 20, 20, static_cast<short>(k.cx + 20),
                            static_cast<short>(k.cy + 20), "Enabled state");
        const DWORD style = WS_CHILD | WS_VISIBLE | k.style;
        if (k.ordinal)
            b.add(style, 10, 10, k.cx, k.cy, 1, k.ordinal, k.text);
        else
            b.add(style, 10, 10, k.cx, k.cy, 1, k.cls, k.text);
        std::vector<uint8_t> bytes = b.bytes();
        HWND dlg = CreateDialogIndirectParamA(nullptr, bytes.data(), nullptr, noFocusProc, 0);
        ASSERT_NE(dlg, nullptr) << k.name;
        settledRect(dlg);
        HWND control = GetDlgItem(dlg, 1);
        if (k.fill) k.fill(control);
        std::vector<uint32_t> enabledLook = fresh(control);
        EnableWindow(control, FALSE);
        std::vector<uint32_t> disabledLook = fresh(control);
        ASSERT_FALSE(enabledLook.empty()) << k.name;
        ASSERT_GT(differingPixels(enabledLook, disabledLook), 0u) << k.name << ": enabled and disabled look alike";

        EXPECT_NE(EnableWindow(control, TRUE), FALSE) << k.name << " was disabled";
        EXPECT_EQ(becomes(control, enabledLook), 0u) << k.name << " enabled: pixels unlike a fresh paint's";
        fresh(control);  // the enabled look on the screen whatever came before
        EXPECT_EQ(EnableWindow(control, FALSE), FALSE) << k.name << " was enabled";
        EXPECT_EQ(becomes(control, disabledLook), 0u) << k.name << " disabled: pixels unlike a fresh paint's";
        DestroyWindow(dlg);
    }
}

}  // namespace
