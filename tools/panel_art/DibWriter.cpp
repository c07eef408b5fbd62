/*
 * Turns JUCE images into the bytes of Windows DIB files, with every number stored little-endian
 * through put16 and put32. writeBmp builds a 14-byte file header, a 40-byte info header and then
 * bottom-up 24-bit rows. writeIco encodes each image with iconImage, then writes a 6-byte
 * directory, one 16-byte entry per image and the encoded images in the same order. Each whole file
 * is built in memory and handed to writeFile.
 */
#include "DibWriter.h"

#include <cstdint>

namespace panel
{
namespace
{
// Low byte first; any bits above 16 are dropped, which put32 relies on when it sends the high
// half.
void put16 (std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back ((uint8_t) v);
    out.push_back ((uint8_t) (v >> 8));
}

void put32 (std::vector<uint8_t>& out, uint32_t v)
{
    put16 (out, v & 0xffffu);
    put16 (out, v >> 16);
}

void padRow (std::vector<uint8_t>& out, size_t rowStart)
{
    // Pads relative to rowStart, not the file start: a 5-pixel 24-bit row is 15 bytes and gets one
    // zero byte to reach 16.
    while ((out.size() - rowStart) % 4 != 0)
        out.push_back (0);
}

// BITMAPINFOHEADER, uncompressed; storedHeight is doubled for icon images.
void infoHeader (std::vector<uint8_t>& out, int width, int storedHeight, int bitsPerPixel, uint32_t imageBytes)
{
    put32 (out, 40);
    put32 (out, (uint32_t) width);
    put32 (out, (uint32_t) storedHeight);
    put16 (out, 1);
    put16 (out, (uint32_t) bitsPerPixel);
    put32 (out, 0); // BI_RGB
    put32 (out, imageBytes);
    put32 (out, 2835); // 72 dots per inch
    put32 (out, 2835);
    put32 (out, 0);
    put32 (out, 0);
}

// Rounds the row's bits up to whole 32-bit words: width 5 at 24 bits gives (120+31)/32 = 4 words,
// 16 bytes; width 16 at 1 bit gives 1 word, 4 bytes.
uint32_t rowBytes (int width, int bitsPerPixel) { return (uint32_t) ((width * bitsPerPixel + 31) / 32 * 4); }

std::vector<uint8_t> iconImage (const juce::Image& image)
{
    const int size = image.getWidth();
    const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readOnly);
    const uint32_t maskStride = rowBytes (size, 1);
    std::vector<uint8_t> out;
    // For size 16 the image size is 16*16*4 = 1024 colour bytes plus 4*16 = 64 mask bytes, 1088.
    infoHeader (out, size, 2 * size, 32, (uint32_t) (size * size * 4) + maskStride * (uint32_t) size);

    // Last row first, because a positive height marks the DIB as bottom-up.
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x)
        {
            const auto c = bits.getPixelColour (x, y); // not premultiplied
            out.push_back (c.getBlue());
            out.push_back (c.getGreen());
            out.push_back (c.getRed());
            out.push_back (c.getAlpha());
        }

    for (int y = size - 1; y >= 0; --y)
    {
        const size_t start = out.size();
        for (int x = 0; x < size; x += 8)
        {
            uint8_t byte = 0;
            // The leftmost pixel takes the top bit; in a short final group the unused low bits
            // stay 0.
            for (int k = 0; k < 8 && x + k < size; ++k)
                if (bits.getPixelColour (x + k, y).getAlpha() < 128)
                    byte |= (uint8_t) (0x80 >> k);
            out.push_back (byte);
        }
        padRow (out, start);
    }
    return out;
}

bool writeFile (const juce::File& file, const std::vector<uint8_t>& bytes)
{
    // Removed first so the stream starts on an empty file instead of extending an old one.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    // Flushed before the status is read, so a failure that only appears on flush still returns
    // false.
    return stream.openedOk() && stream.write (bytes.data(), bytes.size())
           && (stream.flush(), stream.getStatus().wasOk());
}
} // namespace

bool writeBmp (const juce::Image& image, const juce::File& file)
{
    const int w = image.getWidth(), h = image.getHeight();
    const uint32_t stride = rowBytes (w, 24);
    const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readOnly);

    std::vector<uint8_t> out;
    out.push_back ('B');
    out.push_back ('M');
    // File size is 14 + 40 header bytes plus the padded rows; no palette follows, so pixels start
    // at byte 54.
    put32 (out, 14 + 40 + stride * (uint32_t) h);
    put32 (out, 0);
    put32 (out, 14 + 40);
    infoHeader (out, w, h, 24, stride * (uint32_t) h);
    for (int y = h - 1; y >= 0; --y)
    {
        const size_t start = out.size();
        for (int x = 0; x < w; ++x)
        {
            const auto c = bits.getPixelColour (x, y);
            out.push_back (c.getBlue());
            out.push_back (c.getGreen());
            out.push_back (c.getRed());
        }
        padRow (out, start);
    }
    return writeFile (file, out);
}

bool writeIco (const std::vector<juce::Image>& images, const juce::File& file)
{
    std::vector<std::vector<uint8_t>> encoded;
    for (const auto& image : images)
    {
        // One unfit image fails the whole call before anything is written.
        if (image.getWidth() != image.getHeight() || image.getWidth() < 1 || image.getWidth() > 256)
            return false;
        encoded.push_back (iconImage (image));
    }

    std::vector<uint8_t> out;
    put16 (out, 0);
    put16 (out, 1); // icon
    put16 (out, (uint32_t) images.size());
    // The first image starts after the 6-byte header and every entry: with three images, 6 + 48 =
    // 54.
    uint32_t offset = 6 + 16 * (uint32_t) images.size();
    for (size_t i = 0; i < images.size(); ++i)
    {
        const int size = images[i].getWidth();
        // A byte cannot hold 256, so 0 stands for it here.
        out.push_back ((uint8_t) (size == 256 ? 0 : size));
        out.push_back ((uint8_t) (size == 256 ? 0 : size));
        out.push_back (0); // no palette
        out.push_back (0);
        put16 (out, 1); // planes
        put16 (out, 32);
        put32 (out, (uint32_t) encoded[i].size());
        put32 (out, offset);
        offset += (uint32_t) encoded[i].size();
    }
    for (const auto& e : encoded)
        out.insert (out.end(), e.begin(), e.end());
    return writeFile (file, out);
}
} // namespace panel
