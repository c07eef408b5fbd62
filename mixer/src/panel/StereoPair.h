#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ActionToggleButton;
class ChannelStrip;
class LinkLook;

// The two input strips of one input pair with the "Link" toggle between them. While linked,
// the other fader takes the moved fader's level 10 ms after its last change; switching the
// link on with a click pans left fully left and right fully right.
class StereoPair : public juce::Component, public juce::ChangeListener, public juce::ActionListener, public juce::Timer
{
public:
    StereoPair (int stripWidth, int pair);
    ~StereoPair() override;

    double getLeftLevel() const;
    double getRightLevel() const;
    double getLeftPan() const;
    double getRightPan() const;
    void setLeftLevel (double level);
    void setRightLevel (double level);
    void setLeftPan (double pan);
    void setRightPan (double pan);

    bool isLinked() const;
    void setLinked (bool shouldBeLinked);

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void actionListenerCallback (const juce::String& message) override;

    ChannelStrip& getLeftStrip() const noexcept { return *leftStrip; }
    ChannelStrip& getRightStrip() const noexcept { return *rightStrip; }
    juce::ToggleButton& getLinkButton() const noexcept;

    static constexpr int followMs = 10;

private:
    void timerCallback() override;
    void restartFollower();
    bool pointerIsOverLinkButton() const;

    std::unique_ptr<ChannelStrip> leftStrip;
    std::unique_ptr<ChannelStrip> rightStrip;
    std::unique_ptr<ActionToggleButton> linkButton;
    std::unique_ptr<LinkLook> linkLook;
    bool leftMovedLast = false;
    bool followerStarted = false; // by the first linked fader change
    double followDue = 0.0;
    // The levels as the strips last announced them. A drag changes a fader before its posted
    // change message arrives; the follower copies only announced levels, so a tick that falls
    // in between does not copy the first step of a drag at once.
    double heardLeftLevel = 0.0;
    double heardRightLevel = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoPair)
};
