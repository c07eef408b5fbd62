// Minimal PNG encoder for the skin generator: writes exactly the colour type asked for
// (JUCE's own PNG writer chooses RGB or RGBA from the image format and has no palette mode).
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace skin
{
enum class PngType
{
    rgb = 2,
    palette = 3,
    rgba = 6
};

// Encodes the image (8 bits per channel, not interlaced). For PngType::palette the colours are
// reduced to at most 256 by median cut. Returns false if the file cannot be written.
bool writePng (const juce::Image& image, PngType type, const juce::File& file);
} // namespace skin
