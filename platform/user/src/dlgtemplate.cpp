#include <kst/dlgtemplate.h>

#include <cstring>

namespace kstdlg {
namespace {

struct Reader {
    const uint8_t* p;
    size_t size;
    size_t pos = 0;
    bool ok = true;

    bool need(size_t n)
    {
        if (!ok || size - pos < n || pos > size) ok = false;
        return ok;
    }
    WORD word()
    {
        if (!need(2)) return 0;
        WORD v = static_cast<WORD>(p[pos] | (p[pos + 1] << 8));
        pos += 2;
        return v;
    }
    DWORD dword()
    {
        WORD lo = word(), hi = word();
        return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16);
    }
    BYTE byte()
    {
        if (!need(1)) return 0;
        return p[pos++];
    }
    std::string wstr()
    {
        std::string s;
        for (;;) {
            WORD c = word();
            if (!ok || c == 0) break;
            s += c < 0x100 ? static_cast<char>(c) : '?';
        }
        return s;
    }
    NameOrOrdinal field()
    {
        NameOrOrdinal f;
        if (!need(2)) return f;
        WORD first = static_cast<WORD>(p[pos] | (p[pos + 1] << 8));
        if (first == 0xFFFF) {
            pos += 2;
            f.isOrdinal = true;
            f.ordinal = word();
        } else
            f.text = wstr();
        return f;
    }
    void align4() { pos = (pos + 3) & ~static_cast<size_t>(3); }
};

}  // namespace

bool parse(const void* data, size_t size, Template& t)
{
    t = Template();
    if (!data) return false;
    Reader r{static_cast<const uint8_t*>(data), size};
    WORD ver = r.word(), sig = r.word();
    t.extended = ver == 1 && sig == 0xFFFF;
    if (t.extended) {
        t.helpId = r.dword();
        t.exStyle = r.dword();
        t.style = r.dword();
    } else {
        r.pos = 0;
        t.style = r.dword();
        t.exStyle = r.dword();
    }
    WORD count = r.word();
    t.x = static_cast<short>(r.word());
    t.y = static_cast<short>(r.word());
    t.cx = static_cast<short>(r.word());
    t.cy = static_cast<short>(r.word());
    t.menu = r.field();
    t.cls = r.field();
    t.title = r.wstr();
    if (t.style & DS_SETFONT) {
        t.hasFont = true;
        t.pointSize = r.word();
        if (t.extended) {
            t.weight = r.word();
            t.italic = r.byte();
            t.charSet = r.byte();
        }
        t.face = r.wstr();
    }
    for (WORD i = 0; i < count && r.ok; ++i) {
        r.align4();
        Item it;
        if (t.extended) {
            it.helpId = r.dword();
            it.exStyle = r.dword();
            it.style = r.dword();
        } else {
            it.style = r.dword();
            it.exStyle = r.dword();
        }
        it.x = static_cast<short>(r.word());
        it.y = static_cast<short>(r.word());
        it.cx = static_cast<short>(r.word());
        it.cy = static_cast<short>(r.word());
        it.id = t.extended ? r.dword() : r.word();
        it.cls = r.field();
        it.title = r.field();
        WORD extra = r.word();
        if (extra && r.need(extra)) {
            it.extra.assign(r.p + r.pos, r.p + r.pos + extra);
            r.pos += extra;
        }
        if (r.ok) t.items.push_back(std::move(it));
    }
    return r.ok;
}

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
    for (unsigned char c : s) putWord(d, c);
    putWord(d, 0);
}
static void putField(std::vector<uint8_t>& d, const NameOrOrdinal& f)
{
    if (f.isOrdinal) {
        putWord(d, 0xFFFF);
        putWord(d, f.ordinal);
    } else
        putStr(d, f.text);
}

Builder::Builder(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, const std::string& title,
                 WORD pointSize, const std::string& face, WORD weight)
{
    putWord(data_, 1);
    putWord(data_, 0xFFFF);
    putDword(data_, 0);
    putDword(data_, exStyle);
    putDword(data_, style);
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
        data_.push_back(0);
        data_.push_back(1);
        putStr(data_, face);
    }
}

void Builder::item(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, DWORD id,
                   const NameOrOrdinal& cls, const NameOrOrdinal& title)
{
    while (data_.size() % 4) data_.push_back(0);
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
    putWord(data_, 0);
    ++count_;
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

}  // namespace kstdlg
