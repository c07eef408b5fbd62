/*
 * Tests PlaybackSelector, four toggle pills of which one is lit, through two observers: a
 * MessageRecorder on every pill's action broadcasts, and the avclog command log. settle() delivers
 * the command posted at construction and empties both logs, so each test sees only its own
 * effects. Commands go out only when posted messages are delivered. Several changes before one
 * delivery give a single SelectPlaybackSource command, for the last lit pill.
 */
#include "panel/PlaybackSelector.h"

#include "AvcCommandLog.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Commands = std::vector<std::string>;
using Names = std::vector<juce::String>;

using controltest::MessageRecorder;

class PlaybackSelectorTest : public ::testing::Test
{
protected:
    controltest::HostWindow host;
    controltest::Pointer pointer { host };
    std::unique_ptr<PlaybackSelector> selector;
    MessageRecorder recorder;

    void SetUp() override
    {
        avclog::reset();
        ASSERT_TRUE (avclog::connected()) << "the mixer did not reach the driver stand-in";
        selector = std::make_unique<PlaybackSelector>();
        host.addAndMakeVisible (*selector);
        selector->setBounds (439, 299, 100, 150);
        for (int i = 0; i < 4; ++i)
            selector->getButton (i).addActionListener (&recorder);
    }

    void TearDown() override
    {
        // The recorder is declared last, so it is destroyed before selector; it is unregistered
        // here while both still exist.
        for (int i = 0; i < 4; ++i)
            selector->getButton (i).removeActionListener (&recorder);
    }

    // Building the selector posts SelectPlaybackSource(0). Delivering it here and then resetting
    // keeps it out of every test's expectations.
    void settle()
    {
        avclog::deliverPostedMessages();
        recorder.messages.clear();
        avclog::reset();
    }
};
} // namespace

TEST_F (PlaybackSelectorTest, BuildsFourOverlappingPillsWithFirstLit)
{
    const char* names[] = { "1/2", "3/4", "5/6", "Spdif" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (selector->getButton (i).getName(), names[i]);
        EXPECT_EQ (selector->getButton (i).getButtonText(), names[i]);
        // Each pill is 30 high but placed 26 apart, so neighbours overlap by 4 pixels: pill 1
        // spans y 26 to 56, while pill 0 ends at 30.
        EXPECT_EQ (selector->getButton (i).getBounds(), juce::Rectangle<int> (0, 26 * i, 62, 30));
        EXPECT_EQ (selector->getButton (i).getToggleState(), i == 0);
    }
    EXPECT_EQ (selector->getSelected(), 0);
    EXPECT_TRUE (avclog::commands().empty());
    avclog::deliverPostedMessages();
    EXPECT_EQ (avclog::commands(), (Commands { "SelectPlaybackSource(0)" }));
}

TEST_F (PlaybackSelectorTest, ClicksPostNewFirstAndOnlyTheLitChoiceIsSent)
{
    settle();
    pointer.click (selector->getButton (1));
    pointer.click (selector->getButton (2));
    avclog::deliverPostedMessages();
    // Each click broadcasts the newly lit name first, then the one turned off. Both clicks come
    // before one delivery, so only the final choice, 2, is sent.
    EXPECT_EQ (recorder.messages, (Names { "3/4", "1/2", "5/6", "3/4" }));
    EXPECT_EQ (avclog::commands(), (Commands { "SelectPlaybackSource(2)" }));

    // Clicking the pill that is already lit adds no command, and a press alone changes nothing.
    // The only new command follows the release on pill 3.
    pointer.click (selector->getButton (2));
    pointer.press (selector->getButton (3));
    avclog::deliverPostedMessages();
    EXPECT_EQ (selector->getSelected(), 2) << "a press alone selects nothing";
    pointer.release (selector->getButton (3));
    avclog::deliverPostedMessages();
    EXPECT_EQ (avclog::commands(), (Commands { "SelectPlaybackSource(2)", "SelectPlaybackSource(3)" }));
}

TEST_F (PlaybackSelectorTest, SetSelectedAcceptsZeroToThreeOnly)
{
    settle();
    // Indexes outside 0 to 3 are ignored: the selection stays 0, no pill broadcasts and no command
    // is posted.
    for (int index : { 4, 5, -1, 99 })
    {
        selector->setSelected (index);
        avclog::deliverPostedMessages();
        EXPECT_EQ (selector->getSelected(), 0) << index;
    }
    EXPECT_TRUE (recorder.messages.empty());
    EXPECT_TRUE (avclog::commands().empty());

    selector->setSelected (3);
    avclog::deliverPostedMessages();
    EXPECT_EQ (selector->getSelected(), 3);
    EXPECT_EQ (recorder.messages, (Names { "Spdif", "1/2" }));
    EXPECT_EQ (avclog::commands(), (Commands { "SelectPlaybackSource(3)" }));
}

TEST_F (PlaybackSelectorTest, AChoiceMadeBeforeTheLoopRunsIsTheOnlyCommand)
{
    // There is no settle() here, so the choice posted by the constructor and this call are
    // delivered together, and only choice 1 is sent.
    selector->setSelected (1);
    avclog::deliverPostedMessages();
    EXPECT_EQ (avclog::commands(), (Commands { "SelectPlaybackSource(1)" }));
}
