// Draws the 39 skin images of KestrunMixer and writes them as PNG files into the folder given on
// the command line. Run: build/tools/kst_skin_generator mixer/images (see tools/README.md).
#include "PngWriter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <vector>

using namespace juce;

namespace
{
// Face names for uiFont: the first is its default, and the second is passed for the narrow scale
// and caption text.
const String sansBold = "Liberation Sans";
const String condensed = "DejaVu Sans Condensed";

// All text in the images is drawn with this font: bold in the default face unless a style or a
// face is passed.
Font uiFont (float height, int style = Font::bold, const String& face = sansBold) { return Font (face, height, style); }

//==============================================================================
// Brushed metal: fine horizontal streaks (smoothed noise per row), a per-row tone and a soft
// vertical light fall-off. Deterministic for a given seed.
void brushedMetal (Image& img, Rectangle<int> area, Colour base, int64 seed, float grain = 0.06f)
{
    // Seeded, so the same seed always yields the same pixels, and regenerated images change only
    // where the drawing changed.
    Random rnd (seed);
    // Writes the pixels directly and opaquely, replacing whatever the area held, so callers draw
    // the metal before anything that must stay on top.
    Image::BitmapData bits (img, Image::BitmapData::readWrite);
    // noise holds 32 spare values: the blur reads up to x + 23 and the fine term reads x + 8, both
    // below width + 32.
    std::vector<float> noise ((size_t) area.getWidth() + 32), smooth ((size_t) area.getWidth());

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        // A per-row brightness shift of at most grain * 0.3 either way, so whole rows read
        // slightly lighter or darker.
        const float rowTone = (rnd.nextFloat() - 0.5f) * grain * 0.6f;
        // Fresh noise for every row, so the streaks of neighbouring rows are unrelated.
        for (auto& n : noise)
            n = rnd.nextFloat() - 0.5f;

        // Long horizontal box blur gives the streaks.
        for (int x = 0; x < area.getWidth(); ++x)
        {
            float s = 0;
            for (int k = 0; k < 24; ++k)
                s += noise[(size_t) (x + k)];
            // Each smooth value is the mean of 24 consecutive noise values, so it stays near zero
            // and varies slowly along the row.
            smooth[(size_t) x] = s / 24.0f;
        }

        // Runs linearly from +0.025 at the area's top to just above -0.025 at its bottom, so the
        // upper part is lit slightly more.
        const float fall = 0.05f * (0.5f - (float) (y - area.getY()) / (float) area.getHeight());
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const float fine = noise[(size_t) x + 8] * 0.35f;
            // The factor combines the light fall-off, the row tone and the grain; the smoothed
            // streaks weigh 3.2 and the raw noise only 0.35, so long streaks dominate.
            const float k = 1.0f + fall + rowTone + grain * (smooth[(size_t) x] * 3.2f + fine);
            // Each channel is clamped to 0..1 after scaling, and alpha is always 1.
            auto c = Colour::fromFloatRGBA (jlimit (0.0f, 1.0f, base.getFloatRed() * k),
                                            jlimit (0.0f, 1.0f, base.getFloatGreen() * k),
                                            jlimit (0.0f, 1.0f, base.getFloatBlue() * k), 1.0f);
            // x counts from the area's left edge, so that edge is added back to get the image
            // coordinate.
            bits.setPixelColour (area.getX() + x, y, c);
        }
    }
}

// Engraved text: a light line one pixel below, the dark text on top.
void engravedText (Graphics& g, const String& text, Rectangle<float> box, Justification j, Colour ink, Colour light,
                   float lightAlpha = 0.6f)
{
    // The light copy is drawn first and one pixel lower, so the ink covers all of it except a thin
    // edge under the glyphs.
    g.setColour (light.withAlpha (lightAlpha));
    g.drawText (text, box.translated (0.0f, 1.0f), j, false);
    g.setColour (ink);
    g.drawText (text, box, j, false);
}

// A glossy rounded key or pill: soft shadow, gradient body, gloss on the upper half, outline.
void glossyShape (Graphics& g, Rectangle<float> r, float radius, Colour base, bool pressed, bool lit)
{
    // Only a raised shape casts the shadow; a pressed one sits flush.
    if (! pressed)
    {
        g.setColour (Colours::black.withAlpha (0.28f));
        g.fillRoundedRectangle (r.translated (0.0f, 1.0f).expanded (0.3f), radius);
    }

    // The top is brighter and the bottom darker, with the base colour at 55%; pressing narrows the
    // range from +0.30/-0.35 to +0.05/-0.15.
    ColourGradient body (base.brighter (pressed ? 0.05f : 0.30f), 0.0f, r.getY(), base.darker (pressed ? 0.15f : 0.35f),
                         0.0f, r.getBottom(), false);
    body.addColour (0.55, base);
    g.setGradientFill (body);
    g.fillRoundedRectangle (r, radius);

    // Only a lit, raised shape gets the inner glow: a radial gradient centred at 72% of the
    // height, with a radius of 48% of the width.
    if (lit && ! pressed)
    {
        // Light from inside: a soft bright core low in the body.
        ColourGradient core (base.brighter (0.6f).withAlpha (0.55f), r.getCentreX(), r.getY() + r.getHeight() * 0.72f,
                             base.withAlpha (0.0f), r.getCentreX() + r.getWidth() * 0.48f,
                             r.getY() + r.getHeight() * 0.72f, true);
        g.setGradientFill (core);
        g.fillRoundedRectangle (r.reduced (1.0f), radius);
    }

    // The gloss covers the upper 46% of the shape, inset so the outline stays visible around it.
    auto glossArea = r.reduced (1.6f, 1.3f).withHeight (r.getHeight() * 0.46f);
    ColourGradient gloss (Colours::white.withAlpha (pressed ? 0.18f : 0.62f), 0.0f, glossArea.getY(),
                          Colours::white.withAlpha (pressed ? 0.02f : 0.08f), 0.0f, glossArea.getBottom(), false);
    g.setGradientFill (gloss);
    // The corner radius shrinks with the inset but never goes below 1.
    g.fillRoundedRectangle (glossArea, jmax (1.0f, radius - 1.5f));

    g.setColour (base.darker (pressed ? 1.2f : 0.9f).withAlpha (0.95f));
    // Pressed shapes get a darker and thicker outline.
    g.drawRoundedRectangle (r.reduced (0.5f), radius, pressed ? 1.4f : 1.0f);
}

// Cleared to transparent, so whatever the drawing leaves untouched stays see-through in the RGBA
// files.
Image rgbaImage (int w, int h) { return Image (Image::ARGB, w, h, true); }

//==============================================================================
// Keys of the track and master mute/solo buttons, 38 x 30.
enum class KeyState
{
    // on draws the lit colour with the inner glow, off draws grey, and down draws the colour
    // darkened, shifted down and without a shadow.
    on,
    off,
    down
};

const Colour keyGrey (0xffc9ccd0);

Image trackKey (Colour litColour, KeyState state, const String& word, bool framedLetter)
{
    auto img = rgbaImage (38, 30);
    Graphics g (img);
    // Off keys are grey whatever their colour, and down keys are the lit colour darkened by 0.55.
    const auto body = state == KeyState::off ? keyGrey : state == KeyState::down ? litColour.darker (0.55f) : litColour;
    const bool pressed = state == KeyState::down;
    // The key takes the left 30 pixels: the panel sets a track's solo and mute keys 30 pixels
    // apart, so the transparent right part of one lies over the next.
    auto r = Rectangle<float> (1.5f, 1.5f, 28.0f, 26.0f).translated (0.0f, pressed ? 0.6f : 0.0f);
    // Only the on state passes lit, so only that state gets the inner glow.
    glossyShape (g, r, 5.0f, body, pressed, state == KeyState::on);

    const auto ink = Colours::black.withAlpha (state == KeyState::off ? 0.78f : 0.92f);
    // The master keys pass true and get a single letter in a drawn box instead of engraved text.
    if (framedLetter)
    {
        // The letter's frame takes the same 0.6-pixel press shift as the key body.
        auto frame = Rectangle<float> (9.0f, 7.0f, 13.0f, 14.0f).translated (0.0f, pressed ? 0.6f : 0.0f);
        g.setColour (ink);
        g.drawRect (frame, 1.4f);
        g.setFont (uiFont (13.0f));
        g.drawText (word, frame.translated (0.2f, 0.3f), Justification::centred, false);
    }
    else
    {
        g.setFont (uiFont (11.0f));
        // The white under-line is weaker on lit keys than on grey ones.
        engravedText (g, word, r.translated (0.0f, 0.5f), Justification::centred, ink, Colours::white,
                      state == KeyState::off ? 0.55f : 0.35f);
    }
    return img;
}

//==============================================================================
// The "link" plate of a stereo pair, 34 x 19.
Image linkPlate (Colour lamp, bool glow)
{
    auto img = rgbaImage (34, 19);
    Graphics g (img);
    auto r = Rectangle<float> (0.5f, 0.5f, 33.0f, 18.0f);
    // A dark body graded from top to bottom over the full 19-pixel height, followed by a faint
    // light line near the top.
    ColourGradient body (Colour (0xff44484e), 0.0f, 0.0f, Colour (0xff191b1e), 0.0f, 19.0f, false);
    g.setGradientFill (body);
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (Colours::white.withAlpha (0.16f));
    g.drawHorizontalLine (1, 3.0f, 31.0f);
    g.setColour (Colours::black);
    g.drawRoundedRectangle (r, 3.0f, 1.0f);

    g.setFont (uiFont (10.5f));
    g.setColour (Colours::white.withAlpha (0.95f));
    g.drawText ("link", Rectangle<float> (3.0f, 2.0f, 19.0f, 15.0f), Justification::centred, false);

    // The lamp is a 7-pixel square at the right edge, and the word takes x 3 to 22.
    auto lampBox = Rectangle<float> (23.0f, 5.5f, 7.0f, 7.0f);
    // The glow is a radial halo of radius 7 around the lamp; it is filled before the lamp so the
    // lamp stays on top.
    if (glow)
    {
        g.setGradientFill (ColourGradient (lamp.withAlpha (0.75f), lampBox.getCentreX(), lampBox.getCentreY(),
                                           lamp.withAlpha (0.0f), lampBox.getCentreX() + 7.0f, lampBox.getCentreY(),
                                           true));
        g.fillEllipse (lampBox.expanded (5.0f));
    }
    g.setColour (Colours::black);
    // A black 1-pixel border, then the lamp graded from light to dark going down.
    g.fillRect (lampBox.expanded (1.0f));
    g.setGradientFill (ColourGradient (lamp.brighter (0.5f), 0.0f, lampBox.getY(), lamp.darker (0.3f), 0.0f,
                                       lampBox.getBottom(), false));
    g.fillRect (lampBox);
    g.setColour (Colours::white.withAlpha (glow ? 0.7f : 0.3f));
    // A 2x1 highlight in the lamp's top-left corner, brighter when the lamp glows.
    g.fillRect (lampBox.getX() + 1.0f, lampBox.getY() + 1.0f, 2.0f, 1.0f);
    return img;
}

//==============================================================================
// Pills: the headphone selector's 47 x 37 and the wide 62 x 30 ones.
Image pill (int w, int h, Rectangle<float> shape, Colour colour, bool pressed, bool lit)
{
    auto img = rgbaImage (w, h);
    Graphics g (img);
    // A radius of half the height makes both ends fully round.
    glossyShape (g, shape, shape.getHeight() * 0.5f, colour, pressed, lit);
    return img;
}

// Off and down colours, shared by both pill sizes.
const Colour pillGrey (0xffd4d7db), pillDark (0xff6f7378);

Image smallPill (Colour c, bool pressed, bool lit)
{
    // A 43x25 shape placed at (2,5.5) inside the 47x37 image; the rest of the image stays
    // transparent.
    return pill (47, 37, { 2.0f, 5.5f, 43.0f, 25.0f }, c, pressed, lit);
}

Image widePill (Colour c, bool pressed, bool lit)
{
    return pill (62, 30, { 2.0f, 2.5f, 58.0f, 24.0f }, c, pressed, lit);
}

//==============================================================================
// Title-bar buttons, 25 x 25.
Image titleButton (Colour body, float glyphAlpha, float glyphWidth, bool cross, bool pressed)
{
    auto img = rgbaImage (25, 25);
    Graphics g (img);
    glossyShape (g, { 1.0f, 1.0f, 23.0f, 22.5f }, 5.0f, body, pressed, false);

    g.setColour (Colours::white.withAlpha (glyphAlpha));
    // Pressed buttons draw the glyph half a pixel lower, together with the body.
    const float o = pressed ? 0.5f : 0.0f;
    if (cross)
    {
        Path p;
        p.startNewSubPath (7.5f, 7.5f + o);
        p.lineTo (17.5f, 17.5f + o);
        p.startNewSubPath (17.5f, 7.5f + o);
        p.lineTo (7.5f, 17.5f + o);
        // Two strokes joining opposite corners of a 10-pixel square centred on the 25-pixel
        // button.
        g.strokePath (p, PathStrokeType (glyphWidth, PathStrokeType::curved, PathStrokeType::rounded));
    }
    else
    {
        // Otherwise draws one bar 11 pixels wide and glyphWidth high, in the lower part of the
        // button.
        g.fillRoundedRectangle (7.0f, 15.5f + o, 11.0f, glyphWidth, 1.2f);
    }
    return img;
}

//==============================================================================
// "Load" and "Save" keys, 49 x 22.
Image fileKey (const String& word, bool pressed)
{
    auto img = rgbaImage (49, 22);
    Graphics g (img);
    auto r = Rectangle<float> (1.5f, 1.5f, 46.0f, 18.5f);
    // Down keys are darker and get an extra dark ring just inside the outline.
    glossyShape (g, r, 4.0f, Colour (pressed ? 0xffb9bcc0 : 0xffdadde0), pressed, false);
    if (pressed)
    {
        g.setColour (Colour (0xff2b2e33));
        g.drawRoundedRectangle (r.reduced (0.3f), 4.0f, 1.8f);
    }
    g.setFont (uiFont (12.0f));
    // The text drops 1 pixel when pressed and 0.3 otherwise.
    engravedText (g, word, r.translated (0.0f, pressed ? 1.0f : 0.3f), Justification::centred, Colour (0xff3a3d42),
                  Colours::white, 0.7f);
    return img;
}

//==============================================================================
// Groove of the pan and balance knobs, 60 x 22.
Image panTrack()
{
    auto img = rgbaImage (60, 22);
    Graphics g (img);

    // Scale ticks above the groove: the ends and the centre.
    g.setColour (Colour (0xff2a2d31).withAlpha (0.85f));
    // The centre tick is the tallest, at x 29.5, the middle of the 60-pixel image; the end ticks
    // sit at 5 and 54 and the halfway ticks at 17 and 42.
    g.fillRect (29.5f, 3.0f, 1.0f, 6.0f);
    g.fillRect (5.0f, 5.0f, 1.0f, 4.0f);
    g.fillRect (54.0f, 5.0f, 1.0f, 4.0f);
    for (float x : { 17.0f, 42.0f })
        g.fillRect (x, 6.5f, 1.0f, 2.5f);

    auto groove = Rectangle<float> (2.5f, 10.5f, 55.0f, 8.0f);
    // Light lower rim, then the dark groove with its shade at the top.
    g.setColour (Colours::white.withAlpha (0.75f));
    // The white copy lies 1.2 pixels lower, so it shows only as a rim below the dark groove drawn
    // over it.
    g.fillRoundedRectangle (groove.translated (0.0f, 1.2f), 4.0f);
    g.setGradientFill (ColourGradient (Colour (0xff050607), 0.0f, groove.getY(), Colour (0xff34383d), 0.0f,
                                       groove.getBottom(), false));
    g.fillRoundedRectangle (groove, 4.0f);
    g.setColour (Colours::black.withAlpha (0.8f));
    g.drawRoundedRectangle (groove, 4.0f, 0.8f);
    return img;
}

//==============================================================================
// Fader caps.
Image faderCap (int w, int h, Colour top, Colour bottom, Colour line, Colour grip, float left = 1.0f)
{
    auto img = rgbaImage (w, h);
    Graphics g (img);
    // The body is 2 pixels narrower than the image and starts at left, so left = 0 moves it one
    // pixel further left.
    auto r = Rectangle<float> (left, 0.5f, (float) w - 2.0f, (float) h - 1.5f);

    g.setColour (Colours::black.withAlpha (0.35f));
    // The shadow is drawn one pixel below the body.
    g.fillRoundedRectangle (r.translated (0.0f, 1.0f), 2.5f);

    ColourGradient body (top, 0.0f, r.getY(), bottom, 0.0f, r.getBottom(), false);
    // Two close stops at 47% and 53% make a sharp change of tone across the middle.
    body.addColour (0.47, top.interpolatedWith (bottom, 0.35f));
    body.addColour (0.53, bottom.interpolatedWith (top, 0.25f));
    g.setGradientFill (body);
    g.fillRoundedRectangle (r, 2.5f);

    // Side bevels.
    g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.35f), r.getX(), 0.0f,
                                       Colours::white.withAlpha (0.0f), r.getX() + 4.0f, 0.0f, false));
    g.fillRoundedRectangle (r, 2.5f);
    g.setGradientFill (ColourGradient (Colours::black.withAlpha (0.0f), r.getRight() - 4.0f, 0.0f,
                                       Colours::black.withAlpha (0.3f), r.getRight(), 0.0f, false));
    g.fillRoundedRectangle (r, 2.5f);

    // Grip ridges above and below the centre line.
    const float centre = 19.0f;
    // Ridges and the centre line are placed from a fixed y of 19, not from h, so both cap sizes
    // use the same positions.
    for (float dy : { -13.0f, -10.0f, -7.0f, -4.0f, 4.0f, 7.0f, 10.0f, 13.0f })
    {
        const float y = centre + dy;
        // Ridges too near the top or bottom are dropped. On the 35-pixel cap the body ends at 34,
        // so the ridge at 19 + 13 = 32 is past the limit of 31 and skipped.
        if (y < r.getY() + 2.0f || y > r.getBottom() - 3.0f)
            continue;
        g.setColour (grip.withAlpha (0.55f));
        g.fillRect (r.getX() + 2.0f, y, r.getWidth() - 4.0f, 1.0f);
        g.setColour (Colours::white.withAlpha (0.35f));
        // Each ridge is a dark line with a light line directly under it.
        g.fillRect (r.getX() + 2.0f, y + 1.0f, r.getWidth() - 4.0f, 1.0f);
    }

    g.setColour (line);
    // A 2-pixel line across the cap, from y 18.5 to 20.5, in the given colour.
    g.fillRect (r.getX() + 1.0f, centre - 0.5f, r.getWidth() - 2.0f, 2.0f);

    g.setColour (Colours::black.withAlpha (0.7f));
    g.drawRoundedRectangle (r.reduced (0.5f), 2.5f, 1.0f);
    return img;
}

//==============================================================================
// Screw head for the logo plate.
void screw (Graphics& g, Point<float> c, float angle)
{
    const float r = 5.5f;
    g.setColour (Colours::black.withAlpha (0.35f));
    // The shadow disc is offset 0.6 to the right and 1 down.
    g.fillEllipse (c.x - r + 0.6f, c.y - r + 1.0f, 2 * r, 2 * r);
    g.setGradientFill (
        ColourGradient (Colour (0xfff4f5f6), c.x - 2.5f, c.y - 3.0f, Colour (0xff6d7177), c.x + r, c.y + r, true));
    g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
    g.setColour (Colour (0xff4a4d52));
    g.drawEllipse (c.x - r, c.y - r, 2 * r, 2 * r, 0.8f);

    Path slot;
    // The slot and its lip are built around the origin, so the rotation turns them about the
    // screw's centre before the translation moves them there.
    slot.addRectangle (-r + 1.3f, -0.8f, 2 * r - 2.6f, 1.6f);
    g.setColour (Colour (0xff2b2d31));
    g.fillPath (slot, AffineTransform::rotation (angle).translated (c));
    g.setColour (Colours::white.withAlpha (0.45f));
    Path lip;
    lip.addRectangle (-r + 1.6f, 0.8f, 2 * r - 3.2f, 0.7f);
    // A light line just under the slot, turned by the same angle.
    g.fillPath (lip, AffineTransform::rotation (angle).translated (c));
}

// The maker's mark: a ring with three rising bars (a level meter in a circle).
void makerMark (Graphics& g, Point<float> c, float size, Colour ink)
{
    g.setColour (ink);
    // The ring's stroke is 9% of size. The three bars together are 3 * 12% + 2 * 6% = 48% of size
    // wide and centred on c.
    g.drawEllipse (c.x - size / 2, c.y - size / 2, size, size, size * 0.09f);
    const float bw = size * 0.12f, gap = size * 0.06f;
    const float heights[] = { 0.28f, 0.46f, 0.64f };
    float x = c.x - (3 * bw + 2 * gap) / 2;
    for (float hgt : heights)
    {
        const float bh = size * hgt;
        // The bars share a bottom edge at c.y + 0.3 * size and rise to 28%, 46% and 64% of size.
        g.fillRoundedRectangle (x, c.y + size * 0.30f - bh, bw, bh, bw * 0.3f);
        x += bw + gap;
    }
}

Image logoPlate()
{
    // An opaque RGB image, filled by brushedMetal before the Graphics context is made.
    Image img (Image::RGB, 432, 129, true);
    brushedMetal (img, img.getBounds(), Colour (0xffc3c6ca), 4101, 0.07f);
    Graphics g (img);

    // Bevelled edge.
    g.setColour (Colours::white.withAlpha (0.8f));
    // Bevel: white top and left edges and dark bottom and right edges, each with a softer second
    // line just inside.
    g.fillRect (0, 0, 432, 1);
    g.fillRect (0, 0, 1, 129);
    g.setColour (Colours::white.withAlpha (0.35f));
    g.fillRect (1, 1, 430, 1);
    g.fillRect (1, 1, 1, 127);
    g.setColour (Colour (0xff5d6167));
    g.fillRect (0, 128, 432, 1);
    g.fillRect (431, 0, 1, 129);
    g.setColour (Colour (0xff8c9096));
    g.fillRect (1, 127, 430, 1);
    g.fillRect (430, 1, 1, 127);

    // Four screws, 12.5 pixels in from each corner, each turned to a different angle.
    screw (g, { 12.5f, 12.5f }, 0.6f);
    screw (g, { 419.5f, 12.5f }, 2.1f);
    screw (g, { 12.5f, 116.5f }, 1.2f);
    screw (g, { 419.5f, 116.5f }, 2.7f);

    const auto ink = Colour (0xff1d3766);
    // Mark, engraved: highlight below, ink on top.
    makerMark (g, { 97.0f, 56.0f }, 52.0f, Colours::white.withAlpha (0.55f));
    // The ink copy lands one pixel above the white copy drawn just before it, leaving a light edge
    // below the mark.
    makerMark (g, { 97.0f, 55.0f }, 52.0f, ink);

    auto wordmark = uiFont (46.0f, Font::bold);
    // Extra kerning spreads the letters; the sub-line below uses a wider 0.22.
    wordmark.setExtraKerningFactor (0.08f);
    g.setFont (wordmark);
    engravedText (g, "ORVANDEL", { 134.0f, 26.0f, 270.0f, 56.0f }, Justification::centredLeft, ink, Colours::white,
                  0.7f);

    auto sub = uiFont (12.5f, Font::bold);
    sub.setExtraKerningFactor (0.22f);
    g.setFont (sub);
    engravedText (g, "KESTRUN  SOFTWARE MIXER", { 136.0f, 80.0f, 270.0f, 16.0f }, Justification::centredLeft,
                  Colour (0xff3b3f45), Colours::white, 0.7f);

    g.setColour (ink.withAlpha (0.55f));
    // A rule 262 pixels wide from x 136, an ink line over a white line, for the same engraved look
    // as the text.
    g.fillRect (136, 98, 262, 1);
    g.setColour (Colours::white.withAlpha (0.55f));
    g.fillRect (136, 99, 262, 1);

    g.setFont (uiFont (10.0f, Font::plain));
    engravedText (g, "IEEE 1394 audio interface", { 136.0f, 102.0f, 262.0f, 13.0f }, Justification::centredLeft,
                  Colour (0xff4a4e55), Colours::white, 0.6f);
    return img;
}

//==============================================================================
Image aboutPicture()
{
    // An opaque 321x224 image, which main writes as a palette PNG.
    Image img (Image::RGB, 321, 224, true);
    brushedMetal (img, img.getBounds(), Colour (0xffc9ccd0), 2207, 0.045f);
    Graphics g (img);

    // Red band with the product and maker logos.
    const int band = 74;
    // A red band 74 pixels high, graded downwards, with a 2-pixel dark line and then a 1-pixel
    // light line under it.
    g.setGradientFill (
        ColourGradient (Colour (0xffd42a20), 0.0f, 0.0f, Colour (0xff8c110b), 0.0f, (float) band, false));
    g.fillRect (0, 0, 321, band);
    g.setColour (Colours::white.withAlpha (0.22f));
    g.fillRect (0, 0, 321, 1);
    g.setColour (Colour (0xff4a0806));
    g.fillRect (0, band, 321, 2);
    g.setColour (Colours::white.withAlpha (0.5f));
    g.fillRect (0, band + 2, 321, 1);

    auto product = uiFont (38.0f, Font::bold | Font::italic);
    product.setExtraKerningFactor (0.04f);
    g.setFont (product);
    // A shadow copy 2 pixels to the right and down, then the white text over it.
    g.setColour (Colours::black.withAlpha (0.35f));
    g.drawText ("KESTRUN", Rectangle<float> (18.0f, 10.0f, 200.0f, 44.0f), Justification::centredLeft, false);
    g.setColour (Colours::white);
    g.drawText ("KESTRUN", Rectangle<float> (16.0f, 8.0f, 200.0f, 44.0f), Justification::centredLeft, false);

    auto tag = uiFont (9.5f, Font::bold);
    tag.setExtraKerningFactor (0.25f);
    g.setFont (tag);
    g.setColour (Colours::white.withAlpha (0.85f));
    g.drawText ("IEEE 1394 AUDIO INTERFACE", Rectangle<float> (18.0f, 50.0f, 200.0f, 14.0f), Justification::centredLeft,
                false);

    makerMark (g, { 262.0f, 30.0f }, 30.0f, Colours::white);
    g.setFont (uiFont (12.0f, Font::bold));
    g.setColour (Colours::white);
    auto maker = uiFont (12.0f, Font::bold);
    maker.setExtraKerningFactor (0.18f);
    g.setFont (maker);
    g.drawText ("ORVANDEL", Rectangle<float> (222.0f, 48.0f, 80.0f, 14.0f), Justification::centred, false);

    // Title, version, credits and rights notice on the grey.
    const auto ink = Colour (0xff23262b), soft = Colour (0xff4b4f56);
    // The text on the grey starts at y 86, below the band's lines at 74 to 76.
    g.setFont (uiFont (17.0f));
    engravedText (g, "Orvandel Kestrun Mixer", { 16.0f, 86.0f, 290.0f, 22.0f }, Justification::centredLeft, ink,
                  Colours::white);
    g.setFont (uiFont (11.5f, Font::plain));
    engravedText (g, "Version 1.0", { 16.0f, 108.0f, 290.0f, 15.0f }, Justification::centredLeft, soft, Colours::white);

    // A divider at y 130 and 131, with ink over light.
    g.setColour (soft.withAlpha (0.6f));
    g.fillRect (16, 130, 289, 1);
    g.setColour (Colours::white.withAlpha (0.7f));
    g.fillRect (16, 131, 289, 1);

    g.setFont (uiFont (10.5f, Font::plain));
    const char* credits[] = { "Mixer control for the Kestrun audio interface",
                              "Host software: the Orvandel engineering team",
                              "User interface built with the JUCE toolkit" };
    float y = 137.0f;
    for (auto* line : credits)
    {
        engravedText (g, line, { 16.0f, y, 290.0f, 14.0f }, Justification::centredLeft, soft, Colours::white, 0.5f);
        y += 15.0f;
    }

    g.setFont (uiFont (9.5f, Font::plain));
    engravedText (g, String::fromUTF8 ("Copyright \xc2\xa9 Orvandel. All rights reserved."),
                  { 16.0f, 200.0f, 290.0f, 14.0f }, Justification::centredLeft, soft, Colours::white, 0.5f);

    // Fine outline.
    g.setColour (Colour (0xff3c0604));
    // A one-pixel outline around the whole picture.
    g.drawRect (0, 0, 321, 224, 1);
    return img;
}

//==============================================================================
// Strip furniture shared by the three background images.
const int dbRows[] = { 43, 57, 73, 97, 117, 131, 143, 157, 169 };
// Parallel to dbRows: label i is drawn at row dbRows[i]. Both arrays hold nine entries, which
// dbScale's loops assume.
const char* const dbText[] = { "0", "-3", "-6", "-12", "-18", "-24", "-30", "-40", "-60" };

// Replaces each hyphen with the character encoded by the given UTF-8 bytes.
String minusSign (const char* t) { return String (t).replace ("-", String::fromUTF8 ("\xe2\x88\x92")); }

void faderSlot (Graphics& g, int x, int top, int bottom, Colour light)
{
    // Recessed black slot, 2 pixels wide, with a lit lower lip.
    g.setColour (Colours::black.withAlpha (0.35f));
    // A soft shadow, one pixel wider on each side and one pixel longer at each end, around the
    // 2-pixel black slot.
    g.fillRect (x - 1, top - 1, 4, bottom - top + 2);
    g.setColour (Colours::black);
    g.fillRect (x, top, 2, bottom - top);
    g.setColour (light.withAlpha (0.7f));
    // The lit lip lies one pixel below the slot's bottom.
    g.fillRect (x - 1, bottom + 1, 4, 1);
}

void dbScale (Graphics& g, int slotX, bool leftLabels, bool rightLabels, Colour ink, Colour light)
{
    // Graduated bar: major ticks on both sides of the slot at each mark, minor ticks between.
    for (int i = 0; i < 9; ++i)
    {
        // Each of the nine marks gets major ticks; every mark except the last also gets a minor
        // tick halfway to the next row.
        const int y = dbRows[i];
        g.setColour (ink);
        // Major ticks are 4 pixels long on each side, from slotX - 6 to - 3 and from + 4 to + 7,
        // clear of the slot's shadow at - 1 to + 2.
        g.fillRect (slotX - 6, y, 4, 1);
        g.fillRect (slotX + 4, y, 4, 1);
        // The last mark has no next row, so eight minor ticks lie between the nine marks; between
        // rows 43 and 57 the minor tick is at 50.
        if (i < 8)
        {
            const int mid = (y + dbRows[i + 1]) / 2;
            g.setColour (ink.withAlpha (0.55f));
            g.fillRect (slotX - 4, mid, 2, 1);
            g.fillRect (slotX + 4, mid, 2, 1);
        }
    }

    auto font = uiFont (9.0f, Font::bold, condensed);
    g.setFont (font);
    for (int i = 0; i < 9; ++i)
    {
        const auto text = minusSign (dbText[i]);
        // Boxes 11 pixels high starting 5 above the row centre the text on its tick.
        const float y = (float) dbRows[i] - 5.0f;
        // Left labels end at slotX - 7; right labels start at slotX + 10, two pixels past the end
        // of the right ticks.
        if (leftLabels)
            engravedText (g, text, { 2.0f, y, (float) slotX - 9.0f, 11.0f }, Justification::centredRight, ink, light,
                          0.5f);
        if (rightLabels)
            engravedText (g, text, { (float) slotX + 10.0f, y, 30.0f, 11.0f }, Justification::centredLeft, ink, light,
                          0.5f);
    }

    // Infinity at the foot of the slot: beside it, or below it where both sides carry marks.
    g.setFont (uiFont (11.0f, Font::bold));
    // The foot symbol's character is drawn from the given UTF-8 bytes.
    const auto infinity = String::fromUTF8 ("\xe2\x88\x9e");
    // With labels on both sides the symbol is centred under the slot at y 176; otherwise it goes
    // to the right of the slot at y 167.
    if (rightLabels)
        engravedText (g, infinity, { (float) slotX - 6.0f, 176.0f, 14.0f, 12.0f }, Justification::centred, ink, light,
                      0.5f);
    else
        engravedText (g, infinity, { (float) slotX + 9.0f, 167.0f, 14.0f, 12.0f }, Justification::centredLeft, ink,
                      light, 0.5f);
    g.setColour (ink);
    // An extra right-hand tick at y 173, below the last mark at 169.
    g.fillRect (slotX + 4, 173, 4, 1);
}

void well (Graphics& g, Rectangle<float> r, Colour light)
{
    // The light copy one pixel lower forms the lower rim; the dark gradient body and the outline
    // are drawn over it.
    g.setColour (light.withAlpha (0.8f));
    g.fillRoundedRectangle (r.translated (0.0f, 1.0f), 4.0f);
    g.setGradientFill (
        ColourGradient (Colour (0xff0c0d0f), 0.0f, r.getY(), Colour (0xff2c3035), 0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (Colours::black.withAlpha (0.85f));
    g.drawRoundedRectangle (r.reduced (0.4f), 4.0f, 0.8f);
}

void stripFrame (Graphics& g, int w, int h, Colour dark, Colour light)
{
    g.setColour (dark);
    // A 1-pixel dark border, then light lines inside it on the top and left, and fainter dark
    // lines inside it on the bottom and right.
    g.drawRect (0, 0, w, h, 1);
    g.setColour (light.withAlpha (0.8f));
    g.fillRect (1, 1, w - 2, 1);
    g.fillRect (1, 1, 1, h - 2);
    g.setColour (dark.withAlpha (0.45f));
    g.fillRect (2, h - 2, w - 3, 1);
    g.fillRect (w - 2, 2, 1, h - 3);
}

void channelStripTop (Image& img, int slotX, int64 seed)
{
    const auto metal = Colour (0xffbcc0c5);
    // Fills the whole image with metal, so this must run before any other drawing into img.
    brushedMetal (img, img.getBounds(), metal, seed, 0.06f);
    Graphics g (img);
    const auto ink = Colour (0xff25282d), light = Colours::white;
    stripFrame (g, img.getWidth(), img.getHeight(), Colour (0xff6c7076), light);

    g.setFont (uiFont (9.0f, Font::bold));
    engravedText (g, "L", { 4.0f, 27.0f, 8.0f, 10.0f }, Justification::centred, ink, light, 0.5f);
    engravedText (g, "R", { 60.0f, 27.0f, 8.0f, 10.0f }, Justification::centred, ink, light, 0.5f);

    // The slot runs from y 41 to 175, around the scale's rows 43 to 169.
    faderSlot (g, slotX, 41, 175, light);
    // Labels go only on the left of the slot, so the foot symbol goes to its right.
    dbScale (g, slotX, true, false, ink, light);
    // Two wells, at y 193 and y 263.
    well (g, { 5.0f, 193.0f, 62.0f, 17.0f }, light);
    well (g, { 5.0f, 263.0f, 62.0f, 17.0f }, light);
}

Image stripBackground()
{
    Image img (Image::RGB, 72, 285, true);
    // The slot is at x 32 here and at 33 in the playback strip, and each strip has its own seed.
    channelStripTop (img, 32, 5301);
    return img;
}

void caption (Graphics& g, const String& text, Rectangle<float> box, Colour ink, float height, Colour shadow)
{
    auto f = uiFont (height, Font::bold, condensed);
    f.setExtraKerningFactor (0.06f);
    g.setFont (f);
    // drawFittedText takes an integer rectangle, so the box is rounded first.
    const auto area = box.toNearestInt();
    g.setColour (shadow);
    g.drawFittedText (text, area.translated (0, 1), Justification::centred, 1, 0.75f);
    g.setColour (ink);
    // Draws one line, squeezed to as little as 75% of its width if the text does not fit.
    g.drawFittedText (text, area, Justification::centred, 1, 0.75f);
}

Image playbackStrip()
{
    Image img (Image::RGB, 72, 414, true);
    // The same top as the plain strip; the extra 129 pixels below 285 hold the framed area.
    channelStripTop (img, 33, 5377);
    Graphics g (img);

    // Framed area below the strip, behind the playback selector.
    auto area = Rectangle<float> (3.5f, 287.5f, 65.0f, 122.0f);
    g.setColour (Colours::white.withAlpha (0.75f));
    // A light outline 0.6 pixels to the right and down, then the dark one over it, for an engraved
    // edge.
    g.drawRoundedRectangle (area.translated (0.6f, 0.6f), 4.0f, 1.0f);
    g.setColour (Colour (0xff6c7076));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);

    // Caption on the frame's top edge.
    g.setColour (Colour (0xffbcc0c5));
    // Covers the frame's top edge from x 12 to 60 with the metal's base colour, so the caption
    // breaks the line.
    g.fillRect (12.0f, 285.5f, 48.0f, 5.0f);
    caption (g, "PLAYBACK", { 4.0f, 283.0f, 64.0f, 11.0f }, Colour (0xff1656c2), 10.0f,
             Colours::white.withAlpha (0.7f));
    return img;
}

//==============================================================================
// A small headphone symbol.
void headphones (Graphics& g, Point<float> c, Colour ink)
{
    Path band;
    // The band runs from 1.05 quarter turns on one side to 1.05 on the other, a little more than
    // half a circle, centred 2 pixels below c.
    band.addCentredArc (c.x, c.y + 2.0f, 8.0f, 8.0f, 0.0f, -MathConstants<float>::halfPi * 1.05f,
                        MathConstants<float>::halfPi * 1.05f, true);
    g.setColour (ink);
    g.strokePath (band, PathStrokeType (1.8f, PathStrokeType::curved, PathStrokeType::rounded));
    // Two ear cups, each 4.5 x 8, one on each side of the band's ends.
    g.fillRoundedRectangle (c.x - 10.0f, c.y + 1.0f, 4.5f, 8.0f, 1.5f);
    g.fillRoundedRectangle (c.x + 5.5f, c.y + 1.0f, 4.5f, 8.0f, 1.5f);
}

Image outputSection()
{
    const auto metal = Colour (72, 103, 145);
    // An opaque image in blue metal; the light grey panel is drawn into it last.
    Image img (Image::RGB, 137, 414, true);
    brushedMetal (img, img.getBounds(), metal, 7019, 0.07f);
    Graphics g (img);
    // On blue the engraving is inverted: white ink, with the dark shade as its under-line.
    const auto white = Colours::white, shade = Colour (0xff1f324d);

    // Outer frame and the output strip's own frame.
    g.setColour (white.withAlpha (0.55f));
    g.drawRect (0, 0, 137, 414, 1);
    g.setColour (shade);
    // Redraws the bottom row in shade over the white outline, so the bottom edge reads dark.
    g.fillRect (1, 413, 136, 1);

    // Output strip: the slot with marks on both sides and the two wells.
    g.setFont (uiFont (9.0f, Font::bold));
    // The same L and R positions as the channel strips, with the ink and line colours swapped.
    engravedText (g, "L", { 4.0f, 27.0f, 8.0f, 10.0f }, Justification::centred, white, shade, 0.6f);
    engravedText (g, "R", { 60.0f, 27.0f, 8.0f, 10.0f }, Justification::centred, white, shade, 0.6f);
    // The slot is at x 35, from y 40 to 176, with marks and labels on both sides.
    faderSlot (g, 35, 40, 176, white);
    dbScale (g, 35, true, true, white, shade);
    well (g, { 5.0f, 193.0f, 62.0f, 17.0f }, white.withAlpha (0.5f));
    well (g, { 5.0f, 263.0f, 62.0f, 17.0f }, white.withAlpha (0.5f));

    // Phones column.
    auto column = Rectangle<float> (72.5f, 5.5f, 59.0f, 277.0f);
    // The column's frame gets a shade copy offset 0.7 to the lower right, then the white line over
    // it.
    g.setColour (shade.withAlpha (0.6f));
    g.drawRoundedRectangle (column.translated (0.7f, 0.7f), 5.0f, 1.0f);
    g.setColour (white.withAlpha (0.9f));
    g.drawRoundedRectangle (column, 5.0f, 1.0f);
    headphones (g, { 102.0f, 14.0f }, white);
    caption (g, "PLAYBACK", { 73.0f, 28.0f, 58.0f, 11.0f }, white, 9.5f, shade);
    caption (g, "TO PHONES", { 73.0f, 39.0f, 58.0f, 11.0f }, white, 9.5f, shade);
    g.setColour (shade);
    // A divider at y 212 and 213 above the lower caption, light over shade.
    g.fillRect (76, 213, 52, 1);
    g.setColour (white.withAlpha (0.9f));
    g.fillRect (76, 212, 52, 1);
    caption (g, "MIX TO PHONES", { 73.0f, 214.0f, 58.0f, 11.0f }, white, 8.5f, shade);

    // "MIXER OUTPUT" frame: the lower left and along the top of the lower right panel.
    Path frame;
    // The path starts at x 66 and ends at x 6 on the top edge, leaving open exactly the stretch
    // the caption box from 6 to 66 covers.
    frame.startNewSubPath (66.0f, 290.5f);
    frame.lineTo (133.5f, 290.5f);
    frame.lineTo (133.5f, 332.5f);
    frame.lineTo (69.5f, 332.5f);
    frame.lineTo (69.5f, 410.5f);
    frame.lineTo (2.5f, 410.5f);
    frame.lineTo (2.5f, 290.5f);
    frame.lineTo (6.0f, 290.5f);
    // Corners are rounded with radius 4; the shade copy is stroked offset by 0.7 before the white
    // line.
    const auto rounded = frame.createPathWithRoundedCorners (4.0f);
    g.setColour (shade.withAlpha (0.6f));
    g.strokePath (rounded, PathStrokeType (1.0f), AffineTransform::translation (0.7f, 0.7f));
    g.setColour (white.withAlpha (0.9f));
    g.strokePath (rounded, PathStrokeType (1.0f));
    caption (g, "MIXER OUTPUT", { 6.0f, 284.5f, 60.0f, 11.0f }, white, 9.0f, shade);

    // Light grey brushed panel behind "Load" and "Save".
    auto panel = Rectangle<int> (72, 336, 65, 78);
    // brushedMetal writes opaquely, so this replaces all earlier drawing in the 65x78 corner from
    // (72,336).
    brushedMetal (img, panel, Colour (0xffc4c7cb), 7103, 0.06f);
    g.setColour (white);
    // A white frame, with a grey one just inside it, both stopping short of the image's right and
    // bottom edges.
    g.drawRect (panel.getX(), panel.getY(), panel.getWidth() - 5, panel.getHeight() - 2, 1);
    g.setColour (Colour (0xff7b8086));
    g.drawRect (panel.getX() + 1, panel.getY() + 1, panel.getWidth() - 7, panel.getHeight() - 4, 1);
    return img;
}

//==============================================================================
struct Entry
{
    // The file name inside the output folder.
    const char* file;
    skin::PngType type;
    // Called only when its entry is written, so each image is drawn just before it is encoded.
    std::function<Image()> draw;
};

// Colours shared by the entries in main.
const Colour muteYellow (0xffffd21f), soloRed (0xffe8352b);
const Colour pillBlue (0xff8fd0ff), pillRed (0xfff0483c), pillGreen (0xff5fd45c);
const Colour closeRed (0xffd23b2f), minBlue (0xff2f6fd0);
} // namespace

int main (int argc, char** argv)
{
    // Exactly one argument, the output folder, is accepted; anything else prints usage and returns
    // 2.
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " OUTPUT_FOLDER\n";
        return 2;
    }

    // Sets up JUCE's GUI support for the whole run, before any image or font is made.
    ScopedJuceInitialiser_GUI juce;
    const File out = File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // The result is not checked; a folder that cannot be made shows up as failed writes below.
    out.createDirectory();

    using skin::PngType;
    // Thirty-nine entries: images with transparent parts are written as RGBA, the opaque
    // backgrounds as RGB, and the about picture as a palette PNG.
    const std::vector<Entry> entries = {
        { "muteOn.png", PngType::rgba, [] { return trackKey (muteYellow, KeyState::on, "mute", false); } },
        { "muteOff.png", PngType::rgba, [] { return trackKey (muteYellow, KeyState::off, "mute", false); } },
        { "muteDown.png", PngType::rgba, [] { return trackKey (muteYellow, KeyState::down, "mute", false); } },
        { "soloOn.png", PngType::rgba, [] { return trackKey (soloRed, KeyState::on, "solo", false); } },
        { "soloOff.png", PngType::rgba, [] { return trackKey (soloRed, KeyState::off, "solo", false); } },
        { "soloDown.png", PngType::rgba, [] { return trackKey (soloRed, KeyState::down, "solo", false); } },
        { "masterMuteOn.png", PngType::rgba, [] { return trackKey (muteYellow, KeyState::on, "M", true); } },
        { "masterMuteOff.png", PngType::rgba, [] { return trackKey (muteYellow, KeyState::off, "M", true); } },
        { "masterSoloOn.png", PngType::rgba, [] { return trackKey (soloRed, KeyState::on, "S", true); } },
        { "masterSoloOff.png", PngType::rgba, [] { return trackKey (soloRed, KeyState::off, "S", true); } },
        { "linkOn.png", PngType::rgba, [] { return linkPlate (Colour (0xff3aaeff), true); } },
        { "linkOff.png", PngType::rgba, [] { return linkPlate (Colour (0xff80858b), false); } },
        { "linkDown.png", PngType::rgba, [] { return linkPlate (Colour (0xff245a8c), false); } },
        { "smallPillOn.png", PngType::rgba, [] { return smallPill (pillBlue, false, true); } },
        { "smallPillOff.png", PngType::rgba, [] { return smallPill (pillGrey, false, false); } },
        { "smallPillDown.png", PngType::rgba, [] { return smallPill (pillDark, true, false); } },
        { "redPill.png", PngType::rgba, [] { return widePill (pillRed, false, true); } },
        { "greenPill.png", PngType::rgba, [] { return widePill (pillGreen, false, true); } },
        { "bluePill.png", PngType::rgba, [] { return widePill (pillBlue, false, true); } },
        { "pillOff.png", PngType::rgba, [] { return widePill (pillGrey, false, false); } },
        { "pillDown.png", PngType::rgba, [] { return widePill (pillDark, true, false); } },
        { "closeNormal.png", PngType::rgba, [] { return titleButton (closeRed, 0.92f, 2.4f, true, false); } },
        { "closeOver.png", PngType::rgba,
          [] { return titleButton (closeRed.brighter (0.35f), 1.0f, 2.8f, true, false); } },
        { "closeDown.png", PngType::rgba, [] { return titleButton (closeRed.darker (0.6f), 0.4f, 2.4f, true, true); } },
        { "minimiseNormal.png", PngType::rgba, [] { return titleButton (minBlue, 0.92f, 3.0f, false, false); } },
        { "minimiseOver.png", PngType::rgba,
          [] { return titleButton (minBlue.brighter (0.4f), 1.0f, 3.0f, false, false); } },
        { "minimiseDown.png", PngType::rgba,
          [] { return titleButton (minBlue.darker (0.6f), 0.45f, 3.0f, false, true); } },
        { "loadNormal.png", PngType::rgba, [] { return fileKey ("Load", false); } },
        { "loadDown.png", PngType::rgba, [] { return fileKey ("Load", true); } },
        { "saveNormal.png", PngType::rgba, [] { return fileKey ("Save", false); } },
        { "saveDown.png", PngType::rgba, [] { return fileKey ("Save", true); } },
        { "panTrack.png", PngType::rgba, [] { return panTrack(); } },
        { "faderThumb.png", PngType::rgba,
          [] {
              // A 24x40 blue cap with a white centre line.
              return faderCap (24, 40, Colour (0xff79aef7), Colour (0xff1b4fb0), Colours::white, Colour (0xff0d2d6b));
          } },
        { "outputFaderThumb.png", PngType::rgba,
          // One pixel left of centre: it then sits on the output strip's slot.
          []
          {
              // A 19x35 light cap with a blue centre line.
              return faderCap (19, 35, Colour (0xfff5f6f8), Colour (0xff8f959c), Colour (0xff1f6fe0),
                               Colour (0xff50555c), 0.0f);
          } },
        { "logoPlate.png", PngType::rgb, [] { return logoPlate(); } },
        { "about.png", PngType::palette, [] { return aboutPicture(); } },
        { "stripBackground.png", PngType::rgb, [] { return stripBackground(); } },
        { "playbackStrip.png", PngType::rgb, [] { return playbackStrip(); } },
        { "outputSection.png", PngType::rgb, [] { return outputSection(); } },
    };

    int failures = 0;
    for (const auto& e : entries)
    {
        const auto file = out.getChildFile (e.file);
        // A failed write is counted and reported, and the remaining images are still written.
        if (! skin::writePng (e.draw(), e.type, file))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            ++failures;
        }
    }
    std::cout << entries.size() - (size_t) failures << " images written to " << out.getFullPathName() << "\n";
    // The printed count leaves out failures, and the exit status is 1 if any image failed.
    return failures == 0 ? 0 : 1;
}
