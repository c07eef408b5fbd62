// Decoding of bitmaps, icon images and icon groups to 32-bit ARGB pictures.
#include <algorithm>
#include <cstring>
#include <tuple>

#include "kst/resources.h"
#include "reader.h"

namespace kst::res {

using detail::Reader;
using detail::setError;

namespace {

// Largest accepted width or height; it caps a picture at 16384 by 16384 pixels before the pixel
// buffer is allocated.
constexpr int32_t kMaxSide = 16384;
// Compression codes that decodeDib accepts; any other value is refused with an error.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// One colour channel of a bit-field pixel: its mask, the position of the mask's lowest set bit and
// the largest value the masked field can hold, used to scale that field to 0..255.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;

    explicit Channel(uint32_t m = 0) : mask(m)
    {
        // A zero mask leaves shift and max at zero, and get then returns 0 without dividing by
        // max; otherwise the loop below finds the lowest set bit.
        if (!m) return;
        while (!((m >> shift) & 1u)) ++shift;
        max = m >> shift;
    }
    uint32_t get(uint32_t pixel) const
    {
        if (!mask) return 0;
        uint32_t v = (pixel & mask) >> shift;
        // Rounded scaling to 0..255. For a 5-bit field (max 31), v = 16 gives (16*255 + 15) / 31 =
        // 132 and v = 31 gives 255; 8-bit fields pass unchanged.
        return max == 255 ? v : (v * 255u + max / 2) / max;
    }
};

// Returns pixel x of a row as a raw value: a palette index at 1, 4 and 8 bits, a little-endian
// word at 16, 24 and 32. Sub-byte pixels are packed from the most significant bit, so at 1 bit x =
// 10 is bit 5 of byte 1, and at 4 bits an even x is the high nibble. Callers have already checked
// bpp, so the default case is 32 bits.
uint32_t readBits(const uint8_t* row, int x, int bpp)
{
    switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xFu;
    case 8: return row[x];
    case 16: return static_cast<uint32_t>(row[2 * x] | (row[2 * x + 1] << 8));
    case 24:
        return static_cast<uint32_t>(row[3 * x]) | (static_cast<uint32_t>(row[3 * x + 1]) << 8) |
               (static_cast<uint32_t>(row[3 * x + 2]) << 16);
    default:
        return static_cast<uint32_t>(row[4 * x]) | (static_cast<uint32_t>(row[4 * x + 1]) << 8) |
               (static_cast<uint32_t>(row[4 * x + 2]) << 16) | (static_cast<uint32_t>(row[4 * x + 3]) << 24);
    }
}

// Decodes a DIB. As an icon image the stored height is twice the picture's and a 1-bit mask
// follows the colour bits.
bool decodeDib(const void* data, size_t size, bool icon, Picture& out, std::string* error)
{
    // Cleared first so that every failure return leaves out as an empty picture.
    out = Picture{};
    Reader r(data, size);
    uint32_t headerSize = r.u32();
    int32_t width = r.s32();
    int32_t height = r.s32();
    uint16_t planes = r.u16();
    uint16_t bpp = r.u16();
    uint32_t compression = r.u32();
    r.u32();  // image size
    r.u32();  // pixels per metre
    r.u32();
    uint32_t clrUsed = r.u32();
    r.u32();  // important colours
    // Reader reads past the end return zero and mark the reader failed, so one check after the
    // fixed 40-byte block covers every field.
    if (!r.ok()) return setError(error, "bitmap header truncated");
    // headerSize also positions the masks or the colour table, so it must lie inside the data;
    // headers shorter than 40 bytes are refused.
    if (headerSize < 40 || headerSize > size)
        return setError(error, "unsupported bitmap header size " + std::to_string(headerSize));
    if (planes != 1) return setError(error, "bitmap has " + std::to_string(planes) + " planes");
    bool topDown = height < 0;
    // An icon image stores its colour rows plus its mask rows, so the stored height must be
    // positive and even; a stored height of 32 yields a 16-row picture. Icon rows are always read
    // bottom-up.
    if (icon) {
        if (height <= 0 || (height & 1)) return setError(error, "icon image height is not doubled");
        height /= 2;
        topDown = false;
    } else if (height == INT32_MIN) {
        return setError(error, "bitmap height out of range");
    }
    int32_t h = height < 0 ? -height : height;
    if (width <= 0 || width > kMaxSide || h == 0 || h > kMaxSide)
        return setError(error, "bitmap size " + std::to_string(width) + "x" + std::to_string(h) + " out of range");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return setError(error, "unsupported bit depth " + std::to_string(bpp));

    Channel red, green, blue, alpha;
    // Byte offset of the colour table, or of the pixels when there is no table; masks stored after
    // a 40-byte header move it forward.
    size_t at = headerSize;
    if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
        if (bpp != 16 && bpp != 32)
            return setError(error, "bit fields with " + std::to_string(bpp) + " bits per pixel");
        Reader m(data, size);
        // With a header of 52 bytes or more the masks sit at offset 40 inside it and at stays at
        // headerSize; with a 40-byte header the masks follow it and everything after starts behind
        // them.
        bool inHeader = headerSize >= 52;  // later headers carry the masks themselves
        m.skip(inHeader ? 40 : headerSize);
        red = Channel(m.u32());
        green = Channel(m.u32());
        blue = Channel(m.u32());
        // A fourth mask is read when the header is long enough to hold it, or when the compression
        // code names an alpha mask.
        if ((inHeader && headerSize >= 56) || compression == kBiAlphaBitfields) alpha = Channel(m.u32());
        if (!m.ok()) return setError(error, "bitmap masks truncated");
        if (!inHeader) at = m.pos();
    } else if (compression == kBiRgb) {
        // Without bit fields, 16-bit pixels use 5 bits per colour and 24- and 32-bit pixels use 8,
        // with 32-bit pixels also taking alpha from the top byte. Pixels of 8 bits or fewer use
        // the palette instead.
        if (bpp == 16) {
            red = Channel(0x7C00);
            green = Channel(0x03E0);
            blue = Channel(0x001F);
        } else if (bpp >= 24) {
            red = Channel(0x00FF0000);
            green = Channel(0x0000FF00);
            blue = Channel(0x000000FF);
            if (bpp == 32) alpha = Channel(0xFF000000);
        }
    } else {
        return setError(error, "unsupported bitmap compression " + std::to_string(compression));
    }

    std::vector<uint32_t> palette;
    if (bpp <= 8) {
        uint32_t maxColours = 1u << bpp;
        // A colour count of zero means a full table. At 8 bpp with clrUsed 5, five entries are
        // read and the other 251 stay opaque black, so any stored index stays inside palette.
        uint32_t n = clrUsed ? clrUsed : maxColours;
        if (n > maxColours) return setError(error, "colour table too large");
        // at > size is tested first so that size - at cannot wrap around.
        if (at > size || static_cast<uint64_t>(n) * 4 > size - at) return setError(error, "colour table truncated");
        const uint8_t* p = static_cast<const uint8_t*>(data) + at;
        palette.resize(maxColours, 0xFF000000u);
        // Table entries are stored blue, green, red, reserved; the reserved byte is dropped and
        // alpha is set opaque.
        for (uint32_t i = 0; i < n; ++i)
            palette[i] = 0xFF000000u | (static_cast<uint32_t>(p[4 * i + 2]) << 16) |
                         (static_cast<uint32_t>(p[4 * i + 1]) << 8) | p[4 * i];
        at += static_cast<size_t>(n) * 4;
    }

    // Rows are padded to whole 32-bit words: width 24 at 24 bpp gives (576 + 31) / 32 * 4 = 72
    // bytes, and width 10 at 1 bpp gives 4. The 64-bit arithmetic keeps the length checks from
    // overflowing.
    const uint64_t stride = (static_cast<uint64_t>(width) * bpp + 31) / 32 * 4;
    const uint64_t colourBytes = stride * static_cast<uint64_t>(h);
    const uint64_t maskStride = (static_cast<uint64_t>(width) + 31) / 32 * 4;
    if (at > size || colourBytes > size - at) return setError(error, "bitmap pixels truncated");
    const uint8_t* pixels = static_cast<const uint8_t*>(data) + at;
    const uint8_t* mask = nullptr;
    // The 1-bit mask follows the colour rows. A 32-bit icon may lack it; mask then stays null and
    // transparency can only come from alpha.
    if (icon) {
        uint64_t maskAt = at + colourBytes;
        if (maskStride * static_cast<uint64_t>(h) <= size - maskAt) {
            mask = static_cast<const uint8_t*>(data) + maskAt;
        } else if (bpp != 32) {
            return setError(error, "icon mask truncated");
        }
    }

    Picture pic;
    pic.width = width;
    pic.height = h;
    pic.argb.resize(static_cast<size_t>(width) * static_cast<size_t>(h));
    bool anyAlpha = false;
    for (int32_t y = 0; y < h; ++y) {
        // Stored rows run bottom-up unless the height was negative; output row 0 is always the top
        // row.
        int32_t storedRow = topDown ? y : h - 1 - y;
        const uint8_t* row = pixels + stride * static_cast<uint64_t>(storedRow);
        uint32_t* dst = &pic.argb[static_cast<size_t>(y) * width];
        for (int32_t x = 0; x < width; ++x) {
            uint32_t v = readBits(row, x, bpp);
            uint32_t argb;
            if (bpp <= 8) {
                // v is below 1 << bpp, the size palette was given, so the lookup stays in range.
                argb = palette[v];
            } else {
                // Without an alpha mask every pixel is opaque. anyAlpha records whether any pixel
                // has a nonzero alpha, so an all-zero alpha channel counts as unused.
                uint32_t a = alpha.mask ? alpha.get(v) : 0xFFu;
                argb = (a << 24) | (red.get(v) << 16) | (green.get(v) << 8) | blue.get(v);
                if (alpha.mask && a) anyAlpha = true;
            }
            dst[x] = argb;
        }
    }
    // Bitmaps are opaque; icons take their transparency from the alpha channel when it is
    // used, else from the mask.
    const bool useAlpha = icon && bpp == 32 && anyAlpha;
    // Bitmaps, icons below 32 bits and 32-bit icons with an unused alpha channel become fully
    // opaque here, before the mask is applied.
    if (!useAlpha)
        for (uint32_t& p : pic.argb) p |= 0xFF000000u;
    // A set mask bit makes its pixel transparent by clearing alpha while keeping the colour bits.
    // Mask rows are always stored bottom-up.
    if (icon && mask && !useAlpha) {
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* row = mask + maskStride * static_cast<uint64_t>(h - 1 - y);
            for (int32_t x = 0; x < width; ++x)
                if (readBits(row, x, 1)) pic.argb[static_cast<size_t>(y) * width + x] &= 0x00FFFFFFu;
        }
    }
    // out receives the picture only after every step has succeeded.
    out = std::move(pic);
    return true;
}

}  // namespace

// The resource data must begin with the info header, since decodeDib skips no file header.
bool decodeBitmap(const void* data, size_t size, Picture& out, std::string* error)
{
    return decodeDib(data, size, false, out, error);
}

bool decodeIconImage(const void* data, size_t size, Picture& out, std::string* error)
{
    // PNG file signature; such images are refused with a reason instead of being parsed as a DIB.
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(data, kPng, 8) == 0) {
        out = Picture{};
        return setError(error, "PNG-compressed icon images are not supported");
    }
    return decodeDib(data, size, true, out, error);
}

// Reads an icon-group directory: a 6-byte header (reserved 0, type 1, count) followed by count
// 14-byte entries. A width or height byte of 0 stands for 256. Each entry's iconId is the ordinal
// of the icon-image resource that loadIcon fetches. On failure out stays empty, and a count of
// zero gives an empty list and success.
bool parseIconGroup(const void* data, size_t size, std::vector<IconGroupEntry>& out, std::string* error)
{
    out.clear();
    Reader r(data, size);
    uint16_t reserved = r.u16();
    uint16_t type = r.u16();
    uint16_t count = r.u16();
    if (!r.ok()) return setError(error, "icon directory truncated");
    if (reserved != 0 || type != 1) return setError(error, "not an icon directory");
    std::vector<IconGroupEntry> entries;
    for (uint16_t i = 0; i < count; ++i) {
        IconGroupEntry e;
        uint8_t w = r.u8();
        uint8_t h = r.u8();
        e.width = w ? w : 256;
        e.height = h ? h : 256;
        e.colorCount = r.u8();
        r.u8();
        e.planes = r.u16();
        e.bitCount = r.u16();
        e.bytes = r.u32();
        e.iconId = r.u16();
        if (!r.ok()) return setError(error, "icon directory entry " + std::to_string(i) + " truncated");
        entries.push_back(e);
    }
    out = std::move(entries);
    return true;
}

bool loadIcon(const Image& image, const NameOrId& group, int size, Picture& out, std::string* error)
{
    out = Picture{};
    const Entry* g = image.find(NameOrId::ordinal(detail::kRtGroupIcon), group);
    if (!g) return setError(error, "no such icon group");
    std::vector<IconGroupEntry> entries;
    if (!parseIconGroup(g->data, g->size, entries, error)) return false;
    // Larger of width and height.
    auto side = [](const IconGroupEntry& e) { return std::max(e.width, e.height); };
    // Ranks entries for the sort: the exact size first, then larger sizes nearest first, then
    // smaller sizes nearest first; among equal sizes, more bits per pixel win. With 16, 24 and 32
    // available, asking for 20 puts 24 (larger, distance 4) ahead of 16 (smaller, distance 4),
    // asking for 48 gives 32, and asking for 8 gives 16.
    auto rank = [&](const IconGroupEntry& e) {
        int s = side(e);
        int cls = s == size ? 0 : (s > size ? 1 : 2);
        int dist = cls == 1 ? s - size : size - s;
        return std::make_tuple(cls, dist, -static_cast<int>(e.bitCount));
    };
    // stable_sort keeps directory order among entries of equal rank.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const IconGroupEntry& a, const IconGroupEntry& b) { return rank(a) < rank(b); });
    // Holds the reason for the latest failed candidate. It is reported only when no candidate
    // decodes, and an empty group keeps this text.
    std::string last = "icon group is empty";
    for (const IconGroupEntry& e : entries) {
        const Entry* img = image.find(NameOrId::ordinal(detail::kRtIcon), NameOrId::ordinal(e.iconId));
        if (!img) {
            last = "icon image " + std::to_string(e.iconId) + " missing";
            continue;
        }
        // A failed decode leaves out empty and moves on to the next best entry.
        if (decodeIconImage(img->data, img->size, out, &last)) return true;
    }
    return setError(error, last);
}

bool loadBitmap(const Image& image, const NameOrId& id, Picture& out, std::string* error)
{
    out = Picture{};
    const Entry* e = image.find(NameOrId::ordinal(detail::kRtBitmap), id);
    if (!e) return setError(error, "no such bitmap");
    return decodeBitmap(e->data, e->size, out, error);
}

}  // namespace kst::res
