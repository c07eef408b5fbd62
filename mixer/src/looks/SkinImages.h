// The skin's embedded images by role. Each call returns the image from JUCE's image cache, which
// keys it by the address of its embedded bytes, so every user of one image shares one decoded copy.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace SkinImages
{
struct Data
{
    const void* bytes;
    int size;
};

// Raw PNG bytes of one image, for users that decode a private copy (ImageFileFormat::loadFrom).
Data muteOnData();
Data soloOnData();
Data smallPillOnData();
Data bluePillData();

juce::Image muteOnImage();
juce::Image muteOffImage();
juce::Image muteDownImage();
juce::Image soloOnImage();
juce::Image soloOffImage();
juce::Image soloDownImage();
juce::Image masterMuteOnImage();
juce::Image masterMuteOffImage();
juce::Image masterSoloOnImage();
juce::Image masterSoloOffImage();
juce::Image linkOnImage();
juce::Image linkOffImage();
juce::Image linkDownImage();
juce::Image smallPillOnImage();
juce::Image smallPillOffImage();
juce::Image smallPillDownImage();
juce::Image redPillImage();
juce::Image greenPillImage();
juce::Image bluePillImage();
juce::Image pillOffImage();
juce::Image pillDownImage();
juce::Image closeNormalImage();
juce::Image closeOverImage();
juce::Image closeDownImage();
juce::Image minimiseNormalImage();
juce::Image minimiseOverImage();
juce::Image minimiseDownImage();
juce::Image loadNormalImage();
juce::Image loadDownImage();
juce::Image saveNormalImage();
juce::Image saveDownImage();
juce::Image panTrackImage();
juce::Image faderThumbImage();
juce::Image outputFaderThumbImage();
juce::Image logoPlateImage();
juce::Image aboutImage();
juce::Image stripBackgroundImage();
juce::Image playbackStripImage();
juce::Image outputSectionImage();
} // namespace SkinImages
