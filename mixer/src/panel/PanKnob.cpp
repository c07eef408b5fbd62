/*
 * Builds a pan knob: the track image painted as background with a horizontal slider over it,
 * 0..255 with double-click to 127, which owners may re-range.
 */
#include "panel/PanKnob.h"

#include "looks/BluePillLook.h"
#include "controls/MixerSlider.h"
#include "looks/SkinImages.h"

PanKnob::PanKnob()
    : look (std::make_unique<BluePillLook>()),
      trackImage (SkinImages::panTrackImage()),
      slider (std::make_unique<MixerSlider> ("Panner"))
{
    slider->setLookAndFeel (look.get());
    addAndMakeVisible (*slider);
    // The slider spans from 3 pixels left of the track to 2 pixels past its right edge.
    slider->setBounds (-3, 0, trackImage.getWidth() + 5, trackImage.getHeight());
    slider->setTextBoxProportion (0.0f);
    slider->setRange (0, 255, 1);
    slider->setDoubleClickValue (127);
}

PanKnob::~PanKnob() { slider->setLookAndFeel (nullptr); }

void PanKnob::paint (juce::Graphics& g) { g.drawImageAt (trackImage, 0, 0, false); }

int PanKnob::getTrackWidth()
{
    trackWidth = trackImage.getWidth();
    return trackWidth;
}

int PanKnob::getTrackHeight()
{
    trackHeight = trackImage.getHeight();
    return trackHeight;
}
