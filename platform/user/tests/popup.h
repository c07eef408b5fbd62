// Driving the layer's popup menus on the desktop from a test's own thread, as a user would.
#pragma once

#include <kst/test/XDesktop.h>

#include <chrono>
#include <string>
#include <thread>

namespace kst::test {

// The menus' colours: the face, and the row under the pointer.
constexpr uint32_t kMenuFace = 0xF0F0F0, kMenuHighlight = 0x0A246A;

// The centre line of row `row` of a menu of `rows` rows of one height.
inline int rowY(const kst::test::ScreenRect& m, int row, int rows) { return m.y + m.h * (2 * row + 1) / (2 * rows); }

// Waits until a menu of `rows` rows, first seen on the screen at `seen`, is drawn (the face at
// the end of its first row) and past JUCE's click guard, which ignores a click that ends within
// 250 ms of the menu's making. The menu was made before it was mapped, so before `seen`: from
// then on 250 ms are enough, however loaded the machine. False when it was not drawn.
inline bool waitMenuReady(const kst::test::XDesktop& desk, const kst::test::ScreenRect& m, int rows,
                          std::chrono::steady_clock::time_point seen)
{
    const bool drawn = kst::test::eventually([&] { return desk.pixel(m.right() - 4, rowY(m, 0, rows)) == kMenuFace; },
                                             std::chrono::milliseconds(2000));
    std::this_thread::sleep_until(seen + std::chrono::milliseconds(260));
    return drawn;
}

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
