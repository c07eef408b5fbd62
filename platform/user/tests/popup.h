// Driving the layer's popup menus on the desktop from a test's own thread, as a user would.
#pragma once

#include <kst/test/XDesktop.h>

#include <chrono>
#include <string>

namespace kst::test {

// The menus' colours: the face, and the row under the pointer.
constexpr uint32_t kMenuFace = 0xF0F0F0, kMenuHighlight = 0x0A246A;

// The centre line of row `row` of a menu of `rows` rows of one height.
inline int rowY(const kst::test::ScreenRect& m, int row, int rows) { return m.y + m.h * (2 * row + 1) / (2 * rows); }

// Points at row `row` of `rows`, waits for it to light up and clicks it.
inline bool clickRow(const kst::test::XDesktop& desk, const kst::test::ScreenRect& m, int row, int rows)
{
    int y = rowY(m, row, rows);
    return kst::test::moveTo(m.x + 20, y) &&
           kst::test::eventually([&] { return desk.pixel(m.right() - 4, y) == kMenuHighlight; },
                                 std::chrono::milliseconds(2000)) &&
           kst::test::xdotool("click 1");
}

}  // namespace kst::test
