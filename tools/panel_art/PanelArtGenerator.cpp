// Draws the control panel's pictures and icon and writes them into the folder given on the
// command line: skin.bmp (main dialog), about.bmp (about box) and KESTRUNv2.ico.
// Run: build/tools/kst_panel_art_generator control_panel/res (see tools/README.md).
#include "DibWriter.h"
#include "PanelLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <vector>

using namespace juce;

namespace
{
const String face = "Liberation Sans"; // the face the dialogs' own texts are shown in

const Colour ink (0xff1c1f24);      // labels
const Colour titleInk (0xff1f3152); // group titles and logo
const Colour softInk (0xff454a52);  // secondary text
const Colour brand (0xff1d3766);    // the maker's blue
const Colour silver (0xffc8cbcf);

Rectangle<int> toJuce (const panel::Rect& r) { return { r.x, r.y, r.w, r.h }; }

//==============================================================================
// Brushed silver: every row carries streaks of value noise at three lengths. The long
// lattice drifts slowly from row to row, so broad streaks run on for a few rows; the shorter
// ones are drawn anew for each row and give the fine lines. Over it lie a broad vertical sheen
// (the light band that horizontal brushing throws) and a gentle fall-off to the bottom.
// Deterministic for a given seed. Around calm, when not empty, the grain fades out.
void brushedSilver (Image& img, Rectangle<int> area, Colour base, int64 seed, float grain, Rectangle<int> calm = {})
{
    Random rnd (seed);
    Image::BitmapData bits (img, Image::BitmapData::readWrite);
    const int w = area.getWidth(), h = area.getHeight();
    struct Streaks
    {
        int step;
        float keep, weight;
        std::vector<float> lattice;
    };
    Streaks streaks[] = { { 53, 0.85f, 0.8f, {} }, { 19, 0.25f, 0.75f, {} }, { 6, 0.0f, 0.45f, {} } };
    for (auto& s : streaks)
    {
        s.lattice.resize ((size_t) (w / s.step + 3));
        for (auto& v : s.lattice)
            v = rnd.nextFloat() - 0.5f;
    }

    auto sample = [] (const std::vector<float>& lattice, float pos)
    {
        const int i = (int) pos;
        const float t = pos - (float) i, s = t * t * (3.0f - 2.0f * t);
        return lattice[(size_t) i] * (1.0f - s) + lattice[(size_t) i + 1] * s;
    };

    for (int y = 0; y < h; ++y)
    {
        for (auto& s : streaks)
            for (auto& v : s.lattice)
                v = s.keep * v + (1.0f - s.keep) * (rnd.nextFloat() - 0.5f) * 2.0f;
        const float fy = (float) y / (float) h;

        for (int x = 0; x < w; ++x)
        {
            float streak = 0.12f * (rnd.nextFloat() - 0.5f);
            for (const auto& s : streaks)
                streak += s.weight * sample (s.lattice, (float) x / (float) s.step);
            const float fx = (float) x / (float) w;
            const float sheen = 0.055f * std::exp (-std::pow ((fx - 0.30f) / 0.24f, 2.0f))
                                + 0.030f * std::exp (-std::pow ((fx - 0.80f) / 0.13f, 2.0f)) + 0.030f * (0.5f - fy);
            float g = grain;
            if (! calm.isEmpty())
            {
                const Point<int> p (area.getX() + x, area.getY() + y);
                g *= jlimit (0.25f, 1.0f, (float) calm.getConstrainedPoint (p).getDistanceFrom (p) / 14.0f);
            }
            const float k = 1.0f + sheen + g * streak;
            bits.setPixelColour (area.getX() + x, area.getY() + y,
                                 Colour::fromFloatRGBA (jlimit (0.0f, 1.0f, base.getFloatRed() * k),
                                                        jlimit (0.0f, 1.0f, base.getFloatGreen() * k),
                                                        jlimit (0.0f, 1.0f, base.getFloatBlue() * k), 1.0f));
        }
    }
}

// A screw head, its slot at the given angle.
void screw (Graphics& g, Point<float> c, float angle)
{
    const float r = 5.0f;
    g.setColour (Colours::white.withAlpha (0.75f));
    g.fillEllipse (c.x - r - 0.3f, c.y - r + 0.4f, 2 * r + 0.9f, 2 * r + 1.0f);
    g.setColour (Colours::black.withAlpha (0.22f));
    g.fillEllipse (c.x - r - 0.6f, c.y - r - 0.6f, 2 * r + 1.2f, 2 * r + 1.2f);
    g.setGradientFill (
        ColourGradient (Colour (0xfff6f7f8), c.x - 1.5f, c.y - 2.0f, Colour (0xff8a9097), c.x + r, c.y + r, true));
    g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);

    Path slot;
    slot.addRoundedRectangle (-r + 1.4f, -0.75f, 2 * r - 2.8f, 1.5f, 0.5f);
    g.setColour (Colours::white.withAlpha (0.55f));
    g.fillPath (slot, AffineTransform::rotation (angle).translated (c.x, c.y + 0.8f));
    g.setColour (Colour (0xff3a3e44));
    g.fillPath (slot, AffineTransform::rotation (angle).translated (c));
}

//==============================================================================
Font font (float height, bool bold = true) { return Font (face, height, bold ? Font::bold : Font::plain); }

// One line of engraved text, left-aligned or centred: ink on an integer baseline (sharp
// horizontal edges), a light copy one pixel lower. The cap height is centred in the box.
void engrave (Graphics& g, const String& text, Rectangle<int> box, Justification just, const Font& f, Colour textInk,
              float lightAlpha = 0.6f)
{
    const float width = f.getStringWidthFloat (text);
    float x = (float) box.getX();
    if (just.testFlags (Justification::horizontallyCentred))
        x = (float) box.getX() + ((float) box.getWidth() - width) * 0.5f;
    const float capHeight = f.getAscent() * 0.8f;
    const float baseline = (float) box.getY() + std::round (((float) box.getHeight() + capHeight) * 0.5f);

    GlyphArrangement glyphs;
    glyphs.addLineOfText (f, text, std::round (x), baseline);
    g.setColour (Colours::white.withAlpha (lightAlpha));
    glyphs.draw (g, AffineTransform::translation (0.0f, 1.0f));
    g.setColour (textInk);
    glyphs.draw (g);
}

// An etched line: dark, with a light line one pixel below and right.
void etch (Graphics& g, const Path& p, float darkAlpha = 0.42f, float lightAlpha = 0.85f)
{
    g.setColour (Colours::white.withAlpha (lightAlpha));
    g.strokePath (p, PathStrokeType (1.0f), AffineTransform::translation (1.0f, 1.0f));
    g.setColour (Colour (0xff3a3f47).withAlpha (darkAlpha));
    g.strokePath (p, PathStrokeType (1.0f));
}

// A group frame with its title on the top edge, left; the line stops short of the title.
void groupFrame (Graphics& g, Rectangle<int> frame, const String& title)
{
    const auto f = font (13.0f);
    const auto r = frame.toFloat().translated (0.5f, 0.5f).withTrimmedRight (1.0f).withTrimmedBottom (1.0f);
    const float textX = r.getX() + 12.0f, gapFrom = textX - 4.0f, gapTo = textX + f.getStringWidthFloat (title) + 4.0f;

    Path p;
    p.startNewSubPath (gapTo, r.getY());
    p.lineTo (r.getRight(), r.getY());
    p.lineTo (r.getRight(), r.getBottom());
    p.lineTo (r.getX(), r.getBottom());
    p.lineTo (r.getX(), r.getY());
    p.lineTo (gapFrom, r.getY());
    etch (g, p.createPathWithRoundedCorners (5.0f));

    engrave (g, title, { (int) textX, frame.getY() - 7, 200, 14 }, Justification::left, f, titleInk, 0.7f);
}

// A cell: a slightly darker face in an etched outline.
void cell (Graphics& g, Rectangle<int> area, float radius)
{
    const auto r = area.toFloat();
    g.setColour (Colour (0xff2a3038).withAlpha (0.055f));
    g.fillRoundedRectangle (r, radius);
    Path outline;
    outline.addRoundedRectangle (r.reduced (0.5f).withTrimmedRight (1.0f).withTrimmedBottom (1.0f), radius);
    etch (g, outline, 0.36f, 0.8f);
}

//==============================================================================
// The maker's mark: a ring around three rising bars, a level meter in a circle.
Path makerMarkPath (Point<float> c, float size)
{
    Path p;
    const float outer = size * 0.5f, ring = size * 0.085f;
    p.addEllipse (c.x - outer, c.y - outer, 2.0f * outer, 2.0f * outer);
    p.addEllipse (c.x - outer + ring, c.y - outer + ring, 2.0f * (outer - ring), 2.0f * (outer - ring));
    p.setUsingNonZeroWinding (false);

    const float bar = size * 0.13f, gap = size * 0.065f, floor = c.y + size * 0.27f;
    const float heights[] = { 0.26f, 0.42f, 0.58f };
    float x = c.x - (3.0f * bar + 2.0f * gap) * 0.5f;
    for (float hgt : heights)
    {
        p.addRoundedRectangle (x, floor - size * hgt, bar, size * hgt, bar * 0.25f);
        x += bar + gap;
    }
    return p;
}

// The wordmark "ORVANDEL" with the mark to its left, engraved into the plate: at the right of
// box, centred in its height.
void makerLogo (Graphics& g, Rectangle<int> box, float markSize, float letterHeight)
{
    auto f = font (letterHeight);
    f.setExtraKerningFactor (0.16f);
    const String word = "ORVANDEL";
    const float wordWidth = f.getStringWidthFloat (word) - f.getHeight() * f.getExtraKerningFactor();
    const float gap = markSize * 0.32f, total = markSize + gap + wordWidth;
    const float left = std::round ((float) box.getRight() - total);
    const Point<float> centre (left + markSize * 0.5f, (float) box.getCentreY());

    const auto mark = makerMarkPath (centre, markSize);
    g.setColour (Colours::white.withAlpha (0.7f));
    g.fillPath (mark, AffineTransform::translation (0.0f, 1.0f));
    g.setColour (brand);
    g.fillPath (mark);

    engrave (g, word, { (int) (left + markSize + gap), box.getY(), (int) wordWidth + 8, box.getHeight() },
             Justification::left, f, brand, 0.7f);
}

//==============================================================================
// Bitmap 134: the main dialog's plate with every label of the dialog.
Image mainSkin()
{
    namespace m = panel::main_dialog;
    Image img (Image::RGB, m::skinWidth, m::skinHeight, true);
    brushedSilver (img, img.getBounds(), silver, 134, 0.04f);
    Graphics g (img);

    // Fine bevel just inside what the picture control shows.
    const auto shown = toJuce (m::visible).toFloat();
    g.setColour (Colours::white.withAlpha (0.75f));
    g.fillRect (shown.getX(), shown.getY(), shown.getWidth(), 1.0f);
    g.fillRect (shown.getX(), shown.getY(), 1.0f, shown.getHeight());
    g.setColour (Colour (0xff5d6269).withAlpha (0.45f));
    g.fillRect (shown.getX(), shown.getBottom() - 1.0f, shown.getWidth(), 1.0f);
    g.fillRect (shown.getRight() - 1.0f, shown.getY(), 1.0f, shown.getHeight());

    const float inset = 9.5f;
    screw (g, { shown.getX() + inset, shown.getY() + inset }, 0.5f);
    screw (g, { shown.getRight() - inset, shown.getY() + inset }, 2.2f);
    screw (g, { shown.getX() + inset, shown.getBottom() - inset }, 1.3f);
    screw (g, { shown.getRight() - inset, shown.getBottom() - inset }, 2.8f);

    groupFrame (g, toJuce (m::hardwareFrame), "Hardware Settings");
    const auto labelFont = font (12.5f);
    engrave (g, "Sample Rate:", toJuce (m::sampleRateLabel), Justification::left, labelFont, ink);
    engrave (g, "Latency:", toJuce (m::latencyLabel), Justification::left, labelFont, ink);
    engrave (g, "Clock Source:", toJuce (m::clockSourceLabel), Justification::left, labelFont, ink);

    groupFrame (g, toJuce (m::boostFrame), "Input Level Boost");
    const char* inputs[] = { "Mic 1", "Mic 2", "Line 3", "Line 4" };
    for (int i = 0; i < 4; ++i)
    {
        cell (g, toJuce (m::cell (i)), 4.0f);
        engrave (g, inputs[i], toJuce (m::cellTitle (i)), Justification::horizontallyCentred, labelFont, ink);
        engrave (g, "+12 dB", toJuce (m::cellGain (i)), Justification::left, font (12.0f, false), softInk, 0.55f);
    }

    // A thin rule above the row of the "Done" button and the logo.
    const int ruleY = m::done.y - 14;
    Path rule;
    rule.startNewSubPath ((float) m::frameLeft + 0.5f, (float) ruleY + 0.5f);
    rule.lineTo ((float) m::frameRight - 0.5f, (float) ruleY + 0.5f);
    etch (g, rule, 0.3f, 0.75f);

    makerLogo (g, toJuce (m::logo), 26.0f, 17.0f);
    return img;
}

//==============================================================================
// Bitmap 145: the about picture. A blue band with the product and maker, the plate below with
// the titles; calm metal where the "OK" button lies on it.
Image aboutPicture()
{
    namespace a = panel::about_dialog;
    const int w = a::pictureWidth, h = a::pictureHeight, band = 158;
    Image img (Image::RGB, w, h, true);
    brushedSilver (img, { 0, band, w, h - band }, silver, 145, 0.03f, toJuce (a::calm));
    Graphics g (img);

    // Band: deep blue with a soft light from above, the mark in silver, the product name.
    g.setGradientFill (
        ColourGradient (Colour (0xff2b5496), 0.0f, 0.0f, Colour (0xff0e1f3f), 0.0f, (float) band, false));
    g.fillRect (0, 0, w, band);
    g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.16f), (float) w * 0.5f, 20.0f,
                                       Colours::white.withAlpha (0.0f), (float) w * 0.5f + 170.0f, 20.0f, true));
    g.fillRect (0, 0, w, band);

    const Point<float> markCentre ((float) w * 0.5f, 56.0f);
    const auto mark = makerMarkPath (markCentre, 62.0f);
    g.setColour (Colours::black.withAlpha (0.35f));
    g.fillPath (mark, AffineTransform::translation (0.0f, 1.5f));
    g.setGradientFill (ColourGradient (Colour (0xfff4f6f8), 0.0f, markCentre.y - 31.0f, Colour (0xffa9b0ba), 0.0f,
                                       markCentre.y + 31.0f, false));
    g.fillPath (mark);

    auto product = font (34.0f);
    product.setExtraKerningFactor (0.12f);
    const Rectangle<int> productBox (0, 96, w, 34);
    g.setFont (product);
    g.setColour (Colours::black.withAlpha (0.4f));
    g.drawText ("KESTRUN", productBox.translated (0, 2).toFloat().translated (product.getHeight() * 0.06f, 0.0f),
                Justification::centred, false);
    g.setColour (Colours::white);
    g.drawText ("KESTRUN", productBox.toFloat().translated (product.getHeight() * 0.06f, 0.0f), Justification::centred,
                false);

    auto tag = font (9.5f);
    tag.setExtraKerningFactor (0.28f);
    g.setFont (tag);
    g.setColour (Colours::white.withAlpha (0.8f));
    g.drawText ("IEEE 1394 AUDIO INTERFACE", Rectangle<float> (0.0f, 133.0f, (float) w, 12.0f).translated (1.3f, 0.0f),
                Justification::centred, false);

    // Chrome edge between band and plate.
    g.setColour (Colour (0xff08142a));
    g.fillRect (0, band, w, 1);
    g.setColour (Colours::white.withAlpha (0.85f));
    g.fillRect (0, band + 1, w, 1);

    // Titles on the plate.
    engrave (g, "Orvandel KESTRUN", { 20, 176, w - 40, 20 }, Justification::left, font (17.0f), ink, 0.7f);
    engrave (g, "Control Panel", { 20, 198, w - 40, 16 }, Justification::left, font (13.0f, false), softInk, 0.6f);
    Path rule;
    rule.startNewSubPath (20.5f, 224.5f);
    rule.lineTo ((float) w - 20.5f, 224.5f);
    etch (g, rule, 0.35f, 0.8f);

    const auto small = font (11.5f, false);
    engrave (g, "Sample rate, latency, clock source and", { 20, 234, w - 40, 14 }, Justification::left, small, softInk,
             0.5f);
    engrave (g, "input boost of the Kestrun audio interface.", { 20, 249, w - 40, 14 }, Justification::left, small,
             softInk, 0.5f);
    engrave (g, String::fromUTF8 ("Copyright \xc2\xa9 Orvandel. All rights reserved."), { 20, 272, w - 40, 14 },
             Justification::left, font (10.5f, false), softInk, 0.5f);

    // The maker's logo to the right of the button, on its row.
    const auto ok = toJuce (a::okButton);
    makerLogo (g, { a::calm.right(), ok.getY(), w - 20 - a::calm.right(), ok.getHeight() }, 20.0f, 13.0f);

    // Outline.
    g.setColour (Colour (0xff0b1730).withAlpha (0.8f));
    g.drawRect (0, 0, w, h, 1);
    return img;
}

//==============================================================================
// Icon 128: the maker's mark in white on a blue tile. Each size is drawn on its own pixel grid.
Image iconImage (int size)
{
    Image img (Image::ARGB, size, size, true);
    Graphics g (img);
    const float s = (float) size;

    const auto tile = Rectangle<float> (0.0f, 0.0f, s, s).reduced (size <= 16 ? 0.5f : s / 32.0f + 0.5f);
    const float radius = s * 0.2f;
    g.setGradientFill (
        ColourGradient (Colour (0xff3a6cc0), 0.0f, tile.getY(), Colour (0xff122a58), 0.0f, tile.getBottom(), false));
    g.fillRoundedRectangle (tile, radius);
    if (size > 16)
    {
        auto gloss = tile.reduced (s / 16.0f).withHeight (tile.getHeight() * 0.45f);
        g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.30f), 0.0f, gloss.getY(),
                                           Colours::white.withAlpha (0.04f), 0.0f, gloss.getBottom(), false));
        g.fillRoundedRectangle (gloss, radius * 0.7f);
    }
    g.setColour (Colour (0xff0a1734));
    g.drawRoundedRectangle (tile, radius, size <= 16 ? 1.0f : s / 32.0f);

    g.setColour (Colours::white);
    if (size <= 16)
    {
        // Three bars on whole pixels; at this size the ring would blur into the tile.
        g.fillRect (3, 9, 2, 4);
        g.fillRect (7, 6, 2, 7);
        g.fillRect (11, 3, 2, 10);
        return img;
    }
    g.fillPath (makerMarkPath ({ s * 0.5f, s * 0.5f }, s * 0.72f));
    return img;
}

} // namespace

int main (int argc, char** argv)
{
    ScopedJuceInitialiser_GUI juce;
    const File folder = argc == 2 ? File::getCurrentWorkingDirectory().getChildFile (argv[1]) : File();
    if (folder == File())
    {
        std::cerr << "usage: " << argv[0] << " OUTPUT_FOLDER (e.g. control_panel/res)\n";
        return 2;
    }
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    const std::pair<const char*, std::function<bool (const File&)>> outputs[] = {
        { "skin.bmp", [] (const File& f) { return panel::writeBmp (mainSkin(), f); } },
        { "about.bmp", [] (const File& f) { return panel::writeBmp (aboutPicture(), f); } },
        { "KESTRUNv2.ico",
          [] (const File& f) {
              return panel::writeIco ({ iconImage (16), iconImage (32), iconImage (48) }, f);
          } },
    };
    bool ok = true;
    for (const auto& [name, write] : outputs)
        if (! write (folder.getChildFile (name)))
        {
            std::cerr << "cannot write " << folder.getChildFile (name).getFullPathName() << "\n";
            ok = false;
        }
    if (ok)
        std::cout << "3 files written to " << folder.getFullPathName() << "\n";
    return ok ? 0 : 1;
}
