#include "support.h"

#include <gtest/gtest.h>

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

class Controls : public ::testing::Test {
protected:
    void SetUp() override
    {
        notes().clear();
        kst::dlg::Builder b(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 220, 120,
                          "Controls");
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
        {"48", 1, 1},           // prefix
        {"88.2 KHZ", 2, 2},     // whole text, other case
        {"22", CB_ERR, 2},      // no match leaves the selection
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

}  // namespace
