/*
 * Encodes an image as a PNG file by hand. It writes the signature, an IHDR chunk for the requested
 * colour type, a PLTE chunk for palette output, one IDAT chunk of zlib-compressed rows, and IEND.
 * Each chunk goes through putChunk, which adds the big-endian length and the CRC over the type and
 * data. For palette output the pixels are read once into a list, medianCut builds up to 256
 * colours from a copy of that list, and each pixel is then mapped to its nearest entry. Every row
 * is stored with filter byte 0.
 */
#include "PngWriter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace skin
{
namespace
{
// Bytewise, table-driven CRC-32 as PNG chunks use it; the start value here and the final inversion
// in putChunk both belong to that checksum.
uint32_t crc32 (const uint8_t* data, size_t size, uint32_t crc = 0xffffffffu)
{
    // Built once, on the first call; entry n is byte n after eight shift-and-xor steps.
    static const auto table = []
    {
        std::array<uint32_t, 256> t {};
        for (uint32_t n = 0; n < 256; ++n)
        {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();

    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return crc;
}

// PNG stores integers most significant byte first, so 0x01020304 is written as 01 02 03 04.
void putBE32 (std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back ((uint8_t) (v >> shift));
}

void putChunk (std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    putBE32 (out, (uint32_t) data.size());
    std::vector<uint8_t> body (type, type + 4);
    body.insert (body.end(), data.begin(), data.end());
    out.insert (out.end(), body.begin(), body.end());
    // The CRC covers the four type letters and the data, but not the length.
    putBE32 (out, crc32 (body.data(), body.size()) ^ 0xffffffffu);
}

struct Rgb
{
    uint8_t c[3];
};

// Median cut: split the box with the widest channel range at its median until there are
// enough boxes; each box's mean becomes one palette entry.
std::vector<Rgb> medianCut (std::vector<Rgb> pixels, size_t maxColours)
{
    struct Box
    {
        size_t begin, end;
    };

    // Returns the largest max-minus-min spread over the three channels and sets channel to that
    // channel; a box with no pixels returns -1.
    auto range = [&] (const Box& b, int& channel)
    {
        int best = -1;
        for (int ch = 0; ch < 3; ++ch)
        {
            uint8_t lo = 255, hi = 0;
            for (size_t i = b.begin; i < b.end; ++i)
            {
                lo = std::min (lo, pixels[i].c[ch]);
                hi = std::max (hi, pixels[i].c[ch]);
            }
            if (hi - lo > best)
            {
                best = hi - lo;
                channel = ch;
            }
        }
        return best;
    };

    std::vector<Box> boxes { { 0, pixels.size() } };
    while (boxes.size() < maxColours)
    {
        size_t pick = boxes.size();
        int pickChannel = 0;
        long bestScore = 0;
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            int channel = 0;
            const long r = range (boxes[i], channel);
            // The score weights the spread by pixel count, so a large box of moderate spread is
            // split before a tiny box of wide spread.
            const long score = r * (long) (boxes[i].end - boxes[i].begin);
            if (r > 0 && score > bestScore)
            {
                bestScore = score;
                pick = i;
                pickChannel = channel;
            }
        }
        // No box has any spread left, which means every box holds one colour; the palette then has
        // fewer than maxColours entries.
        if (pick == boxes.size())
            break;

        auto& b = boxes[pick];
        auto first = pixels.begin() + (long) b.begin, last = pixels.begin() + (long) b.end;
        std::sort (first, last,
                   [pickChannel] (const Rgb& x, const Rgb& y) { return x.c[pickChannel] < y.c[pickChannel]; });
        // The lower half keeps the box's slot and the upper half is appended, so a box of 5 pixels
        // splits into 2 and 3.
        const size_t mid = b.begin + (b.end - b.begin) / 2;
        const Box upper { mid, b.end };
        b.end = mid;
        boxes.push_back (upper);
    }

    std::vector<Rgb> palette;
    for (const auto& b : boxes)
    {
        unsigned long sum[3] = { 0, 0, 0 };
        for (size_t i = b.begin; i < b.end; ++i)
            for (int ch = 0; ch < 3; ++ch)
                sum[ch] += pixels[i].c[ch];
        // Guards the division for an empty box, which a zero-pixel image gives.
        const auto n = (unsigned long) std::max<size_t> (1, b.end - b.begin);
        palette.push_back ({ { (uint8_t) (sum[0] / n), (uint8_t) (sum[1] / n), (uint8_t) (sum[2] / n) } });
    }
    return palette;
}

// Uses squared RGB distance, and on a tie the earlier entry wins. The index fits a byte because
// the palette holds at most 256 entries.
uint8_t nearest (const std::vector<Rgb>& palette, const Rgb& p)
{
    int best = 0;
    long bestDist = -1;
    for (size_t i = 0; i < palette.size(); ++i)
    {
        long d = 0;
        for (int ch = 0; ch < 3; ++ch)
        {
            const long diff = (long) palette[i].c[ch] - p.c[ch];
            d += diff * diff;
        }
        if (bestDist < 0 || d < bestDist)
        {
            bestDist = d;
            best = (int) i;
        }
    }
    return (uint8_t) best;
}
} // namespace

bool writePng (const juce::Image& image, PngType type, const juce::File& file)
{
    const int w = image.getWidth(), h = image.getHeight();
    const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readOnly);

    std::vector<uint8_t> png { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

    std::vector<uint8_t> ihdr;
    putBE32 (ihdr, (uint32_t) w);
    putBE32 (ihdr, (uint32_t) h);
    ihdr.push_back (8);              // bit depth
    ihdr.push_back ((uint8_t) type); // colour type
    ihdr.push_back (0);              // deflate
    ihdr.push_back (0);              // adaptive filtering
    ihdr.push_back (0);              // not interlaced
    putChunk (png, "IHDR", ihdr);

    std::vector<uint8_t> raw;
    if (type == PngType::palette)
    {
        std::vector<Rgb> pixels;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto c = bits.getPixelColour (x, y);
                pixels.push_back ({ { c.getRed(), c.getGreen(), c.getBlue() } });
            }
        // medianCut takes its vector by value and sorts that copy, so pixels keeps its row order
        // for the lookup below.
        const auto palette = medianCut (pixels, 256);

        std::vector<uint8_t> plte;
        for (const auto& p : palette)
            plte.insert (plte.end(), p.c, p.c + 3);
        putChunk (png, "PLTE", plte);

        for (int y = 0; y < h; ++y)
        {
            // Each row starts with filter type 0, meaning its bytes are stored unfiltered.
            raw.push_back (0);
            for (int x = 0; x < w; ++x)
                raw.push_back (nearest (palette, pixels[(size_t) (y * w + x)]));
        }
    }
    else
    {
        for (int y = 0; y < h; ++y)
        {
            raw.push_back (0);
            for (int x = 0; x < w; ++x)
            {
                const auto c = bits.getPixelColour (x, y);
                raw.push_back (c.getRed());
                raw.push_back (c.getGreen());
                raw.push_back (c.getBlue());
                if (type == PngType::rgba)
                    raw.push_back (c.getAlpha());
            }
        }
    }

    juce::MemoryOutputStream compressed;
    {
        // With the default window bits, JUCE writes a zlib stream, the format IDAT holds. The
        // braces end the compressor before compressed is read.
        juce::GZIPCompressorOutputStream zlib (compressed, 9);
        zlib.write (raw.data(), raw.size());
        zlib.flush();
    }
    const auto* z = static_cast<const uint8_t*> (compressed.getData());
    putChunk (png, "IDAT", std::vector<uint8_t> (z, z + compressed.getDataSize()));
    putChunk (png, "IEND", {});

    // Removes any old file first; the caller gets the result of replaceWithData.
    file.deleteFile();
    return file.replaceWithData (png.data(), png.size());
}
} // namespace skin
