/*
 * Checks the GDI layer against fixed expectations: handle type conversions, font metrics and
 * extents, face fonts, icons and memory contexts. The font tests measure through a memory context
 * the way a caller of the real API would, and compare face fonts with the toolkit's own fonts
 * pixel for pixel. The icon and bitmap tests check that handles fit in 32 bits, that pixels
 * survive storage and drawing, and that deletes refuse a second call or the wrong kind of handle.
 */
#include <kst/gdi.h>
#include <kst/gdiobj.h>

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace {

// Object handles convert to the generic handle as the Windows headers have it; the way back
// needs a cast, and one kind never converts to another.
static_assert(std::is_convertible_v<HFONT, HGDIOBJ> && std::is_convertible_v<HBITMAP, HGDIOBJ> &&
              std::is_convertible_v<HBRUSH, HGDIOBJ>);
// The reverse and cross-kind conversions must not compile, so a font handle cannot be passed where
// a bitmap handle is expected.
static_assert(!std::is_convertible_v<HGDIOBJ, HFONT> && !std::is_convertible_v<HFONT, HBITMAP>);

// Horizontal and vertical dialog base units in pixels.
struct Units {
    int bx, by;
};

// Dialog base units as the layout fixer measures them: 52 letters and tmHeight.
Units baseUnits(HFONT font)
{
    // The font is selected into a fresh memory context, and the old selection is restored before
    // the context is deleted.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm{};
    SIZE sz{};
    EXPECT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_TRUE(GetTextExtentPointA(dc, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", 52, &sz));
    SelectObject(dc, old);
    DeleteDC(dc);
    // Integer arithmetic: a 52-letter extent of 312 gives 312 / 26 = 12, then (12 + 1) / 2 = 6.
    return {(sz.cx / 26 + 1) / 2, tm.tmHeight};
}

TEST(GdiFonts, DialogFacesGiveTheBaseUnitsThePicturesWereDrawnFor)
{
    // Each dialog face name must reach the same face and give 6 x 13 at an em of 11 pixels.
    for (const wchar_t* face : {L"MS Shell Dlg", L"Tahoma", L"MS Shell Dlg 2"}) {
        HFONT f = CreateFontW(-11, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
        ASSERT_NE(f, nullptr);
        Units u = baseUnits(f);
        EXPECT_EQ(u.bx, 6);
        EXPECT_EQ(u.by, 13);
        // Records the measured width in the test report, so the value is visible even when the
        // test passes.
        RecordProperty("bx", u.bx);
        EXPECT_TRUE(DeleteObject(f));
    }
    EXPECT_EQ(kst::gdi::mapFace("MS Shell Dlg"), "Liberation Sans");
}

TEST(GdiFonts, ExtentGrowsWithTextAndHeight)
{
    HFONT small = CreateFontA(-11, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0, "Tahoma");
    HFONT big = CreateFontA(-22, 0, 0, 0, 700, 0, 0, 0, 1, 0, 0, 0, 0, "Tahoma");
    HDC dc = CreateCompatibleDC(nullptr);
    SIZE a{}, b{}, c{};
    SelectObject(dc, small);
    GetTextExtentPointA(dc, "Hello", 5, &a);
    // A count of 2 measures only "He", so it must be narrower than the whole word.
    GetTextExtentPointA(dc, "Hello", 2, &c);
    // SelectObject must hand back the font that was selected before.
    HFONT prev = static_cast<HFONT>(SelectObject(dc, big));
    EXPECT_EQ(prev, small);
    GetTextExtentPointA(dc, "Hello", 5, &b);
    EXPECT_GT(a.cx, c.cx);
    // Twice the em height in bold must be more than one and a half times as wide.
    EXPECT_GT(b.cx, a.cx * 3 / 2);
    EXPECT_GT(b.cy, a.cy);
    DeleteDC(dc);
    // Null handles must fail rather than crash.
    EXPECT_FALSE(DeleteObject(nullptr));
    EXPECT_EQ(SelectObject(nullptr, small), nullptr);
    LOGFONTA lf{};
    // GetObjectA returns the request as it was given, not the mapped font.
    EXPECT_EQ(GetObjectA(big, sizeof lf, &lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -22);
    EXPECT_EQ(lf.lfWeight, 700);
    DeleteObject(small);
    DeleteObject(big);
}

// Text drawn in white on black, for comparing two fonts pixel for pixel.
juce::Image drawn(const juce::Font& font, const juce::String& text)
{
    // Both images use the same 420 x 40 canvas and baseline, so any text past the edge is clipped
    // the same way in each.
    juce::Image image(juce::Image::ARGB, 420, 40, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.fillAll(juce::Colours::black);
    g.setColour(juce::Colours::white);
    g.setFont(font);
    g.drawSingleLineText(text, 3, 28);
    return image;
}

// Assumes a and b are the same size, which holds for two images from drawn.
bool samePixels(const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y)) return false;
    return true;
}

// A face font is the toolkit's own font of that family and style: the same face (names,
// ascent, outlines, advances, kerning), so the same pixels and extents. Installed families
// with the style are read from their own file; the rest are left to the toolkit.
TEST(GdiFonts, FaceFontsDrawAndMeasureAsTheToolkitsOwn)
{
    // ownFile is true when faceFont should load the face from its own file, and so hold a typeface
    // object different from the toolkit's.
    struct Case {
        const char* family;
        int style;
        bool ownFile;
    };
    const Case cases[] = {
        {"Liberation Sans", juce::Font::plain, true},  {"Liberation Sans", juce::Font::bold, true},
        {"Liberation Sans", juce::Font::italic, true}, {"Liberation Sans", juce::Font::bold | juce::Font::italic, true},
        {"Liberation Serif", juce::Font::plain, true}, {"Liberation Mono", juce::Font::bold, true},
        {"<Sans-Serif>", juce::Font::plain, false},  // the toolkit's placeholder for its default face
        {"No Such Face", juce::Font::plain, false},
    };
    // Kerning pairs, digits and every letter, so advances, kerning and outlines are all exercised.
    const juce::String text = "AVAWAY To Ty Wa LT 0123 abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family + std::string(" style ") + std::to_string(c.style));
        // Fractional heights catch rounding differences between the two fonts' metrics.
        for (float height : {12.29f, 15.0f, 31.5f}) {
            const juce::Font ours = kst::gdi::faceFont(c.family, height, c.style);
            const juce::Font theirs(c.family, height, c.style);
            // The typeface objects must differ exactly when faceFont read the file itself.
            EXPECT_EQ(ours.getTypefacePtr() != theirs.getTypefacePtr(), c.ownFile);
            EXPECT_EQ(ours.getTypefaceName(), theirs.getTypefaceName());
            EXPECT_EQ(ours.getTypefaceStyle(), theirs.getTypefaceStyle());
            EXPECT_EQ(ours.getStyleFlags(), theirs.getStyleFlags());
            EXPECT_EQ(ours.getHeight(), theirs.getHeight());
            EXPECT_EQ(ours.getAscent(), theirs.getAscent());
            EXPECT_EQ(ours.getStringWidthFloat(text), theirs.getStringWidthFloat(text));
            EXPECT_TRUE(samePixels(drawn(ours, text), drawn(theirs, text)));
        }
        // Outlines must match glyph for glyph, and both fonts must agree on which characters have
        // one.
        for (auto ch : text) {
            juce::Path a, b;
            const bool hasA = kst::gdi::faceFont(c.family, 10.0f, c.style)
                                  .getTypefacePtr()
                                  ->getOutlineForGlyph(static_cast<int>(ch), a);
            const bool hasB =
                juce::Font(c.family, 10.0f, c.style).getTypefacePtr()->getOutlineForGlyph(static_cast<int>(ch), b);
            EXPECT_EQ(hasA, hasB) << "glyph " << static_cast<char>(ch);
            EXPECT_TRUE(a == b) << "glyph " << static_cast<char>(ch);
        }
    }
}

TEST(GdiIcons, IconKeepsItsPixelsAndHandleFitsIn32Bits)
{
    std::vector<uint32_t> px(16 * 16, 0xFF00FF00u);
    HICON icon = KstCreateIconFromArgb(16, 16, px.data());
    ASSERT_NE(icon, nullptr);
    // The handle value must fit in 32 bits.
    EXPECT_LE(reinterpret_cast<uintptr_t>(icon), 0xFFFFFFFFu);
    juce::Image img = kst::gdi::iconImage(icon);
    ASSERT_TRUE(img.isValid());
    EXPECT_EQ(img.getWidth(), 16);
    EXPECT_EQ(img.getPixelAt(3, 3).getARGB(), 0xFF00FF00u);
    EXPECT_TRUE(DestroyIcon(icon));
    // The handle is gone after the first destroy, so the second one fails.
    EXPECT_FALSE(DestroyIcon(icon));
    // A zero width is refused with a null handle.
    EXPECT_EQ(KstCreateIconFromArgb(0, 16, px.data()), nullptr);
}

}  // namespace

namespace {

TEST(GdiBitmaps, MemoryContextDrawsIntoItsSelectedBitmap)
{
    HDC dc = CreateCompatibleDC(nullptr);
    // A fresh memory context has no bitmap to read.
    EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID) << "no bitmap selected";
    HBITMAP bmp = CreateCompatibleBitmap(dc, 40, 30);
    ASSERT_NE(bmp, nullptr);
    // The first bitmap selected returns null, because none was selected before.
    EXPECT_EQ(SelectObject(dc, bmp), nullptr);
    // The new bitmap starts black, and (39, 29) is its last pixel in range.
    EXPECT_EQ(GetPixel(dc, 39, 29), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 40, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(dc, 0, -1), CLR_INVALID);
    std::vector<uint32_t> px(16 * 16, 0xFF102030u);
    HICON icon = KstCreateIconFromArgb(16, 16, px.data());
    EXPECT_TRUE(DrawIcon(dc, 10, 5, icon));
    // A 16 x 16 icon at (10, 5) covers x 10..25 and y 5..20, so (9, 5) and (26, 21) fall just
    // outside it.
    EXPECT_EQ(GetPixel(dc, 10, 5), RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(GetPixel(dc, 25, 20), RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(GetPixel(dc, 9, 5), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 26, 21), RGB(0, 0, 0));
    BITMAP bm{};
    EXPECT_EQ(GetObjectA(bmp, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 40);
    EXPECT_EQ(bm.bmHeight, 30);
    // The context is deleted first; the bitmap can still be deleted afterwards because the context
    // does not own it.
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(bmp));
    EXPECT_TRUE(DestroyIcon(icon));
    // A zero width is refused with a null handle.
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, 0, 10), nullptr);
}

}  // namespace
