// Writers for the Windows picture formats the control panel's resource script takes: 24-bit
// bitmap files and icon files of 32-bit images with alpha.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace panel
{
// Writes the image as an uncompressed 24-bit bottom-up BMP. Returns false if the file cannot
// be written.
bool writeBmp (const juce::Image& image, const juce::File& file);

// Writes the images (square, at most 256 pixels) as one .ico: each a 32-bit DIB with its alpha
// and an AND mask set where a pixel is less than half opaque, for readers that ignore alpha.
bool writeIco (const std::vector<juce::Image>& images, const juce::File& file);
} // namespace panel
