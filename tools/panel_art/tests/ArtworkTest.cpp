// The control panel's committed artwork: the layout the generator draws it to, and the files as
// the platform's resource reader loads them.
#include "../PanelLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kst/resources.h"

using namespace kst::res;

namespace
{
// Resource ordinals of the main icon group and of the two dialog pictures, as bitmap(),
// bitsPerPixel() and the icon test look them up in the module's resources.
constexpr uint16_t iconMain = 128, bitmapMainSkin = 134, bitmapAboutSkin = 145;
// The platform's numeric resource types for bitmaps, single icon images and icon groups; find()
// takes them as ordinals next to the resource id.
constexpr uint16_t rtBitmap = 2, rtIcon = 3, rtGroupIcon = 14;

namespace m = panel::main_dialog;
namespace a = panel::about_dialog;

// Formats a rectangle for failure messages as "(x,y wxh)", so the main picture prints as "(-5,-6
// 393x363)".
std::string str (const panel::Rect& r)
{
    return "(" + std::to_string (r.x) + "," + std::to_string (r.y) + " " + std::to_string (r.w) + "x"
           + std::to_string (r.h) + ")";
}

// ---- layout -------------------------------------------------------------------------------

TEST (PanelLayout, RoundsDialogUnitsHalfUp)
{
    struct Case
    {
        int du, base, units, px;
    };
    // Each case is du * base / units rounded half up: 255 * 6 / 4 = 382.5 gives 383, 212 * 13 / 8
    // = 344.5 gives 345, and 135 * 13 / 8 = 219.375 gives 219. The last two cases pin what duToPx
    // returns for a negative input and for zero.
    for (auto c : { Case { 255, 6, 4, 383 }, Case { 2, 13, 8, 3 }, Case { 212, 13, 8, 345 }, Case { 135, 13, 8, 219 },
                    Case { 33, 6, 4, 50 }, Case { 1, 7, 4, 2 }, Case { -1, 7, 4, -1 }, Case { 0, 13, 8, 0 } })
        EXPECT_EQ (panel::duToPx (c.du, c.base, c.units), c.px) << c.du << " x " << c.base << " / " << c.units;
}

TEST (PanelLayout, ControlsLandOnThePictureWhereTheTemplatePutsThem)
{
    // Picture control (0,3) 383x345 shows the 393x363 picture centred: it starts at (-5,-6).
    EXPECT_EQ (m::picture, (panel::Rect { -5, -6, 393, 363 })) << str (m::picture);
    // The visible part is the picture control moved by the picture's offset: (0,3) shifted by
    // (5,6) gives (5,9), at the control's own size.
    EXPECT_EQ (m::visible, (panel::Rect { 5, 9, 383, 345 })) << str (m::visible);
    struct Case
    {
        const char* name;
        panel::Rect got, expected;
    };
    // Expected rectangles are in picture pixels. The sample-rate box at units (36,50) is client
    // (54,81), and the (5,6) offset gives (59,87); combo boxes keep only the 21-pixel field
    // height.
    for (const auto& c :
         { Case { "sample rate", m::sampleRate, { 59, 87, 102, 21 } },
           Case { "latency", m::latency, { 242, 87, 102, 21 } },
           Case { "clock source", m::clockSource, { 155, 138, 102, 21 } },
           Case { "boost 1", m::boost[0], { 58, 225, 14, 16 } }, Case { "boost 2", m::boost[1], { 130, 225, 14, 16 } },
           Case { "boost 3", m::boost[2], { 202, 225, 14, 16 } }, Case { "boost 4", m::boost[3], { 274, 225, 12, 16 } },
           Case { "done", m::done, { 55, 313, 75, 23 } }, Case { "about OK", a::okButton, { 24, 311, 65, 24 } } })
        EXPECT_EQ (c.got, c.expected) << c.name << " " << str (c.got);
}

// A named rectangle, so a failing check can say which label or control it concerns.
struct Placed
{
    const char* name;
    panel::Rect box;
};

// Every area the artwork must ink: the three combo labels, then a title and a "+12 dB" area for
// each of the four boost cells, eleven in all.
std::vector<Placed> labels()
{
    std::vector<Placed> v = { { "Sample Rate:", m::sampleRateLabel },
                              { "Latency:", m::latencyLabel },
                              { "Clock Source:", m::clockSourceLabel } };
    for (int i = 0; i < 4; ++i)
    {
        v.push_back ({ "cell title", m::cellTitle (i) });
        v.push_back ({ "+12 dB", m::cellGain (i) });
    }
    return v;
}

// The areas the dialog's own controls cover on the main picture; labels must avoid them, and the
// artwork under them must stay bare.
std::vector<Placed> controls()
{
    return { { "sample rate", m::sampleRate }, { "latency", m::latency },  { "clock source", m::clockSource },
             { "boost 1", m::boost[0] },       { "boost 2", m::boost[1] }, { "boost 3", m::boost[2] },
             { "boost 4", m::boost[3] },       { "done", m::done } };
}

TEST (PanelLayout, LabelsSitBesideTheirControlsAndUnderNone)
{
    for (const auto& l : labels())
    {
        // Each label is checked against the visible part, since text outside it would be cut off
        // by the picture control, and then against every control.
        EXPECT_TRUE (m::visible.contains (l.box)) << l.name << " " << str (l.box);
        for (const auto& c : controls())
            EXPECT_FALSE (l.box.intersects (c.box)) << l.name << " " << str (l.box) << " under " << c.name;
    }
    // A combo box's label ends just above it, on its left edge.
    for (auto [label, field] :
         { std::pair { m::sampleRateLabel, m::sampleRate }, std::pair { m::latencyLabel, m::latency },
           std::pair { m::clockSourceLabel, m::clockSource } })
    {
        EXPECT_EQ (label.x, field.x);
        // labelAbove puts the label's top labelGap + labelHeight above the field, so its bottom
        // plus the gap lands exactly on the field's top.
        EXPECT_EQ (label.bottom() + m::labelGap, field.y);
    }
    // Each cell holds its check box, its title above the box and "+12 dB" right of the box.
    for (int i = 0; i < 4; ++i)
    {
        // For boost 1 the cell is (50,206) 66x44. Its title ends at 223, above the box at 225, and
        // the gain text starts at 58 + 13 + 4 = 75.
        const auto cell = m::cell (i), box = m::boost[i], title = m::cellTitle (i), gain = m::cellGain (i);
        EXPECT_TRUE (cell.contains (box) && cell.contains (title) && cell.contains (gain)) << i;
        EXPECT_LE (title.bottom(), box.y) << i;
        EXPECT_GE (gain.x, box.x + m::checkBoxSide) << i;
        EXPECT_LT (gain.y, box.bottom()) << i;
        EXPECT_GT (gain.bottom(), box.y) << i;
        if (i > 0)
        {
            // Only neighbours are compared: the boxes are 72 pixels apart, so cell 1 starts at
            // 122, right of cell 0's end at 116.
            EXPECT_FALSE (cell.intersects (m::cell (i - 1))) << i;
        }
    }
}

TEST (PanelLayout, GroupFramesHoldTheirControlsAndLogoKeepsClear)
{
    for (const auto& r :
         { m::sampleRate, m::latency, m::clockSource, m::sampleRateLabel, m::latencyLabel, m::clockSourceLabel })
        EXPECT_TRUE (m::hardwareFrame.contains (r)) << str (r);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (m::boostFrame.contains (m::cell (i))) << i;
    // The hardware frame ends at 175 (the clock source bottom at 159, plus 16) and the boost frame
    // starts at 189 (the cell top at 206, minus 17), so the two cannot touch.
    EXPECT_FALSE (m::hardwareFrame.intersects (m::boostFrame));
    EXPECT_TRUE (m::visible.contains (m::hardwareFrame) && m::visible.contains (m::boostFrame));

    EXPECT_TRUE (m::visible.contains (m::logo)) << str (m::logo);
    // The logo must lie in the right half and below the boost frame, on the Done button's row but
    // clear of the button itself.
    EXPECT_GT (m::logo.x, m::visible.centreX());
    EXPECT_GT (m::logo.y, m::boostFrame.bottom());
    EXPECT_FALSE (m::logo.intersects (m::done));

    // The calm area is checked against the whole about picture, not against a visible part.
    EXPECT_TRUE ((panel::Rect { 0, 0, a::pictureWidth, a::pictureHeight }).contains (a::calm));
    EXPECT_TRUE (a::calm.contains (a::okButton));
}

// ---- the committed files --------------------------------------------------------------------

Picture bitmap (uint16_t id)
{
    // On a failed load the expectation fails, but the test goes on with this default Picture;
    // callers that scan pixels assert the size first.
    Picture p;
    std::string error;
    EXPECT_TRUE (loadBitmap (moduleImage(), NameOrId::ordinal (id), p, &error)) << id << ": " << error;
    return p;
}

uint16_t bitsPerPixel (uint16_t type, uint16_t id)
{
    const Entry* e = moduleImage().find (NameOrId::ordinal (type), NameOrId::ordinal (id));
    // A missing resource, or one under 16 bytes, yields 0, so the depth checks fail instead of
    // reading past the data.
    if (! e || e->size < 16)
        return 0;
    // Reads bytes 14 and 15 little-endian, which is the bit-count field when the resource begins
    // with a bitmap info header.
    return (uint16_t) (e->data[14] | (e->data[15] << 8));
}

// Weighted luma of an ARGB pixel, ignoring alpha; the weights sum to 1000, so white gives 255 and
// black gives 0.
int luma (uint32_t argb)
{
    return (int) ((((argb >> 16) & 0xff) * 299 + ((argb >> 8) & 0xff) * 587 + (argb & 0xff) * 114) / 1000);
}

// The extremes start inverted so that the first pixel scanned sets both; an empty rectangle leaves
// darkest at 255 and lightest at 0.
struct Tones
{
    int darkest = 255, lightest = 0, dark = 0; // dark: pixels of text ink
};

// Scans each pixel of r, in picture coordinates, keeping the luma extremes and counting every
// pixel below 100 as ink.
Tones tones (const Picture& p, const panel::Rect& r)
{
    Tones t;
    for (int y = r.y; y < r.bottom(); ++y)
        for (int x = r.x; x < r.right(); ++x)
        {
            const int l = luma (p.at (x, y));
            t.darkest = std::min (t.darkest, l);
            t.lightest = std::max (t.lightest, l);
            t.dark += l < 100 ? 1 : 0;
        }
    return t;
}

TEST (PanelArt, BitmapsHaveTheirSizeAndDepth)
{
    const auto skin = bitmap (bitmapMainSkin), about = bitmap (bitmapAboutSkin);
    EXPECT_EQ (skin.width, m::skinWidth);
    EXPECT_EQ (skin.height, m::skinHeight);
    EXPECT_EQ (about.width, a::pictureWidth);
    EXPECT_EQ (about.height, a::pictureHeight);
    // The 24 is read from the stored resource's own header, which the size of the loaded Picture
    // does not show.
    EXPECT_EQ (bitsPerPixel (rtBitmap, bitmapMainSkin), 24);
    EXPECT_EQ (bitsPerPixel (rtBitmap, bitmapAboutSkin), 24);
}

TEST (PanelArt, LabelsAreInkedAndControlsCoverNoInk)
{
    const auto skin = bitmap (bitmapMainSkin);
    // These are asserted rather than expected, because the scans below index the picture with
    // layout rectangles that assume this size.
    ASSERT_EQ (skin.width, m::skinWidth);
    ASSERT_EQ (skin.height, m::skinHeight);
    for (const auto& l : labels())
        EXPECT_GE (tones (skin, l.box).dark, 12) << l.name << " " << str (l.box) << " carries no text";
    EXPECT_GE (tones (skin, m::logo).dark, 100) << "no logo";
    // Under the controls lies bare plate: what they hide is no loss.
    for (const auto& c : controls())
        EXPECT_GT (tones (skin, c.box).darkest, 150) << c.name << " " << str (c.box) << " covers ink";
}

TEST (PanelArt, AboutPictureIsCalmUnderTheOkButton)
{
    const auto about = bitmap (bitmapAboutSkin);
    ASSERT_EQ (about.width, a::pictureWidth);
    ASSERT_EQ (about.height, a::pictureHeight);
    const auto under = tones (about, a::okButton);
    EXPECT_GT (under.darkest, 150) << "ink under the OK button";
    // The grain fades there: a plate area of the button's size beside the calm one varies more.
    const auto plate = tones (about, a::okButton.translated (0, -a::okButton.h - 24));
    // The spread from lightest to darkest measures the grain: under the button it must be smaller
    // than on the plate above.
    EXPECT_LT (under.lightest - under.darkest, plate.lightest - plate.darkest);
}

TEST (PanelArt, IconHasSmallMiddleAndLargeImagesWithAlpha)
{
    const Entry* group = moduleImage().find (NameOrId::ordinal (rtGroupIcon), NameOrId::ordinal (iconMain));
    ASSERT_NE (group, nullptr);
    std::vector<IconGroupEntry> entries;
    // Parsing the group gives one entry per image, with its size, its depth and the id of the icon
    // resource that holds it.
    ASSERT_TRUE (parseIconGroup (group->data, group->size, entries));
    std::vector<int> sides;
    for (const auto& e : entries)
    {
        sides.push_back (e.width);
        EXPECT_EQ (e.width, e.height);
        EXPECT_EQ (e.bitCount, 32);
        // Checks the stored image itself, since the group entry's bit count alone could disagree
        // with it.
        EXPECT_EQ (bitsPerPixel (rtIcon, e.iconId), 32) << e.width;
    }
    // The order is checked too: the group must list 16, then 32, then 48.
    EXPECT_EQ (sides, (std::vector<int> { 16, 32, 48 }));

    for (int side : { 16, 32, 48 })
    {
        Picture p;
        std::string error;
        ASSERT_TRUE (loadIcon (moduleImage(), NameOrId::ordinal (iconMain), side, p, &error)) << error;
        ASSERT_EQ (p.width, side);
        ASSERT_EQ (p.height, side);
        // Rounded tile: clear corners, an opaque middle with light (the mark) and dark (the tile).
        EXPECT_EQ (p.at (0, 0) >> 24, 0u) << side;
        EXPECT_EQ (p.at (side - 1, side - 1) >> 24, 0u) << side;
        int opaque = 0, light = 0, dark = 0;
        // Scans the middle half in each direction, from side/4 to 3*side/4; for 16 that is 8x8 =
        // 64 pixels, which equals 16*16/4.
        for (int y = side / 4; y < side * 3 / 4; ++y)
            for (int x = side / 4; x < side * 3 / 4; ++x)
            {
                opaque += (p.at (x, y) >> 24) == 0xff ? 1 : 0;
                light += luma (p.at (x, y)) > 200 ? 1 : 0;
                dark += luma (p.at (x, y)) < 110 ? 1 : 0;
            }
        // Every pixel of the middle square must be fully opaque.
        EXPECT_EQ (opaque, side * side / 4) << side;
        EXPECT_GT (light, 0) << side;
        EXPECT_GT (dark, 0) << side;
    }
}
} // namespace
