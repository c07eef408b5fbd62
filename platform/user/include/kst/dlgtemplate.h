// Building extended dialog templates (DLGTEMPLATEEX with DLGITEMTEMPLATEEX items) in memory,
// laid out as the resource compiler lays them out. The resource layer reads them.
#pragma once

#include <winuser.h>

#include <string>
#include <vector>

namespace kst::dlg {

// A class, menu or title field: an ordinal (0xFFFF, n) or text.
struct NameOrOrdinal {
    bool isOrdinal = false;
    WORD ordinal = 0;
    std::string text;  // UTF-16 narrowed to 8 bits
};

// Builds the bytes of an extended template (items 4-byte aligned, as the resource compiler lays
// them out).
class Builder {
public:
    Builder(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, const std::string& title,
            WORD pointSize = 8, const std::string& face = "MS Shell Dlg", WORD weight = 0);
    // cls: an ordinal (0x80 button, 0x81 edit, 0x82 static, 0x85 combo box) or a class name.
    Builder& add(DWORD style, short x, short y, short cx, short cy, DWORD id, WORD clsOrdinal, const std::string& title,
                 DWORD exStyle = 0);
    Builder& add(DWORD style, short x, short y, short cx, short cy, DWORD id, const std::string& cls,
                 const std::string& title, DWORD exStyle = 0);
    // An item whose title is a resource ordinal (a static's bitmap).
    Builder& addOrdinalTitle(DWORD style, short x, short y, short cx, short cy, DWORD id, WORD clsOrdinal,
                             WORD titleOrdinal, DWORD exStyle = 0);
    std::vector<uint8_t> bytes() const;

private:
    void item(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, DWORD id, const NameOrOrdinal& cls,
              const NameOrOrdinal& title);
    std::vector<uint8_t> data_;
    size_t countOffset_ = 0;
    WORD count_ = 0;
};

}  // namespace kst::dlg
