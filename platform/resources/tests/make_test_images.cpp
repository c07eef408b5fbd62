// Writes the test icon (test.ico) and bitmap (test.bmp) into the folder given as argument.
#include <cstdio>
#include <string>
#include <vector>

#include "test_pattern.h"

using namespace kst::res::test;

namespace {

// Little-endian writers used for every multi-byte field.
void put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Appends a 40-byte info header for an uncompressed image. storedH is twice the picture height for
// icon images, and colours is the stored colour count, where 0 means a full table.
void infoHeader(std::vector<uint8_t>& b, int w, int storedH, int bpp, int colours)
{
    put32(b, 40);
    put32(b, static_cast<uint32_t>(w));
    put32(b, static_cast<uint32_t>(storedH));
    put16(b, 1);
    put16(b, static_cast<uint32_t>(bpp));
    put32(b, 0);  // BI_RGB
    put32(b, 0);
    put32(b, 2835);
    put32(b, 2835);
    put32(b, static_cast<uint32_t>(colours));
    put32(b, 0);
}

// Pads the row that began at rowStart to a multiple of 4 bytes, matching the decoder's row stride.
void padRow(std::vector<uint8_t>& b, size_t rowStart)
{
    while ((b.size() - rowStart) % 4) b.push_back(0);
}

// Writes the 1-bit icon mask bottom-up, most significant bit first, with a set bit where
// iconMasked marks the pixel transparent. A 24-pixel row takes 3 bytes and is padded to 4.
void mask(std::vector<uint8_t>& b, int size)
{
    for (int y = size - 1; y >= 0; --y) {
        size_t start = b.size();
        for (int x = 0; x < size; x += 8) {
            uint8_t byte = 0;
            for (int k = 0; k < 8 && x + k < size; ++k)
                if (iconMasked(x + k, y, size)) byte |= static_cast<uint8_t>(0x80 >> k);
            b.push_back(byte);
        }
        padRow(b, start);
    }
}

// 16x16 at 32 bits with alpha, so rows need no padding. The mask is 16 rows of one 4-byte word,
// all zero, because the decoder takes transparency from alpha once any pixel has it.
std::vector<uint8_t> icon32()
{
    std::vector<uint8_t> b;
    infoHeader(b, 16, 32, 32, 0);
    for (int y = 15; y >= 0; --y)
        for (int x = 0; x < 16; ++x) put32(b, iconAlphaPixel(x, y));
    for (int y = 0; y < 16; ++y) put32(b, 0);  // mask, unused with alpha
    return b;
}

std::vector<uint8_t> icon24()
{
    std::vector<uint8_t> b;
    infoHeader(b, 24, 48, 24, 0);
    for (int y = 23; y >= 0; --y) {
        size_t start = b.size();
        for (int x = 0; x < 24; ++x) {
            // Masked pixels get black colour bits; the decoder clears only their alpha, and the
            // test leaves their colour unchecked.
            uint32_t p = iconMasked(x, y, 24) ? 0 : icon24Pixel(x, y);
            b.push_back(static_cast<uint8_t>(p));
            b.push_back(static_cast<uint8_t>(p >> 8));
            b.push_back(static_cast<uint8_t>(p >> 16));
        }
        padRow(b, start);
    }
    mask(b, 24);
    return b;
}

std::vector<uint8_t> icon8()
{
    std::vector<uint8_t> b;
    // 32x32 at 8 bits with a 5-entry table. The top byte of each entry is cleared, and 32-byte
    // index rows need no padding.
    infoHeader(b, 32, 64, 8, 5);
    for (int i = 0; i < 5; ++i) put32(b, icon8Palette(i) & 0x00FFFFFFu);
    for (int y = 31; y >= 0; --y)
        for (int x = 0; x < 32; ++x) b.push_back(icon8Index(x, y));
    mask(b, 32);
    return b;
}

bool write(const std::string& path, const std::vector<uint8_t>& b)
{
    // The file is closed even after a short write; success needs both the full write and a clean
    // close.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    // Exit code 2 for wrong usage, 1 for a failed write.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];

    struct Img {
        int size, bpp, colours;
        std::vector<uint8_t> data;
    };
    std::vector<Img> images = {{16, 32, 0, icon32()}, {24, 24, 0, icon24()}, {32, 8, 5, icon8()}};
    std::vector<uint8_t> ico;
    put16(ico, 0);
    put16(ico, 1);
    put16(ico, static_cast<uint32_t>(images.size()));
    // Offset of the first image: the 6-byte header plus 16 bytes per directory entry, with each
    // image's size added for the next one. Here a directory entry ends in this 32-bit file offset,
    // where the group resource holds a 16-bit icon id.
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (const Img& i : images) {
        // Width and height bytes; a size of 256 would wrap to 0, which parseIconGroup reads back
        // as 256.
        ico.push_back(static_cast<uint8_t>(i.size));
        ico.push_back(static_cast<uint8_t>(i.size));
        ico.push_back(static_cast<uint8_t>(i.colours));
        ico.push_back(0);
        put16(ico, 1);
        put16(ico, static_cast<uint32_t>(i.bpp));
        put32(ico, static_cast<uint32_t>(i.data.size()));
        put32(ico, offset);
        offset += static_cast<uint32_t>(i.data.size());
    }
    for (const Img& i : images) ico.insert(ico.end(), i.data.begin(), i.data.end());

    std::vector<uint8_t> dib;
    infoHeader(dib, kBitmapWidth, kBitmapHeight, 24, 0);
    for (int y = kBitmapHeight - 1; y >= 0; --y) {
        size_t start = dib.size();
        for (int x = 0; x < kBitmapWidth; ++x) {
            uint32_t p = bitmapPixel(x, y);
            dib.push_back(static_cast<uint8_t>(p));
            dib.push_back(static_cast<uint8_t>(p >> 8));
            dib.push_back(static_cast<uint8_t>(p >> 16));
        }
        padRow(dib, start);
    }
    // File header: 'BM', the total file size, a zero reserved word and the offset of the pixels,
    // 14 + 40, because a 24-bit image has no colour table.
    std::vector<uint8_t> bmp;
    bmp.push_back('B');
    bmp.push_back('M');
    put32(bmp, static_cast<uint32_t>(14 + dib.size()));
    put32(bmp, 0);
    put32(bmp, 14 + 40);
    bmp.insert(bmp.end(), dib.begin(), dib.end());

    if (!write(dir + "/test.ico", ico) || !write(dir + "/test.bmp", bmp)) {
        std::perror("write");
        return 1;
    }
    return 0;
}
