// The embedded skin: every catalogued image is there, decodes, and has its size and PNG colour type.
#include "MixerImages.h"
#include "looks/SkinImages.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <set>

namespace
{
// PNG IHDR colour type codes: 2 is truecolour, 3 is indexed and 6 is truecolour with alpha.
constexpr int rgb = 2, palette = 3, rgba = 6;

struct Expected
{
    int width, height, colourType;
};

// The expected width, height and colour type of every embedded file, keyed by its original file
// name. Both catalogue tests compare against this one list.
const std::map<std::string, Expected> catalogue = {
    { "muteOn.png", { 38, 30, rgba } },          { "muteOff.png", { 38, 30, rgba } },
    { "muteDown.png", { 38, 30, rgba } },        { "soloOn.png", { 38, 30, rgba } },
    { "soloOff.png", { 38, 30, rgba } },         { "soloDown.png", { 38, 30, rgba } },
    { "masterMuteOn.png", { 38, 30, rgba } },    { "masterMuteOff.png", { 38, 30, rgba } },
    { "masterSoloOn.png", { 38, 30, rgba } },    { "masterSoloOff.png", { 38, 30, rgba } },
    { "linkOn.png", { 34, 19, rgba } },          { "linkOff.png", { 34, 19, rgba } },
    { "linkDown.png", { 34, 19, rgba } },        { "smallPillOn.png", { 47, 37, rgba } },
    { "smallPillOff.png", { 47, 37, rgba } },    { "smallPillDown.png", { 47, 37, rgba } },
    { "redPill.png", { 62, 30, rgba } },         { "greenPill.png", { 62, 30, rgba } },
    { "bluePill.png", { 62, 30, rgba } },        { "pillOff.png", { 62, 30, rgba } },
    { "pillDown.png", { 62, 30, rgba } },        { "closeNormal.png", { 25, 25, rgba } },
    { "closeOver.png", { 25, 25, rgba } },       { "closeDown.png", { 25, 25, rgba } },
    { "minimiseNormal.png", { 25, 25, rgba } },  { "minimiseOver.png", { 25, 25, rgba } },
    { "minimiseDown.png", { 25, 25, rgba } },    { "loadNormal.png", { 49, 22, rgba } },
    { "loadDown.png", { 49, 22, rgba } },        { "saveNormal.png", { 49, 22, rgba } },
    { "saveDown.png", { 49, 22, rgba } },        { "panTrack.png", { 60, 22, rgba } },
    { "faderThumb.png", { 24, 40, rgba } },      { "outputFaderThumb.png", { 19, 35, rgba } },
    { "logoPlate.png", { 432, 129, rgb } },      { "about.png", { 321, 224, palette } },
    { "stripBackground.png", { 72, 285, rgb } }, { "playbackStrip.png", { 72, 414, rgb } },
    { "outputSection.png", { 137, 414, rgb } },
};

// Reads a big-endian 32-bit number, the byte order PNG uses for the IHDR width and height.
uint32_t be32 (const uint8_t* p) { return (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | p[3]; }
} // namespace

TEST (SkinImages, EveryCatalogueImageIsEmbeddedOnce)
{
    std::set<std::string> embedded;
    // Both sides are sets of file names, so a missing or an extra embedded image makes them
    // differ.
    for (int i = 0; i < MixerImages::namedResourceListSize; ++i)
        embedded.insert (MixerImages::getNamedResourceOriginalFilename (MixerImages::namedResourceList[i]));

    std::set<std::string> expected;
    for (const auto& [file, _] : catalogue)
        expected.insert (file);
    EXPECT_EQ (embedded, expected);
}

TEST (SkinImages, HeaderAndDecodedImageMatchTheCatalogue)
{
    for (int i = 0; i < MixerImages::namedResourceListSize; ++i)
    {
        const char* resource = MixerImages::namedResourceList[i];
        const std::string file = MixerImages::getNamedResourceOriginalFilename (resource);
        // SCOPED_TRACE attaches the file name to every failure in this iteration.
        SCOPED_TRACE (file);
        const auto it = catalogue.find (file);
        ASSERT_NE (it, catalogue.end());
        const auto& want = it->second;

        int size = 0;
        const auto* bytes = reinterpret_cast<const uint8_t*> (MixerImages::getNamedResource (resource, size));
        ASSERT_NE (bytes, nullptr);
        // 33 bytes is the least that holds the 8-byte signature and the whole IHDR chunk: 4 bytes
        // of length, 4 of type, 13 of data and 4 of CRC.
        ASSERT_GT (size, 33);

        // Signature, then IHDR first: width, height, bit depth, colour type, ..., interlace.
        const uint8_t signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
        EXPECT_EQ (0, memcmp (bytes, signature, 8));
        // The IHDR fields sit at fixed offsets: type at 12, width at 16, height at 20, bit depth
        // at 24, colour type at 25 and interlace method at 28.
        EXPECT_EQ (0, memcmp (bytes + 12, "IHDR", 4));
        EXPECT_EQ (be32 (bytes + 16), (uint32_t) want.width);
        EXPECT_EQ (be32 (bytes + 20), (uint32_t) want.height);
        EXPECT_EQ (bytes[24], 8) << "bit depth";
        EXPECT_EQ (bytes[25], want.colourType) << "colour type";
        EXPECT_EQ (bytes[28], 0) << "interlace";

        // Decoding with JUCE must agree with the header, and only the RGBA images report an alpha
        // channel.
        const auto image = juce::ImageFileFormat::loadFrom (bytes, (size_t) size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), want.width);
        EXPECT_EQ (image.getHeight(), want.height);
        EXPECT_EQ (image.hasAlphaChannel(), want.colourType == rgba);
    }
}

TEST (SkinImages, KeysAndPillsHaveTransparentSurroundings)
{
    const juce::Image images[] = { SkinImages::muteOnImage(),   SkinImages::soloOffImage(),
                                   SkinImages::linkOnImage(),   SkinImages::smallPillOnImage(),
                                   SkinImages::bluePillImage(), SkinImages::closeNormalImage() };
    for (const auto& image : images)
    {
        // For each sampled key and pill, both top corners must be fully transparent and the centre
        // fully opaque.
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (image.getWidth() - 1, 0).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2).getAlpha(), 255);
    }
}

TEST (SkinImages, UsersOfOneImageShareOneDecodedCopy)
{
    const auto a = SkinImages::pillOffImage();
    const auto b = SkinImages::pillOffImage();
    // Two requests for the same image return the same pixel data, while a different image has its
    // own.
    EXPECT_EQ (a.getPixelData(), b.getPixelData());
    EXPECT_NE (a.getPixelData(), SkinImages::pillDownImage().getPixelData());
}

TEST (SkinImages, RawDataDecodesToAPrivateCopy)
{
    const auto data = SkinImages::bluePillData();
    const auto own = juce::ImageFileFormat::loadFrom (data.bytes, (size_t) data.size);
    EXPECT_EQ (own.getBounds(), juce::Rectangle<int> (0, 0, 62, 30));
    // Decoding the raw bytes directly gives pixel data separate from the shared image, with the
    // expected bounds.
    EXPECT_NE (own.getPixelData(), SkinImages::bluePillImage().getPixelData());
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (SkinImages::smallPillOnData().bytes,
                                                (size_t) SkinImages::smallPillOnData().size)
                   .getBounds(),
               juce::Rectangle<int> (0, 0, 47, 37));
}
