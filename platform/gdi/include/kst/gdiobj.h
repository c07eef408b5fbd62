// Access to the JUCE objects behind GDI handles, for the user layer.
#pragma once

#include <wingdi.h>

#include <juce_graphics/juce_graphics.h>

namespace kst::gdi {

struct FontInfo {
    juce::Font font;  // sized so that its em height is the character height in pixels
    LOGFONTA log{};
    int ascent = 0, descent = 0;  // whole pixels, as GetTextMetricsA reports them
};

// The JUCE font behind a font handle, or nullptr for a handle that is not a live font.
const FontInfo* fontInfo(HFONT font);
// The font used where none was set (the dialog face at 8 points).
HFONT defaultGuiFont();
// The installed face a requested face name is drawn with.
juce::String mapFace(const juce::String& requested);
// A font of an installed family, as juce::Font(family, height, styleFlags) gives it, with its
// typeface loaded from the family's own file instead of the toolkit's list of every font.
juce::Font faceFont(const juce::String& family, float height, int styleFlags);
// Pixel width of text in a font, as GetTextExtentPointA measures it.
int textWidth(HFONT font, const juce::String& text);

juce::Image iconImage(HICON icon);
juce::Image bitmapImage(HBITMAP bitmap);

// A device context that paints into g (for BeginPaint inside a JUCE paint call); g may be
// null for a context that only measures.
HDC createContext(juce::Graphics* g);
void setContextGraphics(HDC dc, juce::Graphics* g);
// The bitmap selected into a context, or null.
HBITMAP selectedBitmap(HDC dc);

}  // namespace kst::gdi
