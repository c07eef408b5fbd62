// Pixel patterns of the generated test pictures, shared by the generator and the tests.
#pragma once
#include <cstdint>

namespace kst::res::test {

// 24-bit bitmap, odd width so that rows carry padding.
constexpr int kBitmapWidth = 13;
constexpr int kBitmapHeight = 7;
inline uint32_t bitmapPixel(int x, int y)
{
    return 0xFF000000u | (static_cast<uint32_t>(x * 19) << 16) | (static_cast<uint32_t>(y * 37) << 8) |
           static_cast<uint32_t>((x * y * 7) & 0xFF);
}

// Icon images: 16x16 32-bit with alpha, 24x24 24-bit with a mask, 32x32 8-bit with a mask.
inline uint32_t iconAlphaPixel(int x, int y)  // 16x16
{
    uint32_t a = static_cast<uint32_t>((x * 16 + y) & 0xFF);
    return (a << 24) | (0xC0u << 16) | (static_cast<uint32_t>(y * 15) << 8) | static_cast<uint32_t>(x * 15);
}
inline bool iconMasked(int x, int y, int size)  // transparent outside a circle
{
    int cx = 2 * x + 1 - size, cy = 2 * y + 1 - size;
    return cx * cx + cy * cy > size * size;
}
inline uint32_t icon24Pixel(int x, int y)  // 24x24 (colour where not masked)
{
    return 0xFF000000u | (static_cast<uint32_t>(x * 10) << 16) | (0x20u << 8) | static_cast<uint32_t>(y * 10);
}
inline uint8_t icon8Index(int x, int y) { return static_cast<uint8_t>((x + y) % 5); }
inline uint32_t icon8Palette(int i)
{
    static const uint32_t p[5] = {0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    return p[i];
}

}  // namespace kst::res::test
