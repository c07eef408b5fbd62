/*
 * Writes an extended dialog template (version 1, signature 0xFFFF) into a little-endian byte
 * vector, with strings stored as 16-bit code units. The constructor writes the header with an item
 * count of zero and records where that count sits; each added item is padded to a 4-byte boundary,
 * appended, and the count is patched in place. The add variants differ only in whether class and
 * title are ordinals or text, and all funnel into item(). bytes() copies the buffer as it stands,
 * so it is taken after the last add.
 */
#include <kst/dlgtemplate.h>

#include <cstring>

namespace kst::dlg {
static void putWord(std::vector<uint8_t>& d, WORD v)
{
    d.push_back(static_cast<uint8_t>(v & 0xFF));
    d.push_back(static_cast<uint8_t>(v >> 8));
}
static void putDword(std::vector<uint8_t>& d, DWORD v)
{
    putWord(d, static_cast<WORD>(v & 0xFFFF));
    putWord(d, static_cast<WORD>(v >> 16));
}
static void putStr(std::vector<uint8_t>& d, const std::string& s)
{
    // Each byte becomes one 16-bit unit unchanged, followed by a zero terminator; there is no
    // multi-byte decoding.
    for (unsigned char c : s) putWord(d, c);
    putWord(d, 0);
}
static void putField(std::vector<uint8_t>& d, const NameOrOrdinal& f)
{
    // An ordinal is written as 0xFFFF then its value; text is written as a terminated string.
    if (f.isOrdinal) {
        putWord(d, 0xFFFF);
        putWord(d, f.ordinal);
    } else
        putStr(d, f.text);
}

Builder::Builder(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, const std::string& title,
                 WORD pointSize, const std::string& face, WORD weight)
{
    // Version word 1 and signature 0xFFFF, followed by a help id of 0.
    putWord(data_, 1);
    putWord(data_, 0xFFFF);
    putDword(data_, 0);
    putDword(data_, exStyle);
    putDword(data_, style);
    // Every item() rewrites the two bytes at this offset with the new count.
    countOffset_ = data_.size();
    putWord(data_, 0);
    putWord(data_, static_cast<WORD>(x));
    putWord(data_, static_cast<WORD>(y));
    putWord(data_, static_cast<WORD>(cx));
    putWord(data_, static_cast<WORD>(cy));
    putWord(data_, 0);  // no menu
    putWord(data_, 0);  // default class
    putStr(data_, title);
    if (style & DS_SETFONT) {
        putWord(data_, pointSize);
        putWord(data_, weight);
        // Italic off, then a charset byte of 1, before the face name.
        data_.push_back(0);
        data_.push_back(1);
        putStr(data_, face);
    }
}

void Builder::item(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, DWORD id, const NameOrOrdinal& cls,
                   const NameOrOrdinal& title)
{
    while (data_.size() % 4) data_.push_back(0);
    // Each item starts with a help id of 0.
    putDword(data_, 0);
    putDword(data_, exStyle);
    putDword(data_, style);
    putWord(data_, static_cast<WORD>(x));
    putWord(data_, static_cast<WORD>(y));
    putWord(data_, static_cast<WORD>(cx));
    putWord(data_, static_cast<WORD>(cy));
    putDword(data_, id);
    putField(data_, cls);
    putField(data_, title);
    // Zero bytes of creation data for every item.
    putWord(data_, 0);
    ++count_;
    // The count is stored little-endian in 16 bits, so more than 65535 items would wrap.
    data_[countOffset_] = static_cast<uint8_t>(count_ & 0xFF);
    data_[countOffset_ + 1] = static_cast<uint8_t>(count_ >> 8);
}

Builder& Builder::add(DWORD style, short x, short y, short cx, short cy, DWORD id, WORD clsOrdinal,
                      const std::string& title, DWORD exStyle)
{
    NameOrOrdinal c, t;
    c.isOrdinal = true;
    c.ordinal = clsOrdinal;
    t.text = title;
    item(style, exStyle, x, y, cx, cy, id, c, t);
    return *this;
}

Builder& Builder::add(DWORD style, short x, short y, short cx, short cy, DWORD id, const std::string& cls,
                      const std::string& title, DWORD exStyle)
{
    NameOrOrdinal c, t;
    c.text = cls;
    t.text = title;
    item(style, exStyle, x, y, cx, cy, id, c, t);
    return *this;
}

Builder& Builder::addOrdinalTitle(DWORD style, short x, short y, short cx, short cy, DWORD id, WORD clsOrdinal,
                                  WORD titleOrdinal, DWORD exStyle)
{
    NameOrOrdinal c, t;
    c.isOrdinal = true;
    c.ordinal = clsOrdinal;
    t.isOrdinal = true;
    t.ordinal = titleOrdinal;
    item(style, exStyle, x, y, cx, cy, id, c, t);
    return *this;
}

std::vector<uint8_t> Builder::bytes() const { return data_; }

}  // namespace kst::dlg
