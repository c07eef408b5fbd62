/*
 * Maps each skin role to its embedded PNG array. The Image functions go through cached, so
 * repeated calls for one role share a cache entry instead of decoding again; the four Data
 * functions return the same arrays raw, for callers that decode an independent copy.
 */
#include "looks/SkinImages.h"

#include "MixerImages.h"

namespace SkinImages
{
namespace
{
// ImageCache::getFromMemory keys the entry by the bytes' address, which the embedded arrays keep
// fixed; while a look holds an image the entry stays, and one nobody holds may be dropped after
// the cache timeout and decoded again on a later call.
juce::Image cached (const char* bytes, int size) { return juce::ImageCache::getFromMemory (bytes, size); }
} // namespace

// Points at the same array as muteOnImage, so a private decode starts from the same pixels as the
// shared one.
Data muteOnData() { return { MixerImages::muteOn_png, MixerImages::muteOn_pngSize }; }
Data soloOnData() { return { MixerImages::soloOn_png, MixerImages::soloOn_pngSize }; }
Data smallPillOnData() { return { MixerImages::smallPillOn_png, MixerImages::smallPillOn_pngSize }; }
Data bluePillData() { return { MixerImages::bluePill_png, MixerImages::bluePill_pngSize }; }

// The mute trio loaded by MuteLook: on, off and held down.
juce::Image muteOnImage() { return cached (MixerImages::muteOn_png, MixerImages::muteOn_pngSize); }
juce::Image muteOffImage() { return cached (MixerImages::muteOff_png, MixerImages::muteOff_pngSize); }
juce::Image muteDownImage() { return cached (MixerImages::muteDown_png, MixerImages::muteDown_pngSize); }
// The solo trio loaded by SoloLook.
juce::Image soloOnImage() { return cached (MixerImages::soloOn_png, MixerImages::soloOn_pngSize); }
juce::Image soloOffImage() { return cached (MixerImages::soloOff_png, MixerImages::soloOff_pngSize); }
juce::Image soloDownImage() { return cached (MixerImages::soloDown_png, MixerImages::soloDown_pngSize); }
// The master toggles have only on and off, matching their two-state looks.
juce::Image masterMuteOnImage() { return cached (MixerImages::masterMuteOn_png, MixerImages::masterMuteOn_pngSize); }
juce::Image masterMuteOffImage() { return cached (MixerImages::masterMuteOff_png, MixerImages::masterMuteOff_pngSize); }
juce::Image masterSoloOnImage() { return cached (MixerImages::masterSoloOn_png, MixerImages::masterSoloOn_pngSize); }
juce::Image masterSoloOffImage() { return cached (MixerImages::masterSoloOff_png, MixerImages::masterSoloOff_pngSize); }
// The link trio loaded by LinkLook.
juce::Image linkOnImage() { return cached (MixerImages::linkOn_png, MixerImages::linkOn_pngSize); }
juce::Image linkOffImage() { return cached (MixerImages::linkOff_png, MixerImages::linkOff_pngSize); }
juce::Image linkDownImage() { return cached (MixerImages::linkDown_png, MixerImages::linkDown_pngSize); }
// The small pill trio loaded by HeadphoneSelectorLook.
juce::Image smallPillOnImage() { return cached (MixerImages::smallPillOn_png, MixerImages::smallPillOn_pngSize); }
juce::Image smallPillOffImage() { return cached (MixerImages::smallPillOff_png, MixerImages::smallPillOff_pngSize); }
juce::Image smallPillDownImage() { return cached (MixerImages::smallPillDown_png, MixerImages::smallPillDown_pngSize); }
// Lit pills: red for BypassLook, green for OutputLook, blue for BluePillLook, all three sharing
// pillOff and pillDown.
juce::Image redPillImage() { return cached (MixerImages::redPill_png, MixerImages::redPill_pngSize); }
juce::Image greenPillImage() { return cached (MixerImages::greenPill_png, MixerImages::greenPill_pngSize); }
juce::Image bluePillImage() { return cached (MixerImages::bluePill_png, MixerImages::bluePill_pngSize); }
juce::Image pillOffImage() { return cached (MixerImages::pillOff_png, MixerImages::pillOff_pngSize); }
juce::Image pillDownImage() { return cached (MixerImages::pillDown_png, MixerImages::pillDown_pngSize); }
// Close images, loaded by MixerLookAndFeel for the window's close button.
juce::Image closeNormalImage() { return cached (MixerImages::closeNormal_png, MixerImages::closeNormal_pngSize); }
juce::Image closeOverImage() { return cached (MixerImages::closeOver_png, MixerImages::closeOver_pngSize); }
juce::Image closeDownImage() { return cached (MixerImages::closeDown_png, MixerImages::closeDown_pngSize); }
juce::Image minimiseNormalImage()
{
    return cached (MixerImages::minimiseNormal_png, MixerImages::minimiseNormal_pngSize);
}
juce::Image minimiseOverImage() { return cached (MixerImages::minimiseOver_png, MixerImages::minimiseOver_pngSize); }
juce::Image minimiseDownImage() { return cached (MixerImages::minimiseDown_png, MixerImages::minimiseDown_pngSize); }
// Load and save have no hover image, only normal and down.
juce::Image loadNormalImage() { return cached (MixerImages::loadNormal_png, MixerImages::loadNormal_pngSize); }
juce::Image loadDownImage() { return cached (MixerImages::loadDown_png, MixerImages::loadDown_pngSize); }
juce::Image saveNormalImage() { return cached (MixerImages::saveNormal_png, MixerImages::saveNormal_pngSize); }
juce::Image saveDownImage() { return cached (MixerImages::saveDown_png, MixerImages::saveDown_pngSize); }
juce::Image panTrackImage() { return cached (MixerImages::panTrack_png, MixerImages::panTrack_pngSize); }
// FaderLook's thumb; outputFaderThumbImage is OutputLook's.
juce::Image faderThumbImage() { return cached (MixerImages::faderThumb_png, MixerImages::faderThumb_pngSize); }
juce::Image outputFaderThumbImage()
{
    return cached (MixerImages::outputFaderThumb_png, MixerImages::outputFaderThumb_pngSize);
}
juce::Image logoPlateImage() { return cached (MixerImages::logoPlate_png, MixerImages::logoPlate_pngSize); }
// Drawn unscaled by AboutBox, which takes its size from it.
juce::Image aboutImage() { return cached (MixerImages::about_png, MixerImages::about_pngSize); }
juce::Image stripBackgroundImage()
{
    return cached (MixerImages::stripBackground_png, MixerImages::stripBackground_pngSize);
}
juce::Image playbackStripImage() { return cached (MixerImages::playbackStrip_png, MixerImages::playbackStrip_pngSize); }
juce::Image outputSectionImage() { return cached (MixerImages::outputSection_png, MixerImages::outputSection_pngSize); }
} // namespace SkinImages
