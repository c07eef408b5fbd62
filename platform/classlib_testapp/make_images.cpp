// Writes the test program's icon (32 x 32, 32-bit with mask) and picture (150 x 90, 24-bit).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
// Writes the low 16 bits little-endian, as the bitmap and icon formats store them.
void put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x)
{
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}
// Writes the 40-byte BITMAPINFOHEADER: size, width, height, one plane and the bit count, then six
// zero fields, which mean uncompressed with defaults. That gives 4+4+4+2+2+24 = 40 bytes.
void dibHeader(std::vector<uint8_t>& v, int w, int h, int bits)
{
    put32(v, 40);
    put32(v, static_cast<uint32_t>(w));
    put32(v, static_cast<uint32_t>(h));
    put16(v, 1);
    put16(v, static_cast<uint32_t>(bits));
    for (int i = 0; i < 6; ++i) put32(v, 0);
}
// Returns true only if every byte was written and the file closed without error.
bool write(const std::string& path, const std::vector<uint8_t>& v)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(v.data(), 1, v.size(), f) == v.size();
    return std::fclose(f) == 0 && ok;
}
}  // namespace

int main(int argc, char** argv)
{
    // The first argument is the output directory. Without it the program returns 2. It returns 0
    // when both files are written and 1 otherwise.
    if (argc < 2) return 2;
    std::string dir = argv[1];
    // Icon: a blue disc with a white "K"-ish bar, transparent outside the disc.
    const int n = 32;
    std::vector<uint8_t> img;
    // The icon's bitmap height is doubled because an icon image holds the colour rows followed by
    // the AND-mask rows.
    dibHeader(img, n, 2 * n, 32);
    // Rows are written bottom-up, so y = 31 is stored first. Each pixel is four bytes in blue,
    // green, red, alpha order. The disc has radius 15 around (16,16), and the bar covers x 10 to
    // 13 and y 7 to 24.
    for (int y = n - 1; y >= 0; --y)
        for (int x = 0; x < n; ++x) {
            int dx = x - 16, dy = y - 16;
            bool in = dx * dx + dy * dy <= 15 * 15;
            bool mark = in && (x >= 10 && x <= 13 && y >= 7 && y <= 24);
            uint32_t px = !in ? 0x00000000u : mark ? 0xFFFFFFFFu : 0xFF1E64C8u;
            put32(img, px);
        }
    // Each mask row is 32 one-bit pixels, which is 4 bytes, so 32 zero words form the whole mask.
    for (int y = 0; y < n; ++y) put32(img, 0);  // AND mask (alpha decides)
    std::vector<uint8_t> ico;
    put16(ico, 0);
    put16(ico, 1);
    put16(ico, 1);
    ico.push_back(n);
    ico.push_back(n);
    ico.push_back(0);
    ico.push_back(0);
    put16(ico, 1);
    put16(ico, 32);
    put32(ico, static_cast<uint32_t>(img.size()));
    // The image starts after the 6-byte directory header and the single 16-byte entry: 6 + 16 =
    // 22.
    put32(ico, 22);
    ico.insert(ico.end(), img.begin(), img.end());

    // Picture: a silver gradient with a dark frame.
    const int w = 150, h = 90, stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> bmp;
    bmp.push_back('B');
    bmp.push_back('M');
    // The file size is the 14-byte file header plus the 40-byte info header plus the pixel data:
    // 14 + 40 + 452 * 90 = 40734.
    put32(bmp, static_cast<uint32_t>(14 + 40 + stride * h));
    put32(bmp, 0);
    put32(bmp, 14 + 40);
    dibHeader(bmp, w, h, 24);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            bool frame = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
            // The grey runs from 0xB0 at y = 0 to 0xB0 + 89 * 64 / 90 = 0xEF at y = 89. Red is 8
            // higher, so it stays at or below 0xF7. The outermost 2 pixels form the frame.
            uint8_t g = frame ? 0x30 : static_cast<uint8_t>(0xB0 + (y * 0x40) / h);
            bmp.push_back(g);
            bmp.push_back(g);
            bmp.push_back(static_cast<uint8_t>(frame ? 0x30 : g + 8));
        }
        for (int p = w * 3; p < stride; ++p) bmp.push_back(0);
    }
    return write(dir + "/test.ico", ico) && write(dir + "/picture.bmp", bmp) ? 0 : 1;
}
