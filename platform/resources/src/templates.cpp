// Readers of dialog templates, dialog-initialisation data and menu templates.
#include <cstring>

#include "kst/resources.h"
#include "reader.h"

namespace kst::res {

using detail::Reader;
using detail::setError;

namespace {

// Limit on popup nesting; both menu readers refuse deeper levels, which bounds recursion on
// crafted input.
constexpr int kMaxMenuDepth = 16;

// Case-insensitive comparison for ASCII letters only; bytes outside a to z are compared as they
// are.
bool equalsNoCase(const std::string& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        char d = b[i];
        if (d >= 'a' && d <= 'z') d = static_cast<char>(d - 'a' + 'A');
        if (c != d) return false;
    }
    return true;
}

// A predefined class given by name ("Button", "STATIC", ...) stands for its ordinal.
NameOrId normaliseClass(NameOrId c)
{
    static const struct {
        const char* name;
        uint16_t id;
    } kClasses[] = {{"Button", KST_CLASS_BUTTON},       {"Edit", KST_CLASS_EDIT},
                    {"Static", KST_CLASS_STATIC},       {"ListBox", KST_CLASS_LISTBOX},
                    {"ScrollBar", KST_CLASS_SCROLLBAR}, {"ComboBox", KST_CLASS_COMBOBOX}};
    // Names that match no table entry stay named, and ordinal classes pass unchanged. Case is
    // ignored, so "BUTTON" and "button" both map to the button ordinal.
    if (!c.isId)
        for (const auto& k : kClasses)
            if (equalsNoCase(c.name, k.name)) return NameOrId::ordinal(k.id);
    return c;
}

bool readDialogItem(Reader& r, bool extended, DialogItem& item)
{
    // Items start on 4-byte boundaries counted from the start of the template, since align
    // measures from the start of the Reader's range; offset records that start.
    r.align(4);
    item.offset = r.pos();
    // The extended form adds a leading help id and stores exStyle before style.
    if (extended) {
        item.helpId = r.u32();
        item.exStyle = r.u32();
        item.style = r.u32();
    } else {
        item.style = r.u32();
        item.exStyle = r.u32();
    }
    item.x = r.s16();
    item.y = r.s16();
    item.cx = r.s16();
    item.cy = r.s16();
    // Plain templates store a 16-bit id, which is sign-extended: 0xFFFF becomes 0xFFFFFFFF, the
    // value an extended template stores for -1.
    item.id = extended ? r.u32() : static_cast<uint32_t>(static_cast<int32_t>(r.s16()));
    item.windowClass = normaliseClass(r.nameOrId());
    item.title = r.nameOrId();
    if (item.title.isNone()) item.title = NameOrId::named({});  // a lone zero is an empty text
    // Byte count of the item's creation data, which follows directly.
    uint16_t extra = r.u16();
    if (!r.ok()) return false;
    // Checked before here() is used, so assign never reads beyond the range.
    if (extra > r.left()) return false;
    item.extra.assign(r.here(), r.here() + extra);
    r.skip(extra);
    return r.ok();
}

// Reads one level of a standard menu, recursing into each popup's children right after the popup's
// text. The level ends after the item with MF_END set; running out of bytes before that item is an
// error.
bool readStandardMenuLevel(Reader& r, std::vector<MenuItem>& items, int depth, std::string* error)
{
    if (depth > kMaxMenuDepth) return setError(error, "menu nested too deeply");
    for (;;) {
        MenuItem item;
        uint16_t flags = r.u16();
        if (!r.ok()) return setError(error, "menu template truncated");
        // MF_END only marks the end of a list and is removed from the stored flags; the state bits
        // are kept in both flags and state.
        item.flags = flags & ~static_cast<uint32_t>(MF_END);
        item.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT);
        item.popup = (flags & MF_POPUP) != 0;
        // Popup entries have no id field, so their id keeps its default.
        if (!item.popup) item.id = r.u16();
        item.text = r.wstr();
        if (!r.ok()) return setError(error, "menu template truncated");
        // An item with neither an id nor text counts as a separator even without MF_SEPARATOR.
        item.separator = (flags & MF_SEPARATOR) || (!item.popup && item.id == 0 && item.text.empty());
        if (item.popup && !readStandardMenuLevel(r, item.children, depth + 1, error)) return false;
        items.push_back(std::move(item));
        if (flags & MF_END) return true;
    }
}

// Reads one level of an extended menu. Each item begins on a 4-byte boundary. Bit 0x01 of resInfo
// marks a popup, whose 4-byte-aligned help id and child level follow its text, and bit 0x80 marks
// the last item of the level.
bool readExtendedMenuLevel(Reader& r, std::vector<MenuItem>& items, int depth, std::string* error)
{
    if (depth > kMaxMenuDepth) return setError(error, "menu nested too deeply");
    for (;;) {
        r.align(4);
        MenuItem item;
        item.flags = r.u32();
        item.state = r.u32();
        item.id = r.u32();
        uint16_t resInfo = r.u16();
        item.text = r.wstr();
        if (!r.ok()) return setError(error, "extended menu template truncated");
        item.popup = (resInfo & 0x01) != 0;
        item.separator = (item.flags & MFT_SEPARATOR) != 0;
        if (item.popup) {
            r.align(4);
            item.helpId = r.u32();
            if (!r.ok()) return setError(error, "extended menu template truncated");
            if (!readExtendedMenuLevel(r, item.children, depth + 1, error)) return false;
        }
        items.push_back(std::move(item));
        if (resInfo & 0x80) return true;
    }
}

}  // namespace

bool parseDialog(const void* data, size_t size, DialogTemplate& out, std::string* error)
{
    out = DialogTemplate{};
    Reader r(data, size);
    // The first two words decide the form: 1 followed by 0xFFFF is the extended signature, and
    // otherwise those four bytes are the plain form's style.
    uint16_t w0 = r.u16();
    uint16_t w1 = r.u16();
    if (!r.ok()) return setError(error, "dialog template truncated");
    DialogTemplate t;
    t.extended = (w0 == 1 && w1 == 0xFFFF);
    if (t.extended) {
        t.version = w0;
        t.helpId = r.u32();
        t.exStyle = r.u32();
        t.style = r.u32();
    } else {
        // For the plain form, a fresh reader re-reads the first four bytes as style and then
        // replaces r, so reading continues after exStyle.
        Reader s(data, size);
        t.style = s.u32();
        t.exStyle = s.u32();
        r = s;
    }
    t.itemCount = r.u16();
    t.x = r.s16();
    t.y = r.s16();
    t.cx = r.s16();
    t.cy = r.s16();
    t.menu = r.nameOrId();
    t.windowClass = r.nameOrId();
    t.title = r.wstr();
    if (!r.ok()) return setError(error, "dialog template header truncated");
    // Font fields exist only when the style has DS_SETFONT; the extended form adds weight, italic
    // and charset before the typeface.
    if (t.style & DS_SETFONT) {
        t.hasFont = true;
        t.pointSize = r.u16();
        if (t.extended) {
            t.weight = r.u16();
            t.italic = r.u8();
            t.charset = r.u8();
        }
        t.typeface = r.wstr();
        if (!r.ok()) return setError(error, "dialog template font truncated");
    }
    // itemCount is at most 65535, so the reservation stays bounded even when the count is wrong; a
    // short template fails at its first missing item.
    t.items.reserve(t.itemCount);
    for (uint16_t i = 0; i < t.itemCount; ++i) {
        DialogItem item;
        if (!readDialogItem(r, t.extended, item))
            return setError(error, "dialog item " + std::to_string(i) + " truncated");
        t.items.push_back(std::move(item));
    }
    out = std::move(t);
    return true;
}

// Text up to the first zero byte, or all of data when there is none; data itself keeps the
// terminator.
std::string DlgInitEntry::text() const
{
    size_t n = 0;
    while (n < data.size() && data[n] != 0) ++n;
    return std::string(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
}

// Each entry is a control id, a message, a 32-bit length and that many data bytes, repeated until
// a zero control id. Data that ends without the zero id is refused, and out stays empty on any
// failure.
bool parseDlgInit(const void* data, size_t size, std::vector<DlgInitEntry>& out, std::string* error)
{
    out.clear();
    Reader r(data, size);
    std::vector<DlgInitEntry> entries;
    for (;;) {
        uint16_t id = r.u16();
        if (!r.ok()) return setError(error, "dialog-init data has no terminator");
        if (id == 0) break;
        DlgInitEntry e;
        e.controlId = id;
        e.message = r.u16();
        uint32_t len = r.u32();
        if (!r.ok() || len > r.left()) return setError(error, "dialog-init entry truncated");
        e.data.assign(r.here(), r.here() + len);
        r.skip(len);
        entries.push_back(std::move(e));
    }
    out = std::move(entries);
    return true;
}

bool parseMenu(const void* data, size_t size, MenuTemplate& out, std::string* error)
{
    out = MenuTemplate{};
    Reader r(data, size);
    uint16_t version = r.u16();
    uint16_t offset = r.u16();
    if (!r.ok()) return setError(error, "menu template truncated");
    MenuTemplate m;
    // In the standard form the offset counts the bytes between the header and the first item.
    if (version == 0) {
        if (!r.skip(offset)) return setError(error, "menu header offset out of range");
        if (!readStandardMenuLevel(r, m.items, 0, error)) return false;
    } else if (version == 1) {
        // The offset counts from the end of the offset field (it covers the help id).
        if (offset < 4 || !r.skip(offset)) return setError(error, "extended menu header offset out of range");
        m.extended = true;
        if (!readExtendedMenuLevel(r, m.items, 0, error)) return false;
    } else {
        return setError(error, "unknown menu template version " + std::to_string(version));
    }
    out = std::move(m);
    return true;
}

}  // namespace kst::res
