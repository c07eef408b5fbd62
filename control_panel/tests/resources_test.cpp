// The program's resources as the dialogs, menus and strings must be: every template field,
// the start lists, the tray menu, the strings, the icon and the pictures.
#include "support.h"

#include <gtest/gtest.h>

namespace {

// One dialog item as the template must hold it; items are listed in template order because the
// test compares them by index.
struct ItemSpec {
    int id;
    WORD cls;           // KST_CLASS_* ordinal, or 0 for the list view
    const char* title;  // null: a picture ordinal in `picture`
    WORD picture;
    // Position and size in dialog units, as stored in the template.
    short x, y, cx, cy;
    DWORD style, exStyle;
};

// One dialog template: caption, size, styles, font weight and its items in order.
struct DialogSpec {
    UINT id;
    const char* caption;
    short cx, cy;
    DWORD style, exStyle;
    // Font weight stored in the extended template: 0 for the main and about dialogs, 400 for the
    // name dialog.
    WORD weight;
    std::vector<ItemSpec> items;
};

// Every shown item's style is this or kHidden combined with its own flags, and must match the
// template exactly.
const DWORD kChild = WS_CHILD | WS_VISIBLE;
const DWORD kHidden = WS_CHILD | WS_DISABLED | WS_TABSTOP;  // not visible, disabled

// Each entry is compared field by field with the template of its id, so any change to a dialog in
// the resources needs the same change here.
const DialogSpec kDialogs[] = {
    {IDD_MAIN_DIALOG,
     "Orvandel KESTRUN",
     258,
     214,
     WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
     WS_EX_APPWINDOW,
     0,
     {{-1, KST_CLASS_STATIC, nullptr, IDB_MAIN_SKIN, 0, 2, 255, 212, kChild | SS_BITMAP | SS_CENTERIMAGE, 0},
      {IDC_LATENCY, KST_CLASS_COMBOBOX, "", 0, 158, 50, 68, 137,
       kChild | CBS_DROPDOWNLIST | WS_VSCROLL | CBS_NOINTEGRALHEIGHT, 0},
      {IDC_SAMPLE_RATE, KST_CLASS_COMBOBOX, "", 0, 36, 50, 68, 52, kChild | CBS_DROPDOWNLIST | WS_VSCROLL | CBS_SORT,
       0},
      {IDC_CLOCK_SOURCE, KST_CLASS_COMBOBOX, "", 0, 100, 81, 68, 116, kChild | CBS_DROPDOWNLIST | WS_VSCROLL, 0},
      {IDC_MOVE_UP, KST_CLASS_BUTTON, "Up", 0, 30, 190, 25, 11, kHidden | BS_PUSHBUTTON, 0},
      {IDC_MOVE_DOWN, KST_CLASS_BUTTON, "Down", 0, 30, 182, 25, 11, kHidden | BS_PUSHBUTTON, 0},
      {IDC_EDIT_NAME, KST_CLASS_BUTTON, "Edit name...", 0, 60, 184, 58, 12, kHidden | BS_PUSHBUTTON, 0},
      {IDC_DONE, KST_CLASS_BUTTON, "Done", 0, 33, 189, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
      {IDC_DEVICE_LIST, 0, "", 0, 59, 163, 159, 44,
       kHidden | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSCROLL, 0},
      {IDC_DEVICE_FLAG, KST_CLASS_BUTTON, "", 0, 126, 185, 8, 8, kHidden | BS_AUTOCHECKBOX, 0},
      {IDC_BOOST1, KST_CLASS_BUTTON, "", 0, 35, 135, 9, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 0},
      {IDC_BOOST2, KST_CLASS_BUTTON, "", 0, 83, 135, 9, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 0},
      {IDC_BOOST3, KST_CLASS_BUTTON, "", 0, 131, 135, 9, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 0},
      {IDC_BOOST4, KST_CLASS_BUTTON, "", 0, 179, 135, 8, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 0}}},
    {IDD_ABOUTBOX,
     "About Orvandel KESTRUN",
     200,
     217,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | DS_SETFONT | DS_FIXEDSYS,
     0,
     0,
     {{IDOK, KST_CLASS_BUTTON, "OK", 0, 16, 192, 43, 15, kChild | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON,
       WS_EX_TRANSPARENT},
      {-1, KST_CLASS_STATIC, nullptr, IDB_ABOUT_SKIN, 0, 0, 200, 217, kChild | SS_BITMAP | SS_CENTERIMAGE,
       WS_EX_TRANSPARENT}}},
    {IDD_EDIT_NAME,
     "Edit KESTRUN Name",
     186,
     67,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
     0,
     400,
     {{IDOK, KST_CLASS_BUTTON, "OK", 0, 7, 47, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
      {IDCANCEL, KST_CLASS_BUTTON, "Cancel", 0, 129, 47, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0},
      {IDC_NAME, KST_CLASS_EDIT, "", 0, 7, 23, 172, 14, kChild | WS_TABSTOP | WS_BORDER | ES_LEFT, 0},
      {-1, KST_CLASS_STATIC, "KESTRUN name:", 0, 7, 7, 59, 14, kChild | WS_GROUP | SS_LEFT, 0}}},
};

TEST(Resources, DialogTemplatesAreTheSpecifiedOnes)
{
    for (const DialogSpec& d : kDialogs) {
        kst::res::DialogTemplate t = cptest::Template(d.id);
        // Only the extended template carries weight, italic and charset, so the checks that follow
        // rely on it.
        ASSERT_TRUE(t.extended) << d.id;
        EXPECT_EQ(t.title, d.caption);
        // No template fixes a position of its own: x and y are 0.
        EXPECT_EQ(t.x, 0);
        EXPECT_EQ(t.y, 0);
        EXPECT_EQ(t.cx, d.cx) << d.id;
        EXPECT_EQ(t.cy, d.cy) << d.id;
        EXPECT_EQ(t.style, d.style) << d.id;
        EXPECT_EQ(t.exStyle, d.exStyle) << d.id;
        // No template names a menu or a window class of its own.
        EXPECT_TRUE(t.menu.isNone());
        EXPECT_TRUE(t.windowClass.isNone());
        // Every dialog has the same 8-point MS Shell Dlg font; only the weight differs per dialog.
        EXPECT_EQ(t.pointSize, 8);
        EXPECT_EQ(t.weight, d.weight) << d.id;
        EXPECT_EQ(t.italic, 0);
        EXPECT_EQ(t.charset, 1);
        EXPECT_EQ(t.typeface, "MS Shell Dlg");
        // The sizes must match before the loop indexes both vectors.
        ASSERT_EQ(t.items.size(), d.items.size()) << d.id;
        for (size_t i = 0; i < d.items.size(); ++i) {
            const ItemSpec& s = d.items[i];
            const kst::res::DialogItem& it = t.items[i];
            SCOPED_TRACE(testing::Message() << "dialog " << d.id << " item " << i);
            EXPECT_EQ(static_cast<int>(it.id), s.id);
            // A nonzero cls is checked as an ordinal class; 0 is the list view, whose class is
            // stored by name, as for IDC_DEVICE_LIST.
            if (s.cls) {
                EXPECT_TRUE(it.windowClass.isId);
                EXPECT_EQ(it.windowClass.id, s.cls);
            } else {
                EXPECT_TRUE(it.windowClass.matches(kst::res::NameOrId::named("SysListView32")));
            }
            // A null title means the item's title is an ordinal, the picture id an SS_BITMAP
            // static shows, such as IDB_MAIN_SKIN.
            if (s.title) {
                EXPECT_FALSE(it.title.isId);
                EXPECT_EQ(it.title.name, s.title);
            } else {
                EXPECT_TRUE(it.title.isId);
                EXPECT_EQ(it.title.id, s.picture);
            }
            EXPECT_EQ(it.x, s.x);
            EXPECT_EQ(it.y, s.y);
            EXPECT_EQ(it.cx, s.cx);
            EXPECT_EQ(it.cy, s.cy);
            EXPECT_EQ(it.style, s.style);
            EXPECT_EQ(it.exStyle, s.exStyle);
            // No item carries creation data.
            EXPECT_TRUE(it.extra.empty());
        }
    }
}

TEST(Resources, StartListsOfTheMainDialog)
{
    // The start lists are a RT_DLGINIT resource stored under the dialog's own id.
    HRSRC r = ::FindResourceA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDD_MAIN_DIALOG), RT_DLGINIT);
    ASSERT_NE(r, nullptr);
    std::vector<kst::res::DlgInitEntry> entries;
    ASSERT_TRUE(kst::res::parseDlgInit(::LockResource(::LoadResource(AfxGetInstanceHandle(), r)),
                                       ::SizeofResource(AfxGetInstanceHandle(), r), entries));
    const std::vector<std::pair<int, std::string>> expected = {
        {IDC_LATENCY, "1.5 ms"},       {IDC_LATENCY, "2.0 ms"},        {IDC_LATENCY, "2.5 ms"},
        {IDC_LATENCY, "3.0 ms"},       {IDC_LATENCY, "3.5 ms"},        {IDC_LATENCY, "4.0 ms"},
        {IDC_LATENCY, "6.0 ms"},       {IDC_LATENCY, "8.0 ms"},        {IDC_LATENCY, "10 ms"},
        {IDC_LATENCY, "12 ms"},        {IDC_LATENCY, "18 ms"},         {IDC_LATENCY, "25 ms"},
        {IDC_SAMPLE_RATE, "44100 Hz"}, {IDC_SAMPLE_RATE, "48000 Hz"},  {IDC_SAMPLE_RATE, "88200 Hz"},
        {IDC_SAMPLE_RATE, "96000 Hz"}, {IDC_CLOCK_SOURCE, "Internal"}, {IDC_CLOCK_SOURCE, "SPDIF"}};
    // Entries are compared in order: twelve latencies, four rates, then two clock sources.
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].controlId, expected[i].first) << i;
        // Every entry adds a string; none uses another message.
        EXPECT_EQ(entries[i].message, DLGINIT_ADDSTRING) << i;
        EXPECT_EQ(entries[i].text(), expected[i].second) << i;
        // The data holds the text and its zero, so "1.5 ms" takes 7 bytes.
        EXPECT_EQ(entries[i].data.size(), expected[i].second.size() + 1) << "with its terminating zero";
    }
}

TEST(Resources, TrayMenu)
{
    HRSRC r = ::FindResourceA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDR_TRAY_MENU), RT_MENU);
    ASSERT_NE(r, nullptr);
    kst::res::MenuTemplate m;
    ASSERT_TRUE(kst::res::parseMenu(::LockResource(::LoadResource(AfxGetInstanceHandle(), r)),
                                    ::SizeofResource(AfxGetInstanceHandle(), r), m));
    // The menu has one top item, a popup whose children are the tray's entries.
    ASSERT_EQ(m.items.size(), 1u);
    const auto& popup = m.items[0];
    EXPECT_TRUE(popup.popup);
    EXPECT_EQ(popup.text, "POPUP");
    ASSERT_EQ(popup.children.size(), 3u);
    EXPECT_EQ(popup.children[0].text, "&Restore");
    EXPECT_EQ(popup.children[0].id, static_cast<uint32_t>(ID_TRAY_RESTORE));
    // The middle child is a submenu rather than a command, so it is checked for children instead
    // of an id.
    EXPECT_TRUE(popup.children[1].popup);
    EXPECT_EQ(popup.children[1].text, "CPU");
    EXPECT_EQ(popup.children[2].text, "E&xit");
    EXPECT_EQ(popup.children[2].id, static_cast<uint32_t>(ID_TRAY_EXIT));
    const auto& cpu = popup.children[1].children;
    ASSERT_EQ(cpu.size(), 3u);
    const std::pair<const char*, int> choices[] = {
        {"High", ID_CPU_HIGH}, {"Medium", ID_CPU_MEDIUM}, {"Low", ID_CPU_LOW}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cpu[i].text, choices[i].first);
        EXPECT_EQ(cpu[i].id, static_cast<uint32_t>(choices[i].second));
    }
    // The same number names the menu and the tray icon: the menu is found through it.
    EXPECT_EQ(IDR_TRAY_MENU, 135);
}

TEST(Resources, StringsIconAndPictures)
{
    const std::pair<UINT, const char*> strings[] = {{IDS_ABOUTBOX, "&About Orvandel KESTRUN..."},
                                                    {IDS_COLUMN_NUMBER, "#"},
                                                    {IDS_COLUMN_NAME, "KESTRUN name"},
                                                    {IDS_COLUMN_SERIAL, "Serial number"}};
    for (const auto& s : strings) {
        CString text;
        // LoadString succeeds only when the string exists, so a missing id fails here before the
        // text comparison.
        EXPECT_TRUE(text.LoadString(s.first));
        EXPECT_STREQ(text, s.second);
    }

    HRSRC r = ::FindResourceA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDI_MAIN), RT_GROUP_ICON);
    ASSERT_NE(r, nullptr);
    std::vector<kst::res::IconGroupEntry> icons;
    ASSERT_TRUE(kst::res::parseIconGroup(::LockResource(::LoadResource(AfxGetInstanceHandle(), r)),
                                         ::SizeofResource(AfxGetInstanceHandle(), r), icons));
    std::vector<int> sizes;
    // Only the widths are collected; the heights are checked when each size is loaded below.
    for (const auto& e : icons) sizes.push_back(e.width);
    // The icon group must hold both a 16- and a 32-pixel image, in any order.
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), 16), sizes.end());
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), 32), sizes.end());
    for (int size : {16, 32}) {
        kst::res::Picture icon;
        // Loading each size must give an image of exactly that width and height.
        ASSERT_TRUE(kst::res::loadIcon(kst::res::moduleImage(), kst::res::NameOrId::ordinal(IDI_MAIN), size, icon));
        EXPECT_EQ(icon.width, size);
        EXPECT_EQ(icon.height, size);
    }

    const struct {
        UINT id;
        int width, height;
    } pictures[] = {{IDB_MAIN_SKIN, 393, 363}, {IDB_ABOUT_SKIN, 300, 350}};
    for (const auto& p : pictures) {
        HRSRC b = ::FindResourceA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(p.id), RT_BITMAP);
        ASSERT_NE(b, nullptr) << p.id;
        const auto* header = static_cast<const BYTE*>(::LockResource(::LoadResource(AfxGetInstanceHandle(), b)));
        // A bitmap resource starts at its BITMAPINFOHEADER, so biBitCount lies at 14 = biSize 4 +
        // biWidth 4 + biHeight 4 + biPlanes 2.
        WORD bits;
        std::memcpy(&bits, header + 14, sizeof bits);  // BITMAPINFOHEADER biBitCount
        // 24 means three bytes per pixel with no palette.
        EXPECT_EQ(bits, 24) << p.id;
        kst::res::Picture pic;
        ASSERT_TRUE(kst::res::loadBitmap(kst::res::moduleImage(),
                                         kst::res::NameOrId::ordinal(static_cast<uint16_t>(p.id)), pic));
        EXPECT_EQ(pic.width, p.width);
        EXPECT_EQ(pic.height, p.height);
    }
    // A manifest must be stored under ordinal 1, the id the loader looks for in an executable.
    EXPECT_NE(::FindResourceA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(1), RT_MANIFEST), nullptr);
}

}  // namespace
