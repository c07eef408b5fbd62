#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class LevelSender;
class MixerSlider;
class OutputLook;
class PanKnob;

// The master output channel (pair 3, channel 0): a vertical level fader, a balance knob on
// 0..510 above it and the "InfoBox" label below. Its setters post their change messages.
class OutputStrip : public juce::Component, public juce::ChangeListener, public juce::Timer
{
public:
    OutputStrip (int pair, int channel);
    ~OutputStrip() override;

    double getLevel() const;
    void setLevel (double level); // posted notification
    double getBalance() const;
    void setBalance (double balance); // posted notification

    // Hands the fader's current level to the level sender, also when it has not changed: the
    // unit may hold another level than the one the window shows.
    void sendLevel();

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    static double taper (double x);

    MixerSlider& getFader() const noexcept { return *fader; }
    PanKnob& getPanKnob() const noexcept { return *panKnob; }
    juce::Label& getInfoBox() const noexcept { return *infoBox; }
    const LevelSender& getLevelSender() const noexcept { return *levelSender; }

    static constexpr int displayMs = 2000;

private:
    void timerCallback() override;
    void updateLevelText();
    void updateBalanceText();

    std::unique_ptr<PanKnob> panKnob;
    std::unique_ptr<MixerSlider> fader;
    std::unique_ptr<OutputLook> outputLook;
    std::unique_ptr<juce::Label> infoBox;
    int pair;
    int channel;
    bool balanceRight = false;
    std::unique_ptr<LevelSender> levelSender;
    double displayDue = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputStrip)
};
