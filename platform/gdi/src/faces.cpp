// Typefaces for named faces without the toolkit's font list. The toolkit's first typeface opens
// every font file in its font folders to learn their names; here fontconfig's catalogue names
// the few files of the one family, and only those are opened. The face chosen is the one the
// toolkit's list would choose (same folders, file kinds, names and order), and its glyphs,
// advances and kerning are read from the file the way the toolkit reads them, so text looks and
// measures the same. When that face cannot be settled, the toolkit resolves the font itself.
#include "faces.h"

#include <kst/gdiobj.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace kst::gdi {
namespace {

// One face file opened with its own FreeType library; glyphs are loaded as text needs them.
class FileTypeface : public juce::CustomTypeface {
public:
    static juce::Typeface::Ptr open(const juce::String& file, int index, const juce::String& family,
                                    const juce::String& style)
    {
        juce::Typeface::Ptr t(new FileTypeface(file, index));
        auto* f = static_cast<FileTypeface*>(t.get());
        if (!f->face || f->face->ascender - f->face->descender <= 0) return nullptr;
        f->setCharacteristics(
            family, style,
            static_cast<float>(f->face->ascender) / static_cast<float>(f->face->ascender - f->face->descender), L' ');
        return t;
    }

    // The em size as a fraction of the height (ascender - descender).
    float emPerHeight() const
    {
        return static_cast<float>(face->units_per_EM) / static_cast<float>(face->ascender - face->descender);
    }

    ~FileTypeface() override
    {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }

protected:
    bool loadGlyphIfPossible(juce::juce_wchar c) override
    {
        const std::lock_guard<std::mutex> g(lock);
        const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(c));
        if (FT_Load_Glyph(face, glyph,
                          FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) != 0 ||
            face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return false;
        const float scale = 1.0f / static_cast<float>(face->ascender - face->descender);
        juce::Path shape;
        if (!outline(shape, face->glyph->outline, scale)) return false;
        addGlyph(c, shape, static_cast<float>(face->glyph->metrics.horiAdvance) * scale);
        if (FT_HAS_KERNING(face)) addKerning(c, glyph);
        return true;
    }

private:
    FileTypeface(const juce::String& file, int index)
    {
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            return;
        }
        if (FT_New_Face(library, file.toRawUTF8(), index, &face) != 0) {
            face = nullptr;
            return;
        }
        if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 && face->num_charmaps > 0)
            FT_Set_Charmap(face, face->charmaps[0]);
    }

    // The outline in em-relative units, y upwards turned to y downwards; on-curve points are
    // lines, conic control points quadratic curves (with the implied on-curve point between
    // two of them), cubic pairs cubic curves.
    static bool outline(juce::Path& path, const FT_Outline& o, float scale)
    {
        auto x = [&](int p) { return scale * static_cast<float>(o.points[p].x); };
        auto y = [&](int p) { return -scale * static_cast<float>(o.points[p].y); };
        auto tag = [&](int p) { return FT_CURVE_TAG(o.tags[p]); };
        for (int c = 0; c < o.n_contours; ++c) {
            const int first = c == 0 ? 0 : o.contours[c - 1] + 1, last = o.contours[c];
            for (int p = first; p <= last; ++p) {
                const float px = x(p), py = y(p);
                if (p == first) {
                    if (tag(p) == FT_CURVE_TAG_CONIC) {
                        float sx = x(last), sy = y(last);
                        if (tag(last) != FT_CURVE_TAG_ON) {
                            sx = (px + sx) * 0.5f;
                            sy = (py + sy) * 0.5f;
                        }
                        path.startNewSubPath(sx, sy);
                    } else {
                        path.startNewSubPath(px, py);
                    }
                }
                if (tag(p) == FT_CURVE_TAG_ON) {
                    if (p != first) path.lineTo(px, py);
                } else if (tag(p) == FT_CURVE_TAG_CONIC) {
                    const int next = p == last ? first : p + 1;
                    float ex = x(next), ey = y(next);
                    if (tag(next) == FT_CURVE_TAG_CONIC) {
                        ex = (px + ex) * 0.5f;
                        ey = (py + ey) * 0.5f;
                    } else {
                        ++p;
                    }
                    path.quadraticTo(px, py, ex, ey);
                } else if (tag(p) == FT_CURVE_TAG_CUBIC) {
                    const int c1 = p + 1, end = p == last - 1 ? first : p + 2;
                    if (p >= last || tag(c1) != FT_CURVE_TAG_CUBIC || tag(end) != FT_CURVE_TAG_ON) return false;
                    path.cubicTo(px, py, x(c1), y(c1), x(end), y(end));
                    p += 2;
                }
            }
            path.closeSubPath();
        }
        return true;
    }

    // Kerning of c against every character of the face, from the face's kerning table.
    void addKerning(juce::juce_wchar c, FT_UInt glyph)
    {
        const float height = static_cast<float>(face->ascender - face->descender);
        FT_UInt right = 0;
        for (FT_ULong code = FT_Get_First_Char(face, &right); right != 0; code = FT_Get_Next_Char(face, code, &right)) {
            FT_Vector k;
            if (FT_Get_Kerning(face, glyph, right, FT_KERNING_UNSCALED, &k) == 0 && k.x != 0)
                addKerningPair(c, static_cast<juce::juce_wchar>(code), static_cast<float>(k.x) / height);
        }
    }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::mutex lock;
};

// A fontconfig catalogue of exactly the folders the toolkit's font list reads: JUCE_FONT_PATH,
// else the <dir> entries of the first fonts.conf found (an "xdg" prefix under XDG_DATA_HOME),
// else the old X11 folder. It reads the system's font caches (the <cachedir> entries of that
// fonts.conf) and none of its rules, which the toolkit does not apply either.
FcConfig* toolkitCatalogue()
{
    juce::StringArray dirs;
    dirs.addTokens(juce::String(juce::CharPointer_UTF8(std::getenv("JUCE_FONT_PATH"))), ";,", "");
    dirs.removeEmptyStrings(true);
    juce::XmlElement config("fontconfig");
    for (const char* conf : {"/etc/fonts/fonts.conf", "/usr/share/fonts/fonts.conf", "/usr/local/etc/fonts/fonts.conf",
                             "/usr/share/defaults/fonts/fonts.conf"}) {
        auto xml = juce::parseXML(juce::File(conf));
        if (!xml) continue;
        for (auto* e : xml->getChildWithTagNameIterator("cachedir")) config.addChildElement(new juce::XmlElement(*e));
        if (dirs.isEmpty()) {
            for (auto* e : xml->getChildWithTagNameIterator("dir")) {
                juce::String dir = e->getAllSubText().trim();
                if (dir.isEmpty()) continue;
                if (e->getStringAttribute("prefix") == "xdg") {
                    juce::String home = juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {});
                    if (home.trimStart().isEmpty()) home = "~/.local/share";
                    dir = juce::File(home).getChildFile(dir).getFullPathName();
                }
                dirs.add(dir);
            }
        }
        break;
    }
    if (dirs.isEmpty()) dirs.add("/usr/X11R6/lib/X11/fonts");
    dirs.removeDuplicates(false);
    for (const auto& d : dirs)
        config.createNewChildElement("dir")->addTextElement(
            juce::File::getCurrentWorkingDirectory().getChildFile(d).getFullPathName());
    FcConfig* catalogue = FcConfigCreate();
    if (catalogue && (!FcConfigParseAndLoadFromMemory(
                          catalogue, reinterpret_cast<const FcChar8*>(config.toString().toRawUTF8()), FcFalse) ||
                      !FcConfigBuildFonts(catalogue))) {
        FcConfigDestroy(catalogue);
        catalogue = nullptr;
    }
    return catalogue;
}

// What the toolkit's list records of a face, and the order it keeps them in.
struct Known {
    juce::String file, style;
    int index = 0;
    bool monospaced = false;
};

int styleRank(const juce::String& style)
{
    if (style == "Regular") return 0;
    if (style == "Roman") return 1;
    if (style == "Book") return 2;
    if (style.containsIgnoreCase("Bold")) return 3;
    if (style.containsIgnoreCase("Italic")) return 4;
    return 5;
}

bool listedBefore(const Known& a, const Known& b)
{
    return std::make_tuple(styleRank(a.style), a.style, a.monospaced, a.index, a.file) <
           std::make_tuple(styleRank(b.style), b.style, b.monospaced, b.index, b.file);
}

// The faces of one family in the toolkit's folders, as the catalogue lists them and FreeType
// names them.
std::vector<Known> familyFaces(const juce::String& family)
{
    std::vector<Known> faces;
    static FcConfig* const catalogue = toolkitCatalogue();  // kept to process exit
    if (!catalogue) return faces;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.toRawUTF8()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    FcFontSet* set = FcFontList(catalogue, pattern, objects);
    FT_Library library = nullptr;
    if (set && FT_Init_FreeType(&library) == 0) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* path = nullptr;
            int index = 0;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &path) != FcResultMatch || !path) continue;
            if (FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index) != FcResultMatch) index = 0;
            const juce::File file(juce::String(juce::CharPointer_UTF8(reinterpret_cast<const char*>(path))));
            if (index < 0 || index > 0xFFFF || !file.hasFileExtension("ttf;pfb;pcf;otf")) continue;
            FT_Face face = nullptr;
            if (FT_New_Face(library, file.getFullPathName().toRawUTF8(), index, &face) != 0) continue;
            if ((face->face_flags & FT_FACE_FLAG_SCALABLE) != 0 && face->family_name && face->style_name &&
                juce::String(face->family_name) == family)
                faces.push_back({file.getFullPathName(), juce::String(face->style_name), index,
                                 (face->face_flags & FT_FACE_FLAG_FIXED_WIDTH) != 0});
            FT_Done_Face(face);
        }
        FT_Done_FreeType(library);
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    std::sort(faces.begin(), faces.end(), listedBefore);
    return faces;
}

// The face the toolkit would pick for the family and style: the style must be one of the
// family's own (else the toolkit substitutes one), and the first face in its order whose style
// matches ignoring case is used. Called under cachedTypeface's lock.
juce::Typeface::Ptr resolve(const juce::String& family, const juce::String& style)
{
    if (family.isEmpty() || family.startsWithChar('<')) return nullptr;  // the toolkit's placeholders
    static auto* families = new std::map<juce::String, std::vector<Known>>;
    auto it = families->find(family);
    if (it == families->end()) it = families->emplace(family, familyFaces(family)).first;
    const std::vector<Known>& faces = it->second;
    if (std::none_of(faces.begin(), faces.end(), [&](const Known& k) { return k.style == style; })) return nullptr;
    for (const Known& k : faces)
        if (k.style.equalsIgnoreCase(style)) return FileTypeface::open(k.file, k.index, family, style);
    return nullptr;
}

juce::Typeface::Ptr cachedTypeface(const juce::String& family, const juce::String& style)
{
    static std::mutex lock;
    static auto* cache = new std::map<std::pair<juce::String, juce::String>, juce::Typeface::Ptr>;
    const std::lock_guard<std::mutex> g(lock);
    auto it = cache->find({family, style});
    if (it == cache->end()) it = cache->emplace(std::make_pair(family, style), resolve(family, style)).first;
    return it->second;
}

}  // namespace

juce::Font faceFont(const juce::String& family, float height, int styleFlags)
{
    const juce::Font requested(family, height, styleFlags);
    juce::Typeface::Ptr typeface = cachedTypeface(family, requested.getTypefaceStyle());
    if (!typeface) return requested;
    juce::Font font(typeface);
    font.setHeight(height);
    font.setUnderline((styleFlags & juce::Font::underlined) != 0);
    return font;
}

float faceEmPerHeight(const juce::String& family, int styleFlags)
{
    juce::Typeface::Ptr typeface = cachedTypeface(family, juce::Font(family, 10.0f, styleFlags).getTypefaceStyle());
    return typeface ? static_cast<FileTypeface*>(typeface.get())->emPerHeight() : 0.0f;
}

}  // namespace kst::gdi
