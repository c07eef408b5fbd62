// The painted backgrounds behind the mixer panel: six channel strips, the playback strip and
// the output section, side by side from the left edge. The main window's content.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class BackgroundComponent : public juce::Component
{
public:
    BackgroundComponent();
    ~BackgroundComponent() override;

    // The width of one channel-strip image (72): the horizontal pitch of the panel's tracks.
    int getStripWidth() const;

    void paint (juce::Graphics& g) override;

    juce::Image stripImage;
    juce::Image playbackImage;
    juce::Image outputImage;
};
