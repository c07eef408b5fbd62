// Where the control panel's controls land on its two background pictures, and where the
// artwork puts the labels, frames and logo around them. Shared by the generator and its test.
//
// The dialogs are laid out with the 8-point dialog font at 96 dots per inch: 6 x 13 pixels per
// dialog base unit, so x = round (x_du * 6 / 4) and y = round (y_du * 13 / 8). The pictures are
// centred in their static controls, which are smaller (main) or larger (about) than the
// picture, so a control at client pixel p sits at picture pixel p - pictureOrigin.
#pragma once

namespace panel
{
struct Rect
{
    int x = 0, y = 0, w = 0, h = 0;

    constexpr int right() const { return x + w; }
    constexpr int bottom() const { return y + h; }
    constexpr int centreX() const { return x + w / 2; }
    constexpr int centreY() const { return y + h / 2; }
    constexpr bool contains (const Rect& o) const
    {
        return o.x >= x && o.y >= y && o.right() <= right() && o.bottom() <= bottom();
    }
    constexpr bool intersects (const Rect& o) const
    {
        return o.x < right() && x < o.right() && o.y < bottom() && y < o.bottom();
    }
    constexpr bool operator== (const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
    constexpr Rect translated (int dx, int dy) const { return { x + dx, y + dy, w, h }; }
};

constexpr int baseX = 6, baseY = 13;

// Dialog units to pixels, rounded half up as the layout fixer does.
constexpr int duToPx (int du, int base, int units)
{
    const int scaled = du * base * 2;
    return scaled >= 0 ? (scaled + units) / (2 * units) : -((-scaled - units) / (2 * units));
}
constexpr Rect duRect (int x, int y, int cx, int cy)
{
    return { duToPx (x, baseX, 4), duToPx (y, baseY, 8), duToPx (cx, baseX, 4), duToPx (cy, baseY, 8) };
}

// A picture centred in its control (negative offsets where the picture is larger).
constexpr Rect centredPicture (const Rect& control, int width, int height)
{
    return { control.x + (control.w - width) / 2, control.y + (control.h - height) / 2, width, height };
}

// A drop-down list shows only its selection field: the item height of the 8-point font plus
// the field's frame. The rest of the template height is the list's.
constexpr int comboFieldHeight = 21;

// In picture coordinates: a control's template rectangle, moved by the picture's offset.
constexpr Rect onPicture (const Rect& picture, const Rect& control)
{
    return control.translated (-picture.x, -picture.y);
}
constexpr Rect comboField (const Rect& picture, const Rect& combo)
{
    return { combo.x - picture.x, combo.y - picture.y, combo.w, comboFieldHeight };
}

//==============================================================================
// Main dialog (258 x 214 units) and its picture, 393 x 363.
namespace main_dialog
{
constexpr int skinWidth = 393, skinHeight = 363;
constexpr Rect client = duRect (0, 0, 258, 214);
constexpr Rect pictureControl = duRect (0, 2, 255, 212);
constexpr Rect picture = centredPicture (pictureControl, skinWidth, skinHeight);

// What of the picture the control shows.
constexpr Rect visible = onPicture (picture, pictureControl);

constexpr Rect sampleRate = comboField (picture, duRect (36, 50, 68, 52));
constexpr Rect latency = comboField (picture, duRect (158, 50, 68, 137));
constexpr Rect clockSource = comboField (picture, duRect (100, 81, 68, 116));
constexpr Rect boost[4] = { onPicture (picture, duRect (35, 135, 9, 10)), onPicture (picture, duRect (83, 135, 9, 10)),
                            onPicture (picture, duRect (131, 135, 9, 10)),
                            onPicture (picture, duRect (179, 135, 8, 10)) };
constexpr Rect done = onPicture (picture, duRect (33, 189, 50, 14));

// Labels: one text line above each combo box, aligned with its left edge (left of the
// sample-rate box there is no room for the text).
constexpr int labelHeight = 14, labelGap = 2;
constexpr Rect labelAbove (const Rect& field)
{
    return { field.x, field.y - labelGap - labelHeight, field.w, labelHeight };
}
constexpr Rect sampleRateLabel = labelAbove (sampleRate);
constexpr Rect latencyLabel = labelAbove (latency);
constexpr Rect clockSourceLabel = labelAbove (clockSource);

// Group frames: both span the same width, with equal margins inside the visible part.
constexpr int frameMargin = 13;
constexpr int frameLeft = visible.x + frameMargin, frameRight = visible.right() - frameMargin;
constexpr Rect hardwareFrame { frameLeft, sampleRateLabel.y - 21, frameRight - frameLeft,
                               clockSource.bottom() + 16 - (sampleRateLabel.y - 21) };

// Boost cells: a recessed cell per check box with its input name on top and "+12 dB" to the
// right of the box (the box is drawn 13 pixels wide at the left of its control).
constexpr int cellWidth = 66, cellPadLeft = 8, cellTop = 19, cellBottom = 9;
constexpr int checkBoxSide = 13;
constexpr Rect cell (int i)
{
    return { boost[i].x - cellPadLeft, boost[i].y - cellTop, cellWidth, cellTop + boost[i].h + cellBottom };
}
constexpr Rect cellTitle (int i) { return { cell (i).x, cell (i).y + 3, cell (i).w, labelHeight }; }
constexpr Rect cellGain (int i)
{
    return { boost[i].x + checkBoxSide + 4, boost[i].y + 1, cell (i).right() - 3 - (boost[i].x + checkBoxSide + 4),
             labelHeight };
}
constexpr Rect boostFrame { frameLeft, cell (0).y - 17, frameRight - frameLeft,
                            cell (0).bottom() + 12 - (cell (0).y - 17) };

// The maker's logo in the lower right corner, on the row of the "Done" button.
constexpr Rect logo { frameRight - 150, done.centreY() - 20, 150, 40 };
} // namespace main_dialog

//==============================================================================
// About dialog (200 x 217 units) and its picture, 300 x 350, with the "OK" button on top.
namespace about_dialog
{
constexpr int pictureWidth = 300, pictureHeight = 350;
constexpr Rect pictureControl = duRect (0, 0, 200, 217);
constexpr Rect picture = centredPicture (pictureControl, pictureWidth, pictureHeight);
constexpr Rect okButton = onPicture (picture, duRect (16, 192, 43, 15));

// Kept free of text and grain around the button.
constexpr Rect calm { okButton.x - 12, okButton.y - 10, okButton.w + 24, okButton.h + 20 };
} // namespace about_dialog
} // namespace panel
