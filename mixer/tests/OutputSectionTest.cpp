/*
 * Tests the output section panel: where it places its strip, label and two selectors, the order it
 * stacks them in, and the routing commands its selectors produce. Each test starts from a cleared
 * command log and stops early if the mixer is not connected. Commands reach the log only when
 * posted messages are delivered, so tests deliver them before reading it. The routing helper
 * filters the log down to mix-to-output and phones-source commands, so the strip's volume sends do
 * not disturb the comparisons.
 */
#include "panel/OutputSection.h"

#include "AvcCommandLog.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Commands = std::vector<std::string>;

class OutputSectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clearing the log in every SetUp keeps commands from earlier tests out of each
        // comparison.
        avclog::reset();
        ASSERT_TRUE (avclog::connected()) << "the mixer did not reach the driver stand-in";
    }

    // Commands other than the output strip's own level and balance volumes.
    static Commands routing()
    {
        Commands out;
        // rfind starting at position 0 is a prefix test: it matches only commands that begin with
        // the given name.
        for (const auto& c : avclog::commands())
            if (c.rfind ("SetMixToOutput", 0) == 0 || c.rfind ("SelectPhonesSource", 0) == 0)
                out.push_back (c);
        return out;
    }
};
} // namespace

TEST_F (OutputSectionTest, HoldsItsChildrenWhereThePanelExpectsThem)
{
    OutputSection section;
    EXPECT_EQ (section.getOutputSelector().getName(), "outswitch");
    EXPECT_EQ (section.getOutputSelector().getBounds(), juce::Rectangle<int> (0, 298, 150, 150));
    EXPECT_EQ (section.getPhonesSelector().getBounds(), juce::Rectangle<int> (73, 56, 70, 215));
    EXPECT_EQ (section.getOutLabel().getName(), "OutLabel");
    EXPECT_EQ (section.getOutLabel().getBounds(), juce::Rectangle<int> (2, 264, 60, 15));
    EXPECT_EQ (section.getOutLabel().getJustificationType().getFlags(), 36);
    // The label only displays the choice; neither a single click nor a double click may start
    // editing it.
    EXPECT_FALSE (section.getOutLabel().isEditableOnSingleClick() || section.getOutLabel().isEditableOnDoubleClick());
    EXPECT_NE (section.getOutputStrip(), nullptr);
    EXPECT_EQ (section.getOutputStripComponent().getBounds(), juce::Rectangle<int> (0, 0, 72, 210));

    // Stacking order: strip, label, output selector, headphone selector.
    ASSERT_EQ (section.getNumChildComponents(), 4);
    EXPECT_EQ (section.getChildComponent (0), &section.getOutputStripComponent());
    EXPECT_EQ (section.getChildComponent (1), &section.getOutLabel());
    EXPECT_EQ (section.getChildComponent (2), &section.getOutputSelector());
    EXPECT_EQ (section.getChildComponent (3), &section.getPhonesSelector());
    for (auto* child : section.getChildren())
        EXPECT_TRUE (child->isVisible());
}

TEST_F (OutputSectionTest, StartsInBypassAndTheLabelFollowsTheSelector)
{
    controltest::HostWindow host;
    controltest::Pointer pointer { host };
    OutputSection section;
    host.addAndMakeVisible (section);
    section.setBounds (511, 0, 120, 440);

    EXPECT_EQ (section.getOutLabel().getText(), "MainOut");
    // Selection 5 is the bypass state, and the phones start at 0.
    EXPECT_EQ (section.getOutputSelection(), 5);
    EXPECT_EQ (section.getPhonesSelection(), 0);
    avclog::deliverPostedMessages();
    // Construction posts its first commands rather than sending them, and the label changes to Mix
    // Off only once those messages are delivered.
    EXPECT_EQ (routing(), (Commands { "SetMixToOutput(0,0)", "SelectPhonesSource(0)" }));
    EXPECT_EQ (section.getOutLabel().getText(), "Mix Off");

    avclog::reset();
    // Button 2 is the 5/6 pill: the mix is switched off output 0 and then on at output 3, and the
    // label follows.
    pointer.click (section.getOutputSelector().getButton (2));
    avclog::deliverPostedMessages();
    EXPECT_EQ (routing(), (Commands { "SetMixToOutput(0,0)", "SetMixToOutput(3,1)" }));
    EXPECT_EQ (section.getOutLabel().getText(), "Out 5/6");

    // Two choices before delivery: only the lit "Bypass" is handled, switching the mix off the
    // output that still carries it; the label ends at the last choice.
    avclog::reset();
    pointer.click (section.getOutputSelector().getButton (3));
    pointer.click (section.getOutputSelector().getBypassButton());
    avclog::deliverPostedMessages();
    // Output 3 still carries the mix from the previous click, so the one command sent turns it off
    // there.
    EXPECT_EQ (routing(), (Commands { "SetMixToOutput(3,0)" }));
    EXPECT_EQ (section.getOutLabel().getText(), "Mix Off");
}

TEST_F (OutputSectionTest, ForwardsTheSelectionsTheStateFileUses)
{
    OutputSection section;
    // The index does not match the number sent: output selection 1 goes out as output 2, and
    // phones selection 5 as source 4.
    section.setOutputSelection (1);
    section.setPhonesSelection (5);
    EXPECT_EQ (section.getOutputSelection(), 1);
    EXPECT_EQ (section.getPhonesSelection(), 5);
    avclog::deliverPostedMessages();
    EXPECT_EQ (routing(), (Commands { "SetMixToOutput(0,0)", "SetMixToOutput(2,1)", "SelectPhonesSource(4)" }));
    EXPECT_EQ (section.getOutLabel().getText(), "Out 3/4");

    avclog::reset();
    // Out-of-range values, 7 for the output and -1 for the phones, are ignored: both selections
    // keep their earlier values and no routing command is sent.
    section.setOutputSelection (7);
    section.setPhonesSelection (-1);
    avclog::deliverPostedMessages();
    EXPECT_EQ (section.getOutputSelection(), 1);
    EXPECT_EQ (section.getPhonesSelection(), 5);
    EXPECT_TRUE (routing().empty());
}
