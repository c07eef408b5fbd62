// Resources: the embedded image of test.rc, read through the Win32 calls and the readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kst/resources.h"
#include "test_ids.h"
#include "test_pattern.h"

using namespace kst::res;

namespace {

// Bytes of a resource fetched through the Win32-style calls, or an empty vector when FindResourceA
// finds nothing.
std::vector<uint8_t> resourceBytes(LPCSTR name, LPCSTR type)
{
    HRSRC r = FindResourceA(moduleInstance(), name, type);
    if (!r) return {};
    const uint8_t* p = static_cast<const uint8_t*>(LockResource(LoadResource(moduleInstance(), r)));
    return std::vector<uint8_t>(p, p + SizeofResource(moduleInstance(), r));
}

// The whole file as bytes, or an empty vector when it cannot be opened.
std::vector<uint8_t> readFile(const char* path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Finds an ordinal-typed, ordinal-named resource in a raw .res file by its header bytes,
// without the reader under test.
std::vector<uint8_t> rawResource(const std::vector<uint8_t>& file, uint16_t type, uint16_t name)
{
    // Each .res entry begins with its data size and header size, 4 bytes each, followed by type
    // and name, here both ordinals written as 0xFFFF plus the 16-bit number. The key is that
    // type-and-name pair, and the entry starts 8 bytes before the match.
    const uint8_t key[8] = {0xFF, 0xFF, static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8),
                            0xFF, 0xFF, static_cast<uint8_t>(name), static_cast<uint8_t>(name >> 8)};
    auto it = std::search(file.begin(), file.end(), std::begin(key), std::end(key));
    // A match within the first 8 bytes leaves no room for the two size fields.
    if (it == file.end() || it - file.begin() < 8) return {};
    size_t at = static_cast<size_t>(it - file.begin()) - 8;
    uint32_t dataSize, headerSize;
    std::memcpy(&dataSize, &file[at], 4);
    std::memcpy(&headerSize, &file[at + 4], 4);
    // The data starts headerSize bytes after the entry start and runs for dataSize bytes.
    return std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(at + headerSize),
                                file.begin() + static_cast<std::ptrdiff_t>(at + headerSize + dataSize));
}

// Parses the embedded dialog. A failure is reported with its message, but the test goes on with
// whatever t holds.
DialogTemplate dialog(uint16_t id)
{
    std::vector<uint8_t> bytes = resourceBytes(MAKEINTRESOURCE(id), RT_DIALOG);
    DialogTemplate t;
    std::string error;
    EXPECT_TRUE(parseDialog(bytes.data(), bytes.size(), t, &error)) << error;
    return t;
}

}  // namespace

// ---- finding and loading --------------------------------------------------------------------

TEST(ResourceLookup, FindsByOrdinalHashTextAndCaseInsensitiveName)
{
    EXPECT_FALSE(moduleImage().entries().empty());
    // A null module handle finds the same resources as the module's own handle.
    EXPECT_NE(FindResourceA(nullptr, MAKEINTRESOURCE(IDD_TEST_MAIN), RT_DIALOG), nullptr);
    HRSRC byOrdinal = FindResourceA(moduleInstance(), MAKEINTRESOURCE(IDD_TEST_MAIN), RT_DIALOG);
    // "#102" is the text form of ordinal 102, and a type can be given as text the same way, "#5"
    // being the dialog type number.
    EXPECT_EQ(FindResourceA(moduleInstance(), "#102", RT_DIALOG), byOrdinal);
    EXPECT_EQ(FindResourceA(moduleInstance(), "#102", "#5"), byOrdinal);
    // Same number, other type: the dialog-init data of dialog 102.
    HRSRC init = FindResourceA(moduleInstance(), MAKEINTRESOURCE(IDD_TEST_MAIN), RT_DLGINIT);
    // Resources with the same number but a different type are separate entries.
    ASSERT_NE(init, nullptr);
    EXPECT_NE(init, byOrdinal);

    // Named resources match regardless of case.
    for (const char* name : {"KESTRUN_DATA", "kestrun_data", "Kestrun_Data"}) {
        std::vector<uint8_t> data = resourceBytes(name, RT_RCDATA);
        const std::vector<uint8_t> expected = {'n', 'a', 'm', 'e', 'd', 0x41, 0x42};
        EXPECT_EQ(data, expected) << name;
    }
}

TEST(ResourceLookup, MissingResourcesAndForeignModulesGiveNull)
{
    // Each lookup differs from a real resource in one point: an unknown id, a wrong type, a name
    // one character short, a "#" with no digits, or no name at all.
    EXPECT_EQ(FindResourceA(moduleInstance(), MAKEINTRESOURCE(999), RT_DIALOG), nullptr);
    EXPECT_EQ(FindResourceA(moduleInstance(), MAKEINTRESOURCE(IDD_TEST_MAIN), RT_MENU), nullptr);
    EXPECT_EQ(FindResourceA(moduleInstance(), "KESTRUN_DAT", RT_RCDATA), nullptr);
    EXPECT_EQ(FindResourceA(moduleInstance(), "#", RT_DIALOG), nullptr);
    EXPECT_EQ(FindResourceA(moduleInstance(), nullptr, RT_DIALOG), nullptr);
    // A handle that is not the module's own finds nothing.
    HINSTANCE other = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x12340000));
    EXPECT_EQ(FindResourceA(other, MAKEINTRESOURCE(IDD_TEST_MAIN), RT_DIALOG), nullptr);
    // Null handles give null and zero instead of faulting.
    EXPECT_EQ(LoadResource(moduleInstance(), nullptr), nullptr);
    EXPECT_EQ(SizeofResource(moduleInstance(), nullptr), 0u);
    // The module handle must fit in 32 bits.
    EXPECT_LE(reinterpret_cast<uintptr_t>(moduleInstance()), 0xFFFFFFFFu);
}

TEST(ResourceLookup, DialogTemplatesAreWhatWindresProduced)
{
    // The separately compiled .res of the same script; its raw entries serve as expected bytes
    // without going through Image parsing.
    std::vector<uint8_t> separate = readFile(KST_SEPARATE_RES);
    ASSERT_FALSE(separate.empty()) << KST_SEPARATE_RES;
    for (uint16_t id : {IDD_TEST_MAIN, IDD_TEST_PLAIN}) {
        // Type numbers 5 and 4 are the dialog and menu types, as in kRtDialog and kRtMenu.
        std::vector<uint8_t> expected = rawResource(separate, 5, id);
        ASSERT_FALSE(expected.empty()) << id;
        EXPECT_EQ(resourceBytes(MAKEINTRESOURCE(id), RT_DIALOG), expected) << "dialog " << id;
    }
    EXPECT_EQ(resourceBytes(MAKEINTRESOURCE(IDR_TEST_MENU), RT_MENU), rawResource(separate, 4, IDR_TEST_MENU));
}

// ---- dialog templates -----------------------------------------------------------------------

TEST(DialogTemplate, ExtendedHeaderMatchesScript)
{
    DialogTemplate t = dialog(IDD_TEST_MAIN);
    EXPECT_TRUE(t.extended);
    EXPECT_EQ(t.version, 1);
    EXPECT_EQ(t.style, static_cast<uint32_t>(DS_SETFONT | DS_FIXEDSYS | DS_MODALFRAME | WS_POPUP | WS_VISIBLE |
                                             WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
    EXPECT_EQ(t.exStyle, static_cast<uint32_t>(WS_EX_APPWINDOW));
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.y, 0);
    EXPECT_EQ(t.cx, 258);
    EXPECT_EQ(t.cy, 214);
    EXPECT_TRUE(t.menu.isNone());
    EXPECT_TRUE(t.windowClass.isNone());
    EXPECT_EQ(t.title, "Orvandel KESTRUN");
    // The font block is present because the style includes DS_SETFONT; weight, italic and charset
    // come from the extended form.
    EXPECT_TRUE(t.hasFont);
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.weight, 0);
    EXPECT_EQ(t.italic, 0);
    EXPECT_EQ(t.charset, 1);
    EXPECT_EQ(t.typeface, "MS Shell Dlg");
    EXPECT_EQ(t.itemCount, 9);
    EXPECT_EQ(t.items.size(), 9u);
}

TEST(DialogTemplate, ItemsMatchScript)
{
    // One row per dialog item in template order. All styleSet bits must be set and all styleClear
    // bits clear, so only the listed bits are checked, while exStyle must match exactly. A
    // classOrdinal of 0 means the class is compared by name.
    struct Expect {
        uint32_t id;
        uint16_t classOrdinal;  // 0: named class
        const char* className;
        int16_t x, y, cx, cy;
        uint32_t styleSet, styleClear, exStyle;
        const char* title;  // null: ordinal title
        uint16_t titleOrdinal;
    };
    // The id an item gets for -1 in an extended template.
    const uint32_t kNone = 0xFFFFFFFFu;
    const Expect expected[] = {
        {kNone, 0x82, nullptr, 0, 2, 255, 212, WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE, 0, 0, nullptr,
         IDB_TEST_BITMAP},
        {IDC_LATENCY, 0x85, nullptr, 158, 50, 68, 137,
         WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL | CBS_NOINTEGRALHEIGHT, CBS_SORT, 0, "", 0},
        {IDC_SAMPLE_RATE, 0x85, nullptr, 36, 50, 68, 52,
         WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL, CBS_NOINTEGRALHEIGHT, 0, "", 0},
        {IDC_CLOCK_SOURCE, 0x85, nullptr, 100, 81, 68, 116, WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL,
         CBS_SORT, 0, "", 0},
        {IDC_MOVE_UP, 0x80, nullptr, 30, 190, 25, 11, WS_CHILD | WS_DISABLED, WS_VISIBLE | 0xF, 0, "Up", 0},
        {IDC_DONE, 0x80, nullptr, 33, 189, 50, 14, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 0, "Done", 0},
        {IDC_DEVICE_LIST, 0, "SysListView32", 59, 163, 159, 44,
         WS_CHILD | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSCROLL | WS_DISABLED | WS_BORDER |
             WS_TABSTOP,
         WS_VISIBLE, 0, "", 0},
        {IDC_BOOST1, 0x80, nullptr, 35, 135, 9, 10, WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX | WS_TABSTOP, 0,
         WS_EX_TRANSPARENT, "", 0},
        {IDC_NAME, 0x81, nullptr, 7, 23, 172, 14, WS_CHILD | WS_VISIBLE | WS_BORDER, ES_AUTOHSCROLL | ES_MULTILINE, 0,
         "", 0},
    };
    DialogTemplate t = dialog(IDD_TEST_MAIN);
    ASSERT_EQ(t.items.size(), std::size(expected));
    for (size_t i = 0; i < t.items.size(); ++i) {
        const DialogItem& it = t.items[i];
        const Expect& e = expected[i];
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_EQ(it.id, e.id);
        if (e.classOrdinal) {
            EXPECT_TRUE(it.windowClass.isId);
            EXPECT_EQ(it.windowClass.id, e.classOrdinal);
        } else {
            EXPECT_FALSE(it.windowClass.isId);
            EXPECT_TRUE(it.windowClass.matches(NameOrId::named(e.className))) << it.windowClass.name;
        }
        EXPECT_EQ(it.x, e.x);
        EXPECT_EQ(it.y, e.y);
        EXPECT_EQ(it.cx, e.cx);
        EXPECT_EQ(it.cy, e.cy);
        EXPECT_EQ(it.style & e.styleSet, e.styleSet);
        EXPECT_EQ(it.style & e.styleClear, 0u);
        EXPECT_EQ(it.exStyle, e.exStyle);
        // Items written without text have the empty name, since readDialogItem turns a lone zero
        // title into an empty string.
        if (e.title) {
            EXPECT_FALSE(it.title.isId);
            EXPECT_EQ(it.title.name, e.title);
        } else {
            EXPECT_TRUE(it.title.isId);
            EXPECT_EQ(it.title.id, e.titleOrdinal);
        }
        // The embedded template has no creation data, and every item starts on a 4-byte boundary.
        EXPECT_TRUE(it.extra.empty());
        EXPECT_EQ(it.offset % 4, 0u);
    }
}

TEST(DialogTemplate, PlainFormAndSixteenBitIds)
{
    DialogTemplate t = dialog(IDD_TEST_PLAIN);
    EXPECT_FALSE(t.extended);
    EXPECT_EQ(t.x, 10);
    EXPECT_EQ(t.y, 20);
    EXPECT_EQ(t.cx, 186);
    EXPECT_EQ(t.cy, 67);
    EXPECT_EQ(t.title, "Edit KESTRUN Name");
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.typeface, "MS Shell Dlg");
    ASSERT_EQ(t.items.size(), 2u);
    EXPECT_EQ(t.items[0].id, static_cast<uint32_t>(IDOK));
    EXPECT_EQ(t.items[0].title.name, "OK");
    EXPECT_EQ(t.items[1].id, 0xFFFFFFFFu);  // IDC_STATIC widened to 32 bits
    EXPECT_EQ(t.items[1].windowClass.id, 0x82);
    EXPECT_EQ(t.items[1].title.name, "KESTRUN name:");
}

TEST(DialogTemplate, CreationDataIsReturnedAndSkipped)
{
    // Extended template, no font, two items; the first carries three bytes of creation data.
    std::vector<uint8_t> b = {
        1, 0, 0xFF, 0xFF, 0, 0, 0,  0, 0,  0, 0, 0, 0, 0, 0, 0x80,
        2, 0, 0,    0,    0, 0, 10, 0, 10, 0, 0, 0, 0, 0, 0, 0};  // menu, class, empty title; header is 32 bytes
    // Appends an extended item: padding to a 4-byte boundary, then 24 bytes of help id, exStyle,
    // style, position, size and id (the id at offset 20), an ordinal class and an empty title,
    // then the creation-data count and its bytes. The first item ends at byte 67, so the second
    // begins after one padding byte.
    auto item = [&](uint32_t id, std::vector<uint8_t> extra) {
        while (b.size() % 4) b.push_back(0);
        std::vector<uint8_t> i(24, 0);
        std::memcpy(&i[20], &id, 4);
        b.insert(b.end(), i.begin(), i.end());
        b.insert(b.end(), {0xFF, 0xFF, 0x80, 0, 0, 0});  // class button, empty title
        b.push_back(static_cast<uint8_t>(extra.size()));
        b.push_back(0);
        b.insert(b.end(), extra.begin(), extra.end());
    };
    item(7, {1, 2, 3});
    item(8, {});
    DialogTemplate t;
    std::string error;
    ASSERT_TRUE(parseDialog(b.data(), b.size(), t, &error)) << error;
    ASSERT_EQ(t.items.size(), 2u);
    EXPECT_EQ(t.items[0].extra, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(t.items[1].id, 8u);
    // The style in the hand-built header has no DS_SETFONT bit, so no font fields were read.
    EXPECT_FALSE(t.hasFont);
}

// ---- dialog-init data -----------------------------------------------------------------------

TEST(DlgInit, StartListsInOrder)
{
    // The dialog-init data shares the dialog's number under its own type.
    std::vector<uint8_t> bytes = resourceBytes(MAKEINTRESOURCE(IDD_TEST_MAIN), RT_DLGINIT);
    std::vector<DlgInitEntry> entries;
    std::string error;
    ASSERT_TRUE(parseDlgInit(bytes.data(), bytes.size(), entries, &error)) << error;
    const std::vector<std::pair<uint16_t, std::string>> expected = {{IDC_LATENCY, "1.5 ms"},
                                                                    {IDC_LATENCY, "10 ms"},
                                                                    {IDC_SAMPLE_RATE, "44100 Hz"},
                                                                    {IDC_CLOCK_SOURCE, "Internal"},
                                                                    {IDC_CLOCK_SOURCE, "SPDIF"}};
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].controlId, expected[i].first);
        // Every entry carries the add-string message, and entries keep their order in the data,
        // including two for the same control.
        EXPECT_EQ(entries[i].message, DLGINIT_ADDSTRING);
        EXPECT_EQ(entries[i].text(), expected[i].second);
        // data keeps the terminating zero, which text() leaves out.
        EXPECT_EQ(entries[i].data.size(), expected[i].second.size() + 1);
        EXPECT_EQ(entries[i].data.back(), 0);
    }
}

// ---- menus ----------------------------------------------------------------------------------

TEST(MenuTemplate, StandardPopupWithSubmenu)
{
    std::vector<uint8_t> bytes = resourceBytes(MAKEINTRESOURCE(IDR_TEST_MENU), RT_MENU);
    MenuTemplate m;
    std::string error;
    ASSERT_TRUE(parseMenu(bytes.data(), bytes.size(), m, &error)) << error;
    EXPECT_FALSE(m.extended);
    ASSERT_EQ(m.items.size(), 1u);
    const MenuItem& top = m.items[0];
    EXPECT_TRUE(top.popup);
    EXPECT_EQ(top.text, "POPUP");
    ASSERT_EQ(top.children.size(), 4u);
    EXPECT_EQ(top.children[0].text, "&Restore");
    EXPECT_EQ(top.children[0].id, static_cast<uint32_t>(ID_TRAY_RESTORE));
    EXPECT_FALSE(top.children[0].popup);
    const MenuItem& cpu = top.children[1];
    EXPECT_TRUE(cpu.popup);
    EXPECT_EQ(cpu.text, "CPU");
    ASSERT_EQ(cpu.children.size(), 3u);
    EXPECT_EQ(cpu.children[0].text, "High");
    EXPECT_EQ(cpu.children[0].id, static_cast<uint32_t>(ID_CPU_HIGH));
    // MF_CHECKED shows in both flags and state.
    EXPECT_TRUE(cpu.children[0].flags & MF_CHECKED);
    EXPECT_TRUE(cpu.children[0].state & MF_CHECKED);
    EXPECT_EQ(cpu.children[1].id, static_cast<uint32_t>(ID_CPU_MEDIUM));
    EXPECT_TRUE(cpu.children[1].state & MF_GRAYED);
    EXPECT_EQ(cpu.children[2].text, "Low");
    EXPECT_EQ(cpu.children[2].id, static_cast<uint32_t>(ID_CPU_LOW));
    EXPECT_EQ(cpu.children[2].flags, 0u);  // MF_END is not reported
    // This entry is recognised as a separator.
    EXPECT_TRUE(top.children[2].separator);
    EXPECT_EQ(top.children[3].text, "E&xit");
    EXPECT_EQ(top.children[3].id, static_cast<uint32_t>(ID_TRAY_EXIT));
    EXPECT_FALSE(top.children[3].separator);
}

TEST(MenuTemplate, ExtendedForm)
{
    std::vector<uint8_t> bytes = resourceBytes(MAKEINTRESOURCE(IDR_TEST_MENUEX), RT_MENU);
    MenuTemplate m;
    std::string error;
    ASSERT_TRUE(parseMenu(bytes.data(), bytes.size(), m, &error)) << error;
    EXPECT_TRUE(m.extended);
    ASSERT_EQ(m.items.size(), 1u);
    const MenuItem& top = m.items[0];
    EXPECT_TRUE(top.popup);
    // The help id is read only for popup entries of the extended form.
    EXPECT_EQ(top.helpId, 77u);
    ASSERT_EQ(top.children.size(), 3u);
    EXPECT_EQ(top.children[0].id, static_cast<uint32_t>(ID_TRAY_RESTORE));
    EXPECT_EQ(top.children[0].state, static_cast<uint32_t>(MFS_DEFAULT));
    EXPECT_TRUE(top.children[1].separator);
    EXPECT_TRUE(top.children[2].popup);
    // In the extended form a popup keeps its own id, which the standard form has no field for.
    EXPECT_EQ(top.children[2].id, 5u);
    ASSERT_EQ(top.children[2].children.size(), 1u);
    EXPECT_EQ(top.children[2].children[0].flags, static_cast<uint32_t>(MFT_RADIOCHECK));
    EXPECT_EQ(top.children[2].children[0].state, static_cast<uint32_t>(MFS_CHECKED));
}

// ---- strings --------------------------------------------------------------------------------

TEST(StringTable, LoadStringA)
{
    struct Case {
        UINT id;
        const char* text;
    };
    // Besides real strings, an empty slot in an existing block, an absent block and the largest id
    // all give an empty string and a count of 0.
    const Case cases[] = {{IDS_ABOUTBOX, "&About Orvandel KESTRUN..."},
                          {IDS_COLUMN_NUMBER, "#"},
                          {IDS_COLUMN_NAME, "KESTRUN name"},
                          {IDS_COLUMN_SERIAL, "Serial number"},
                          {IDS_UMLAUT, "Gr\xC3\xBC\xC3\x9F"
                                       "e \xE2\x82\xAC"},
                          {IDS_LAST_IN_BLOCK, "last"},
                          {100, ""},  // same block as 101, empty slot
                          {160, ""},  // block that does not exist
                          {0xFFFF, ""}};
    for (const Case& c : cases) {
        char buf[64];
        // Filled with 'x' so that a missing terminator shows in EXPECT_STREQ.
        std::memset(buf, 'x', sizeof buf);
        int n = LoadStringA(moduleInstance(), c.id, buf, sizeof buf);
        // The count excludes the terminator and counts bytes of UTF-8 text.
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.text))) << c.id;
        EXPECT_STREQ(buf, c.text) << c.id;
    }
}

TEST(StringTable, TruncatesOnCharacterBoundaries)
{
    char buf[8];
    // A 5-byte buffer holds 4 bytes plus the terminator.
    EXPECT_EQ(LoadStringA(nullptr, IDS_COLUMN_NAME, buf, 5), 4);
    EXPECT_STREQ(buf, "KEST");
    // With room for 3 bytes, the two-byte UTF-8 character after "Gr" does not fit and is left out
    // whole.
    EXPECT_EQ(LoadStringA(nullptr, IDS_UMLAUT, buf, 4), 2);  // "Gr" and half a character
    EXPECT_STREQ(buf, "Gr");
    EXPECT_EQ(LoadStringA(nullptr, IDS_UMLAUT, buf, 5), 4);
    EXPECT_STREQ(buf, "Gr\xC3\xBC");
    buf[0] = 'x';
    // A zero-length buffer is not written at all, while a one-byte buffer receives only the
    // terminator.
    EXPECT_EQ(LoadStringA(nullptr, IDS_COLUMN_NAME, buf, 0), 0);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(LoadStringA(nullptr, IDS_COLUMN_NAME, buf, 1), 0);
    EXPECT_EQ(buf[0], 0);
}

// ---- pictures -------------------------------------------------------------------------------

TEST(Pictures, TwentyFourBitBitmap)
{
    Picture p;
    std::string error;
    ASSERT_TRUE(loadBitmap(moduleImage(), NameOrId::ordinal(IDB_TEST_BITMAP), p, &error)) << error;
    ASSERT_EQ(p.width, kst::res::test::kBitmapWidth);
    ASSERT_EQ(p.height, kst::res::test::kBitmapHeight);
    // Each pixel is compared with the pattern the generator wrote, with row 0 at the top.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) ASSERT_EQ(p.at(x, y), kst::res::test::bitmapPixel(x, y)) << x << "," << y;
}

TEST(Pictures, IconGroupDirectory)
{
    // 14 and 3 are the group-icon and icon-image type numbers, as in kRtGroupIcon and kRtIcon.
    const Entry* g = moduleImage().find(NameOrId::ordinal(14), NameOrId::ordinal(IDI_TEST_ICON));
    ASSERT_NE(g, nullptr);
    std::vector<IconGroupEntry> entries;
    ASSERT_TRUE(parseIconGroup(g->data, g->size, entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].width, 16);
    EXPECT_EQ(entries[0].bitCount, 32);
    EXPECT_EQ(entries[1].width, 24);
    EXPECT_EQ(entries[1].bitCount, 24);
    EXPECT_EQ(entries[2].width, 32);
    EXPECT_EQ(entries[2].bitCount, 8);
    // Every directory entry must name an icon-image resource that exists.
    for (const IconGroupEntry& e : entries)
        EXPECT_NE(moduleImage().find(NameOrId::ordinal(3), NameOrId::ordinal(e.iconId)), nullptr);
}

TEST(Pictures, IconSizesAreChosenAndDecoded)
{
    using namespace kst::res::test;
    struct Case {
        int asked, got;
    };
    // Exact sizes give themselves; 20 and 8 take the nearest larger size, 24 and 16, and 48 has no
    // larger size and takes the nearest smaller one, 32.
    for (Case c : {Case{16, 16}, Case{24, 24}, Case{32, 32}, Case{20, 24}, Case{8, 16}, Case{48, 32}}) {
        Picture p;
        std::string error;
        ASSERT_TRUE(loadIcon(moduleImage(), NameOrId::ordinal(IDI_TEST_ICON), c.asked, p, &error)) << error;
        ASSERT_EQ(p.width, c.got) << c.asked;
        ASSERT_EQ(p.height, c.got) << c.asked;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                uint32_t expected;
                // The 32-bit image is compared with its stored alpha. In the other images masked
                // pixels need zero alpha and may have any colour, and the remaining pixels must
                // match the pattern or palette.
                if (c.got == 16)
                    expected = iconAlphaPixel(x, y);
                else if (iconMasked(x, y, c.got))
                    expected = p.at(x, y) & 0x00FFFFFFu;  // colour is free
                else if (c.got == 24)
                    expected = icon24Pixel(x, y);
                else
                    expected = icon8Palette(icon8Index(x, y));
                ASSERT_EQ(p.at(x, y), expected) << c.got << ": " << x << "," << y;
            }
    }
}

// ---- malformed input ------------------------------------------------------------------------

namespace {

// A valid input with its parser; the captureless lambdas in samples() convert to the function
// pointer.
struct Sample {
    const char* what;
    std::vector<uint8_t> bytes;
    bool (*parse)(const std::vector<uint8_t>&);
};

std::vector<Sample> samples()
{
    auto dlg = [](const std::vector<uint8_t>& b) {
        DialogTemplate t;
        return parseDialog(b.data(), b.size(), t);
    };
    auto init = [](const std::vector<uint8_t>& b) {
        std::vector<DlgInitEntry> e;
        return parseDlgInit(b.data(), b.size(), e);
    };
    auto menu = [](const std::vector<uint8_t>& b) {
        MenuTemplate m;
        return parseMenu(b.data(), b.size(), m);
    };
    auto bmp = [](const std::vector<uint8_t>& b) {
        Picture p;
        return decodeBitmap(b.data(), b.size(), p);
    };
    auto ico = [](const std::vector<uint8_t>& b) {
        Picture p;
        return decodeIconImage(b.data(), b.size(), p);
    };
    auto grp = [](const std::vector<uint8_t>& b) {
        std::vector<IconGroupEntry> e;
        return parseIconGroup(b.data(), b.size(), e);
    };
    std::vector<Sample> s = {
        {"dialog ex", resourceBytes(MAKEINTRESOURCE(IDD_TEST_MAIN), RT_DIALOG), dlg},
        {"dialog", resourceBytes(MAKEINTRESOURCE(IDD_TEST_PLAIN), RT_DIALOG), dlg},
        {"dlginit", resourceBytes(MAKEINTRESOURCE(IDD_TEST_MAIN), RT_DLGINIT), init},
        {"menu", resourceBytes(MAKEINTRESOURCE(IDR_TEST_MENU), RT_MENU), menu},
        {"menuex", resourceBytes(MAKEINTRESOURCE(IDR_TEST_MENUEX), RT_MENU), menu},
        {"bitmap", resourceBytes(MAKEINTRESOURCE(IDB_TEST_BITMAP), RT_BITMAP), bmp},
        {"icon group", resourceBytes(MAKEINTRESOURCE(IDI_TEST_ICON), RT_GROUP_ICON), grp},
    };
    // Every icon image with an ordinal name is added, so each image of the group gets tested.
    for (const Entry& e : moduleImage().entries())
        if (e.type.isId && e.type.id == 3 && e.name.isId)
            s.push_back({"icon image", std::vector<uint8_t>(e.data, e.data + e.size), ico});
    return s;
}

}  // namespace

TEST(Malformed, EveryTruncationIsRefused)
{
    for (const Sample& s : samples()) {
        ASSERT_FALSE(s.bytes.empty()) << s.what;
        // Each sample must parse whole, so any refusal below comes from the cut.
        ASSERT_TRUE(s.parse(s.bytes)) << s.what;
        for (size_t n = 0; n < s.bytes.size(); ++n) {
            // A fresh copy of exactly n bytes, so that reading past it is caught by tools.
            std::vector<uint8_t> cut(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(n));
            cut.shrink_to_fit();
            // A 32-bit icon may lack its (unused) mask; everything else needs every byte.
            const size_t colourEnd = 40 + 16 * 16 * 4;
            if (std::string(s.what) == "icon image" && s.bytes.size() == colourEnd + 16 * 4 && n >= colourEnd) continue;
            EXPECT_FALSE(s.parse(cut)) << s.what << " cut to " << n << " of " << s.bytes.size();
        }
    }
}

TEST(Malformed, CorruptedBytesNeverCrash)
{
    // Fixed seed, so every run corrupts the same bytes.
    uint32_t seed = 12345;
    auto next = [&] {
        // Linear congruential step; the low 8 bits are dropped from the result.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (const Sample& s : samples()) {
        for (int round = 0; round < 400; ++round) {
            std::vector<uint8_t> b = s.bytes;
            // Each round overwrites one to four bytes with pseudo-random values, over 400 rounds
            // per sample.
            int flips = 1 + static_cast<int>(next() % 4);
            for (int k = 0; k < flips; ++k) b[next() % b.size()] = static_cast<uint8_t>(next());
            s.parse(b);  // any result, but no fault
        }
    }
    SUCCEED();
}

TEST(Malformed, HostileHeaderValuesAreRefused)
{
    std::vector<uint8_t> bmp = resourceBytes(MAKEINTRESOURCE(IDB_TEST_BITMAP), RT_BITMAP);
    // Writes the first width bytes of v over the bitmap's info header at offset at, then decodes.
    // The offsets used are 0 for header size, 4 for width, 8 for height, 14 for bit depth and 16
    // for compression.
    auto patched = [&](size_t at, uint32_t v, size_t width) {
        std::vector<uint8_t> b = bmp;
        std::memcpy(&b[at], &v, width);
        Picture p;
        std::string error;
        bool ok = decodeBitmap(b.data(), b.size(), p, &error);
        // Every refusal must come with a message.
        EXPECT_FALSE(error.empty() && !ok);
        return ok;
    };
    // Widths above kMaxSide, or not above zero, fail the size check.
    EXPECT_FALSE(patched(4, 0x40000000u, 4));                                           // enormous width
    EXPECT_FALSE(patched(4, 0xFFFFFFFFu, 4));                                           // negative width
    // INT32_MIN cannot be negated, so decodeDib refuses it before taking the row count.
    EXPECT_FALSE(patched(8, 0x80000000u, 4));                                           // most negative height
    // 100000 also exceeds kMaxSide, so the size check refuses it.
    EXPECT_FALSE(patched(8, 100000u, 4));                                               // more rows than bytes
    EXPECT_FALSE(patched(14, 7, 2));                                                    // bit depth
    // 1 is not among the accepted compression codes 0, 3 and 6.
    EXPECT_FALSE(patched(16, 1, 4));                                                    // run-length compression
    EXPECT_FALSE(patched(0, 0x7FFFFFFFu, 4));                                           // header size
    EXPECT_TRUE(patched(8, static_cast<uint32_t>(-kst::res::test::kBitmapHeight), 4));  // top-down is fine

    // Dialog claiming more items than it holds.
    std::vector<uint8_t> dlg = resourceBytes(MAKEINTRESOURCE(IDD_TEST_MAIN), RT_DIALOG);
    // Bytes 16 and 17 of an extended template hold the item count, and 65535 items cannot all be
    // read.
    dlg[16] = 0xFF;
    dlg[17] = 0xFF;
    DialogTemplate t;
    EXPECT_FALSE(parseDialog(dlg.data(), dlg.size(), t));

    // A menu of popups nested far deeper than any real one.
    std::vector<uint8_t> menu = {0, 0, 0, 0};
    // Each six-byte entry is a popup whose text is "a", so every entry opens a new level;
    // recursion stops at kMaxMenuDepth with the "deep" message.
    for (int i = 0; i < 100000; ++i) menu.insert(menu.end(), {0x10, 0, 'a', 0, 0, 0});
    MenuTemplate m;
    std::string error;
    EXPECT_FALSE(parseMenu(menu.data(), menu.size(), m, &error));
    EXPECT_NE(error.find("deep"), std::string::npos) << error;

    // PNG icon images are refused with a reason.
    const uint8_t png[16] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Picture p;
    EXPECT_FALSE(decodeIconImage(png, sizeof png, p, &error));
    EXPECT_NE(error.find("PNG"), std::string::npos);
}

TEST(Malformed, ResImageTruncationsAndForeignFiles)
{
    std::vector<uint8_t> file = readFile(KST_SEPARATE_RES);
    Image full;
    // The separate .res must hold as many entries as the embedded image.
    ASSERT_TRUE(full.parse(file.data(), file.size()));
    EXPECT_EQ(full.entries().size(), moduleImage().entries().size());
    size_t refused = 0;
    // Every third prefix length is tried.
    for (size_t n = 0; n < file.size(); n += 3) {
        std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        Image img;
        // A refused prefix must leave no entries behind.
        if (!img.parse(cut.data(), cut.size())) {
            EXPECT_TRUE(img.entries().empty());
            ++refused;
            continue;
        }
        // Accepted only when the cut falls between entries: all data lies inside.
        for (const Entry& e : img.entries()) EXPECT_LE(e.data + e.size, cut.data() + cut.size());
        EXPECT_LT(img.entries().size(), full.entries().size());
    }
    // More than half of the prefixes tried must be refused.
    EXPECT_GT(refused, file.size() / 3 / 2);

    const char text[] = "<?xml version=\"1.0\"?><registry/>  not a resource file at all";
    Image foreign;
    std::string error;
    // Text that is not a .res file must be refused with a message and no entries.
    EXPECT_FALSE(foreign.parse(text, sizeof text, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(foreign.entries().empty());
}
