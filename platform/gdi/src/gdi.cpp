/*
 * Emulates part of Win32 GDI over JUCE. Fonts, bitmaps, icons and device contexts live as variants
 * in one process-wide table, keyed by integer ids that serve as handles. Creation calls build the
 * object and put() returns a fresh id cast to the handle type. get() looks the id up under the
 * table lock and returns a shared_ptr, so an object stays alive while in use even if it is deleted
 * at the same time. A device context records its Graphics target, its selected font and its
 * selected bitmap. Text calls resolve through the selected font and fall back to the shared
 * default GUI font.
 */
#include "faces.h"

#include <kst/gdi.h>
#include <kst/gdiobj.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <variant>

namespace kst::gdi {
namespace {

// State of one device context. When g is set, drawing goes into g; otherwise it goes into the
// selected bitmap. font and bitmap are handles, not owned objects, so lookups through a deleted
// one find nothing and fall back.
struct DcState {
    juce::Graphics* g = nullptr;
    HGDIOBJ font = nullptr;
    HGDIOBJ bitmap = nullptr;
};
// Kept as a type distinct from Icon so that SelectObject, GetObjectA and DestroyIcon can tell the
// two kinds of image apart.
struct Bitmap {
    juce::Image image;
};
struct Icon {
    juce::Image image;
};
struct Stock {
    bool stock = true;
};
using Object = std::variant<FontInfo, Bitmap, Icon, DcState>;

// All live GDI objects, guarded by one mutex. next is the id that put hands out next. guiFont is
// the lazily created default font, which DeleteObject never removes.
struct Table {
    std::mutex lock;
    std::map<uintptr_t, std::shared_ptr<Object>> objects;
    // Ids start above zero, so no handle is null.
    uintptr_t next = 0x1000;
    HFONT guiFont = nullptr;
};
Table& table()
{
    static Table* t = new Table;  // lives to process exit: handles may be used from static destructors
    return *t;
}

// Stores o under the next id and returns that id; the id is the handle value that callers see.
uintptr_t put(Object&& o)
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    uintptr_t id = t.next++;
    // Wraps back to the start so that handle values stay below 0x7FFFFFF0 and fit in 32 bits.
    if (t.next > 0x7FFFFFF0u) t.next = 0x1000;
    t.objects[id] = std::make_shared<Object>(std::move(o));
    return id;
}
// Returns nullptr for a null or unknown handle. The returned shared_ptr keeps the object alive
// after the lock is released.
std::shared_ptr<Object> get(const void* h)
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    return it == t.objects.end() ? nullptr : it->second;
}

// Folds case and strips outer spaces so face names match however they are written.
juce::String toLower(const juce::String& s) { return s.toLowerCase().trim(); }

}  // namespace

// Maps an empty name, the Windows dialog faces and a few sans-serif names to Liberation Sans. Any
// other name is returned unchanged, in its original case.
juce::String mapFace(const juce::String& requested)
{
    const juce::String r = toLower(requested);
    // Liberation Sans gives the dialog base units (6 x 13 at 8 points) that the dialogs'
    // fixed-size pictures were drawn for; DejaVu Sans is a unit wider.
    if (r.isEmpty() || r == "ms shell dlg" || r == "ms shell dlg 2" || r == "tahoma" || r == "ms sans serif" ||
        r == "arial" || r == "system")
        return "Liberation Sans";
    return requested;
}

// Em size as a fraction of JUCE's font height (ascender - descender of the face), read from
// the face file the text is drawn with, else from the one that fontconfig picks for the family.
static float emPerHeight(const juce::String& family, int style)
{
    // One cache for all threads. The key is the family and the style flags joined by a slash. The
    // lock is held through the file reads, so concurrent callers wait rather than measure the same
    // key twice.
    static std::mutex lock;
    static std::map<juce::String, float> cache;
    const juce::String key = family + "/" + juce::String(style);
    std::lock_guard<std::mutex> g(lock);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    // First choice is the face file that faceFont draws with. A result of 0 means the toolkit
    // resolves the font itself, so the code falls back to fontconfig's match for the family.
    float ratio = faceEmPerHeight(family, style);
    if (ratio > 0) return cache[key] = ratio;
    // With this ratio, an lfHeight of -11 gives a JUCE height of about 11 × 1.117 = 12.29.
    ratio = 1.0f / 1.117f;  // Arial-compatible faces, when the file cannot be read
    // Asks fontconfig for the best file for the family, weight and slant after its usual
    // substitutions. FreeType then opens the file only to read units_per_EM, ascender and
    // descender.
    if (FcInit()) {
        FcPattern* pat = FcPatternCreate();
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.toRawUTF8()));
        FcPatternAddInteger(pat, FC_WEIGHT, (style & juce::Font::bold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pat, FC_SLANT, (style & juce::Font::italic) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult res;
        if (FcPattern* m = FcFontMatch(nullptr, pat, &res)) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch && file) {
                FT_Library lib;
                if (FT_Init_FreeType(&lib) == 0) {
                    FT_Face face;
                    if (FT_New_Face(lib, reinterpret_cast<const char*>(file), 0, &face) == 0) {
                        // FreeType's descender is negative, so the difference is the full height.
                        // For example, 1000 units per em over 900 + 250 = 1150 gives 0.87.
                        if (face->ascender - face->descender > 0)
                            ratio = static_cast<float>(face->units_per_EM) /
                                    static_cast<float>(face->ascender - face->descender);
                        FT_Done_Face(face);
                    }
                    FT_Done_FreeType(lib);
                }
            }
            FcPatternDestroy(m);
        }
        FcPatternDestroy(pat);
    }
    // Fallback results are cached as well, so a face without a readable file is not probed again.
    cache[key] = ratio;
    return ratio;
}

// Builds the font record for a LOGFONTA. It keeps the request for GetObjectA, maps the face name,
// sets bold from weight 600 up and italic from any nonzero lfItalic, then converts the height
// through the face's ratio.
static FontInfo makeFont(const LOGFONTA& lf)
{
    FontInfo fi;
    fi.log = lf;
    juce::String face = mapFace(juce::String(lf.lfFaceName));
    int style = juce::Font::plain;
    if (lf.lfWeight >= 600) style |= juce::Font::bold;
    if (lf.lfItalic) style |= juce::Font::italic;
    // Height: negative = em height in pixels, positive = cell height, 0 = default 8 points.
    const float ratio = emPerHeight(face, style);
    // Em pixels are divided by the ratio to get JUCE's ascender-to-descender height. A positive
    // lfHeight is used as is, because it already measures the whole cell.
    float height = 11.0f / ratio;
    if (lf.lfHeight < 0) height = static_cast<float>(-lf.lfHeight) / ratio;
    if (lf.lfHeight > 0) height = static_cast<float>(lf.lfHeight);
    fi.font = faceFont(face, height, style);
    // Whole-pixel cell: ascent and descent each rounded up, as the glyph boxes need them.
    fi.ascent = static_cast<int>(std::ceil(fi.font.getAscent() - 0.01f));
    fi.descent = static_cast<int>(std::ceil(fi.font.getDescent() - 0.01f));
    return fi;
}

// Returns nullptr for unknown handles and for handles of other kinds. The pointer refers to the
// object held in the table.
const FontInfo* fontInfo(HFONT font)
{
    auto o = get(font);
    if (!o) return nullptr;
    return std::get_if<FontInfo>(o.get());
}

// The font is created outside the lock because CreateFontW reaches put, which takes the same lock.
// The result is stored under the lock, and only the first stored font is returned.
HFONT defaultGuiFont()
{
    Table& t = table();
    {
        std::lock_guard<std::mutex> g(t.lock);
        if (t.guiFont) return t.guiFont;
    }
    // An em of 11 pixels in the dialog face, which mapFace turns into Liberation Sans.
    HFONT f = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"MS Shell Dlg");
    std::lock_guard<std::mutex> g(t.lock);
    if (!t.guiFont) t.guiFont = f;
    return t.guiFont;
}

// Width of text in whole pixels, in the given font, or in the default font when the handle is null
// or not a font.
int textWidth(HFONT font, const juce::String& text)
{
    const FontInfo* fi = fontInfo(font ? font : defaultGuiFont());
    if (!fi) fi = fontInfo(defaultGuiFont());
    return juce::roundToInt(fi->font.getStringWidthFloat(text));
}

// Returns an empty image for unknown handles and for handles that are not icons.
juce::Image iconImage(HICON icon)
{
    auto o = get(icon);
    if (o)
        if (auto* i = std::get_if<Icon>(o.get())) return i->image;
    return {};
}

// Returns an empty image for unknown handles and for handles that are not bitmaps.
juce::Image bitmapImage(HBITMAP bitmap)
{
    auto o = get(bitmap);
    if (o)
        if (auto* b = std::get_if<Bitmap>(o.get())) return b->image;
    return {};
}

// A new context starts with the default font selected and no bitmap. g may be null for a memory
// context, which then draws into its selected bitmap.
HDC createContext(juce::Graphics* g)
{
    DcState s;
    s.g = g;
    s.font = reinterpret_cast<HGDIOBJ>(defaultGuiFont());
    return reinterpret_cast<HDC>(put(Object(s)));
}

// Rebinds the Graphics that a context draws into. Unknown handles and handles that are not
// contexts are ignored.
void setContextGraphics(HDC dc, juce::Graphics* g)
{
    auto o = get(dc);
    if (o)
        if (auto* s = std::get_if<DcState>(o.get())) s->g = g;
}

HBITMAP selectedBitmap(HDC dc)
{
    auto o = get(dc);
    DcState* s = o ? std::get_if<DcState>(o.get()) : nullptr;
    return s ? reinterpret_cast<HBITMAP>(s->bitmap) : nullptr;
}

// Copies a row-major, top-down array of 0xAARRGGBB pixels. A size outside 1..4096 or a null array
// gives an empty image.
static juce::Image imageFromArgb(int w, int h, const uint32_t* px)
{
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096 || !px) return {};
    juce::Image img(juce::Image::ARGB, w, h, true);
    juce::Image::BitmapData bd(img, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bd.setPixelColour(x, y, juce::Colour(px[y * w + x]));
    return img;
}

}  // namespace kst::gdi

using namespace kst::gdi;

// A null LOGFONT gives a null handle. Each call creates a new object, even for an identical
// request.
HFONT CreateFontIndirectA(const LOGFONTA* lf)
{
    if (!lf) return nullptr;
    return reinterpret_cast<HFONT>(put(Object(makeFont(*lf))));
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR face)
{
    // Packs the arguments into a zeroed LOGFONTA. Flags become 0 or 1, and the other small fields
    // are truncated to a byte.
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic ? 1 : 0);
    lf.lfUnderline = static_cast<BYTE>(underline ? 1 : 0);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut ? 1 : 0);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // snprintf cuts the face name to fit the field and always terminates it. A null face leaves
    // the name empty, which mapFace turns into Liberation Sans.
    if (face) std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face);
    return CreateFontIndirectA(&lf);
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, const wchar_t* face)
{
    // Narrows one code unit at a time: ASCII characters are kept and anything else becomes '?'.
    // The copy stops at LF_FACESIZE - 1 characters so it fits the field, and a null face gives an
    // empty name.
    std::string narrow;
    for (const wchar_t* p = face; p && *p && narrow.size() < LF_FACESIZE - 1; ++p)
        narrow += *p < 0x80 ? static_cast<char>(*p) : '?';
    return CreateFontA(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                       outPrecision, clipPrecision, quality, pitchAndFamily, narrow.c_str());
}

// Removes fonts, bitmaps and icons. The default font reports success but stays in the table.
// Contexts are refused, so only DeleteDC removes them. Contexts that still hold the handle keep it
// selected.
BOOL DeleteObject(HGDIOBJ obj)
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    if (obj == reinterpret_cast<HGDIOBJ>(t.guiFont)) return TRUE;  // stock object
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(obj));
    if (it == t.objects.end() || std::holds_alternative<DcState>(*it->second)) return FALSE;
    t.objects.erase(it);
    return TRUE;
}

// Returns the size of the description, and copies it only when out is given and large enough. A
// font yields its LOGFONTA as requested, a bitmap yields a 32-bit BITMAP with a null bits pointer,
// and anything else yields 0.
int GetObjectA(HGDIOBJ obj, int size, LPVOID out)
{
    auto o = get(obj);
    if (!o) return 0;
    if (auto* f = std::get_if<FontInfo>(o.get())) {
        if (out && size >= static_cast<int>(sizeof(LOGFONTA))) std::memcpy(out, &f->log, sizeof(LOGFONTA));
        return sizeof(LOGFONTA);
    }
    const juce::Image* img = nullptr;
    if (auto* b = std::get_if<Bitmap>(o.get())) img = &b->image;
    if (img) {
        BITMAP bm{};
        bm.bmWidth = img->getWidth();
        bm.bmHeight = img->getHeight();
        bm.bmWidthBytes = img->getWidth() * 4;
        bm.bmPlanes = 1;
        bm.bmBitsPixel = 32;
        if (out && size >= static_cast<int>(sizeof bm)) std::memcpy(out, &bm, sizeof bm);
        return sizeof bm;
    }
    return 0;
}

HGDIOBJ GetStockObject(int which)
{
    // Both stock font ids return the same default font handle.
    if (which == DEFAULT_GUI_FONT || which == SYSTEM_FONT) return reinterpret_cast<HGDIOBJ>(defaultGuiFont());
    return nullptr;
}

// The given context is ignored; every call makes an independent memory context.
HDC CreateCompatibleDC(HDC) { return createContext(nullptr); }

// Removes only contexts. The font and bitmap selected into the context stay in the table.
BOOL DeleteDC(HDC dc)
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(dc));
    if (it == t.objects.end() || !std::holds_alternative<DcState>(*it->second)) return FALSE;
    t.objects.erase(it);
    return TRUE;
}

// Returns the handle previously selected of the same kind, or null if none was selected. An object
// that is neither a font nor a bitmap, such as an icon, changes nothing and returns null. An
// unknown dc or obj also returns null.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj)
{
    auto o = get(dc);
    DcState* s = o ? std::get_if<DcState>(o.get()) : nullptr;
    auto target = get(obj);
    if (!s || !target) return nullptr;
    HGDIOBJ prev = nullptr;
    if (std::holds_alternative<FontInfo>(*target)) {
        prev = s->font;
        s->font = obj;
    } else if (std::holds_alternative<Bitmap>(*target)) {
        prev = s->bitmap;
        s->bitmap = obj;
    }
    return prev;
}

// Font used for text on a context: the selected font, or the default font if that handle no longer
// names a font. Returns null only when dc is not a context.
static const FontInfo* dcFont(HDC dc)
{
    auto o = get(dc);
    DcState* s = o ? std::get_if<DcState>(o.get()) : nullptr;
    if (!s) return nullptr;
    const FontInfo* fi = fontInfo(reinterpret_cast<HFONT>(s->font));
    return fi ? fi : fontInfo(defaultGuiFont());
}

BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA tm)
{
    const FontInfo* fi = dcFont(dc);
    if (!fi || !tm) return FALSE;
    std::memset(tm, 0, sizeof *tm);
    tm->tmAscent = fi->ascent;
    tm->tmDescent = fi->descent;
    tm->tmHeight = fi->ascent + fi->descent;
    // Em pixels are the JUCE height times the face ratio. Internal leading is the rest of the
    // cell: a cell of 14 with an em of 11 gives 3.
    const float em = fi->font.getHeight() * emPerHeight(fi->font.getTypefaceName(), fi->font.getStyleFlags());
    tm->tmInternalLeading = std::max(0, tm->tmHeight - juce::roundToInt(em));
    // The widths of x and W stand in for the average and the widest character.
    tm->tmAveCharWidth = juce::roundToInt(fi->font.getStringWidthFloat("x"));
    tm->tmMaxCharWidth = juce::roundToInt(fi->font.getStringWidthFloat("W"));
    // A requested weight of 0 is reported as normal.
    tm->tmWeight = fi->log.lfWeight ? fi->log.lfWeight : FW_NORMAL;
    tm->tmItalic = fi->log.lfItalic;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFF;
    tm->tmDefaultChar = '?';
    tm->tmBreakChar = ' ';
    tm->tmCharSet = fi->log.lfCharSet;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
    return TRUE;
}

// Each byte becomes the code point of the same value, so the text is read as Latin-1. A count of 0
// with null text succeeds with width 0. The height is the whole-pixel cell from makeFont.
BOOL GetTextExtentPointA(HDC dc, LPCSTR text, int count, LPSIZE size)
{
    const FontInfo* fi = dcFont(dc);
    if (!fi || !size || count < 0 || (count > 0 && !text)) return FALSE;
    juce::String s;
    for (int i = 0; i < count; ++i) s += static_cast<juce::juce_wchar>(static_cast<unsigned char>(text[i]));
    size->cx = juce::roundToInt(fi->font.getStringWidthFloat(s));
    size->cy = fi->ascent + fi->descent;
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size)
{
    return GetTextExtentPointA(dc, text, count, size);
}

// Returns null for a size outside 1..4096 or for null pixels.
HICON KstCreateIconFromArgb(int width, int height, const uint32_t* pixels)
{
    juce::Image img = imageFromArgb(width, height, pixels);
    if (!img.isValid()) return nullptr;
    return reinterpret_cast<HICON>(put(Object(Icon{img})));
}

HBITMAP KstCreateBitmapFromArgb(int width, int height, const uint32_t* pixels)
{
    juce::Image img = imageFromArgb(width, height, pixels);
    if (!img.isValid()) return nullptr;
    return reinterpret_cast<HBITMAP>(put(Object(Bitmap{img})));
}

// Removes only icons, so a second call on the same handle fails.
BOOL DestroyIcon(HICON icon)
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(icon));
    if (it == t.objects.end() || !std::holds_alternative<Icon>(*it->second)) return FALSE;
    t.objects.erase(it);
    return TRUE;
}

// Fails only when dc is not a context or icon is not an icon. A context with neither a Graphics
// nor a bitmap draws nothing and still returns TRUE.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon)
{
    auto o = get(dc);
    DcState* s = o ? std::get_if<DcState>(o.get()) : nullptr;
    juce::Image img = iconImage(icon);
    if (!s || !img.isValid()) return FALSE;
    if (s->g) {
        s->g->drawImageAt(img, x, y);
    } else if (juce::Image target = bitmapImage(reinterpret_cast<HBITMAP>(s->bitmap)); target.isValid()) {
        // Copies of a juce::Image share their pixel data, so drawing into this copy changes the
        // bitmap stored in the table.
        juce::Graphics g(target);
        g.drawImageAt(img, x, y);
    }
    return TRUE;
}

// The context is ignored. The result is a software ARGB image filled with opaque black; each side
// must be 1..8192.
HBITMAP CreateCompatibleBitmap(HDC, int width, int height)
{
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return nullptr;
    juce::Image img(juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    img.clear(img.getBounds(), juce::Colours::black);
    return reinterpret_cast<HBITMAP>(put(Object(Bitmap{img})));
}

// Reads only from the selected bitmap, never from a Graphics target. Returns CLR_INVALID when
// there is no bitmap or the point lies outside it, and drops alpha.
COLORREF GetPixel(HDC dc, int x, int y)
{
    juce::Image img = bitmapImage(selectedBitmap(dc));
    if (!img.isValid() || x < 0 || y < 0 || x >= img.getWidth() || y >= img.getHeight()) return CLR_INVALID;
    juce::Colour c = img.getPixelAt(x, y);
    return RGB(c.getRed(), c.getGreen(), c.getBlue());
}
