/*
 * Tests MuteButton: the size taken from its image, its "Mute" toggle child with the mute look, and
 * how changes turn into commands. Each real change of state posts a message through the toggle's
 * action broadcaster, and nothing is sent at the change itself. When the message is delivered, the
 * button sends the mute state as it is at delivery, so several changes before delivery send the
 * final state repeatedly. The test checks commands both as text and as raw frames from avclog.
 */
#include "panel/MuteButton.h"

#include "AvcCommandLog.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using controltest::MessageRecorder;

using Commands = std::vector<std::string>;

class MuteButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ASSERT in SetUp keeps the test body from running when the connection check fails.
        avclog::reset();
        ASSERT_TRUE (avclog::connected()) << "the mixer did not reach the driver stand-in";
    }
};
} // namespace

TEST_F (MuteButtonTest, IsAMouseDownToggleNamedMuteSizedByItsImage)
{
    MuteButton b;
    EXPECT_EQ (b.getImageWidth(), 38);
    EXPECT_EQ (b.getImageHeight(), 30);
    EXPECT_EQ (b.toggle->getName(), "Mute");
    EXPECT_EQ (b.toggle->getButtonText(), "Mute");
    EXPECT_EQ (b.toggle->getBounds(), juce::Rectangle<int> (0, 0, 38, 30));
    EXPECT_EQ (b.toggle->getParentComponent(), &b);
    EXPECT_TRUE (b.toggle->isVisible());
    EXPECT_NE (dynamic_cast<MuteLook*> (&b.toggle->getLookAndFeel()), nullptr);
    EXPECT_FALSE (b.isMuted());
    EXPECT_EQ (b.getTrack(), 0);

    avclog::deliverPostedMessages();
    EXPECT_TRUE (avclog::commands().empty()) << "construction sends nothing";
}

TEST_F (MuteButtonTest, OnlyRealChangesPostAndEachDeliverySendsTheStateAtThatMoment)
{
    MuteButton b;
    b.setTrack (5);
    MessageRecorder recorder;
    b.toggle->addActionListener (&recorder);

    // A call that does not change the state posts nothing and sends nothing.
    b.unmute(); // already off
    avclog::deliverPostedMessages();
    EXPECT_TRUE (recorder.messages.empty());
    EXPECT_TRUE (avclog::commands().empty());

    b.mute();
    EXPECT_TRUE (b.isMuted());
    EXPECT_TRUE (avclog::commands().empty()) << "nothing is sent during the change itself";
    b.mute(); // already on
    avclog::deliverPostedMessages();
    // Two mute calls give only one message, since the second changed nothing.
    EXPECT_EQ (recorder.messages, std::vector<juce::String> { "Mute" });
    EXPECT_EQ (avclog::commands(), (Commands { "SetMute(5,1)" }));

    // Two changes before delivery: two messages, each sending the state at delivery.
    b.unmute();
    b.mute();
    b.unmute();
    avclog::deliverPostedMessages();
    // The log keeps the earlier SetMute(5,1); the three changes each posted a message, and each
    // delivery read the final off state, so all three send 0.
    EXPECT_EQ (avclog::commands(), (Commands { "SetMute(5,1)", "SetMute(5,0)", "SetMute(5,0)", "SetMute(5,0)" }));
    // Removed before the recorder, declared after b, is destroyed, so the broadcaster holds no
    // dangling listener.
    b.toggle->removeActionListener (&recorder);
}

TEST_F (MuteButtonTest, AClickFlipsAtMouseDownAndSendsWhenTheMessageIsHandled)
{
    controltest::HostWindow host;
    controltest::Pointer pointer { host };
    MuteButton b;
    host.addAndMakeVisible (b);
    // Sized from the image so that the pointer's press lands on the toggle inside the host window.
    b.setBounds (248, 212, b.getImageWidth(), b.getImageHeight());
    b.setTrack (3);

    pointer.press (*b.toggle);
    EXPECT_TRUE (b.isMuted()) << "flipped at mouse-down";
    EXPECT_TRUE (avclog::commands().empty());
    pointer.release (*b.toggle);
    EXPECT_TRUE (b.isMuted()) << "mouse-up does nothing further";
    EXPECT_TRUE (avclog::commands().empty()) << "sent only when the posted message is handled";
    avclog::deliverPostedMessages();
    EXPECT_EQ (avclog::commands(), (Commands { "SetMute(3,1)" }));
    EXPECT_EQ (avclog::frames(), "00 08 B8 81 06 10 02 02 02 02 80 00\n");

    // A full click flips the state back, and that too is sent only on delivery.
    pointer.click (*b.toggle);
    avclog::deliverPostedMessages();
    EXPECT_FALSE (b.isMuted());
    EXPECT_EQ (avclog::commands(), (Commands { "SetMute(3,1)", "SetMute(3,0)" }));
}

TEST_F (MuteButtonTest, BeforeSetTrackItCommandsTrackZero)
{
    MuteButton b;
    b.mute();
    avclog::deliverPostedMessages();
    // Without setTrack the track stays 0, and commands carry that index.
    EXPECT_EQ (avclog::commands(), (Commands { "SetMute(0,1)" }));
}
