/*
 * Checks that the solo button keeps its own soloed state with a fixed image size, name and look,
 * that solo and unsolo set the state rather than toggle it, and that pressing the toggle flips the
 * state at mouse-down, posting two "Solo" messages for one click while no AV/C command reaches the
 * unit.
 */
#include "panel/SoloButton.h"

#include "AvcCommandLog.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using controltest::MessageRecorder;

class SoloButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test starts from an empty command log, so the final emptiness check sees only this
        // test's commands.
        avclog::reset();
        ASSERT_TRUE (avclog::connected()) << "the mixer did not reach the driver stand-in";
    }
};
} // namespace

TEST_F (SoloButtonTest, HoldsItsStateFlipsAtMouseDownAndSendsNothing)
{
    controltest::HostWindow host;
    controltest::Pointer pointer { host };
    SoloButton s;
    host.addAndMakeVisible (s);
    s.setBounds (2, 212, s.getImageWidth(), s.getImageHeight());
    MessageRecorder recorder;
    s.toggle->addActionListener (&recorder);

    EXPECT_EQ (s.getImageWidth(), 38);
    EXPECT_EQ (s.getImageHeight(), 30);
    EXPECT_EQ (s.toggle->getName(), "Solo");
    EXPECT_EQ (s.toggle->getButtonText(), "Solo");
    EXPECT_NE (dynamic_cast<SoloLook*> (&s.toggle->getLookAndFeel()), nullptr);
    EXPECT_FALSE (s.isSoloed());

    // A second solo must leave the button soloed rather than flip it back.
    s.unsolo();
    s.solo();
    s.solo();
    EXPECT_TRUE (s.isSoloed());
    pointer.press (*s.toggle);
    EXPECT_FALSE (s.isSoloed()) << "flipped at mouse-down";
    pointer.release (*s.toggle);
    // The toggle's action messages are posted, so they reach the recorder only once the message
    // loop delivers them.
    avclog::deliverPostedMessages();

    EXPECT_EQ (recorder.messages, (std::vector<juce::String> { "Solo", "Solo" }));
    EXPECT_TRUE (avclog::commands().empty());
    s.toggle->removeActionListener (&recorder);
}
