// Faces read from their own files (faces.cpp), for the font code in gdi.cpp.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kst::gdi {

// Em size as a fraction of the height of the face faceFont draws the family and style with,
// or 0 when the toolkit resolves that font itself.
float faceEmPerHeight(const juce::String& family, int styleFlags);

}  // namespace kst::gdi
