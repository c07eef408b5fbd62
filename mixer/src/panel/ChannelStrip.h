#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class FaderLook;
class LevelSender;
class MixerSlider;
class PanKnob;
class PanSender;

// One mixer channel on screen: a knob, a vertical level fader and the "InfoBox" label below.
// Input strips (pair 0..2, channel 1 or 2) have a pan knob; the playback strip (pair 4,
// channel 0) has a balance knob on 0..510 that lowers channel 1 or 2 of its pair. Changes go
// to the unit 10 ms after the last one, through the strip's level and pan senders. After
// every fader change the strip broadcasts a synchronous change message.
class ChannelStrip : public juce::Component,
                     public juce::ChangeListener,
                     public juce::ChangeBroadcaster,
                     public juce::Timer
{
public:
    ChannelStrip (int pair, int channel);
    ~ChannelStrip() override;

    double getLevel() const;
    void setLevel (double level); // synchronous notification
    double getPan() const;
    void setPan (double pan); // synchronous notification

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    static double taper (double x);

    MixerSlider& getFader() const noexcept { return *fader; }
    PanKnob& getPanKnob() const noexcept { return *panKnob; }
    juce::Label& getInfoBox() const noexcept { return *infoBox; }
    const LevelSender& getLevelSender() const noexcept { return *levelSender; }
    const PanSender& getPanSender() const noexcept { return *panSender; }

    static constexpr int displayMs = 2000;

private:
    void timerCallback() override;
    void updateLevelText();
    void updatePanText();
    void applyKnobChange();
    void startDisplay();
    bool isPlaybackStrip() const noexcept { return channel == 0; }

    std::unique_ptr<PanKnob> panKnob;
    std::unique_ptr<MixerSlider> fader;
    std::unique_ptr<FaderLook> faderLook;
    std::unique_ptr<juce::Label> infoBox;
    int pair;
    int channel;
    bool balanceRight = false;
    std::unique_ptr<LevelSender> levelSender;
    std::unique_ptr<PanSender> panSender;
    double displayDue = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelStrip)
};

// Colours of a strip's value label: light green normally, yellow while it shows a knob value.
namespace StripLabel
{
void setNormalColours (juce::Label& label);
void setPanDisplayColours (juce::Label& label);
juce::String levelText (double level, MixerSlider& fader);    // "-13 db" ... "INF"
juce::String balanceText (double balance, MixerSlider& knob); // 0..510: "40 L", "C", "40 R"
} // namespace StripLabel
