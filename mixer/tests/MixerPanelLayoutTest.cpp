// The panel's children: bounds, names, stacking order, label setup; the about box.
#include "MixerPanelTestSupport.h"

using paneltest::PanelFixture;

namespace
{
using R = juce::Rectangle<int>;

// Fixture for the layout tests; SetUp calls build() so each test body starts from its own freshly
// built panel.
class MixerPanelLayout : public PanelFixture
{
protected:
    void SetUp() override { build(); }
};
} // namespace

TEST_F (MixerPanelLayout, EveryChildAtItsBounds)
{
    // One expected placement per child: what is printed on failure, the child itself, and the
    // rectangle it must occupy.
    struct Row
    {
        const char* what;
        juce::Component* child;
        R bounds;
    };
    std::vector<Row> rows;
    // Every column steps 72 px per track. For track 1 that gives label 7+72=79, mute 32+72=104 and
    // solo 2+72=74. Solo (x 2..40) and mute (x 32..70) share the row at y 212 and overlap by 8 px.
    const int labelX[] = { 7, 79, 151, 223, 295, 367, 439 };
    const int muteX[] = { 32, 104, 176, 248, 320, 392, 464 };
    const int soloX[] = { 2, 74, 146, 218, 290, 362, 434 };
    // The three pairs, each 144 wide, tile x 0..432, so pair 2 starts at 288 and ends exactly
    // where the playback strip begins.
    for (int p = 0; p < 3; ++p)
        rows.push_back ({ "pair", &panel->getStereoPair (p), R (144 * p, 0, 144, 260) });
    for (int t = 0; t < 7; ++t)
    {
        rows.push_back ({ "label", &panel->getTrackLabel (t), R (labelX[t], 264, 61, 15) });
        rows.push_back ({ "mute", &panel->getMuteButton (t), R (muteX[t], 212, 38, 30) });
        rows.push_back ({ "solo", &panel->getSoloButton (t), R (soloX[t], 212, 38, 30) });
    }
    rows.push_back ({ "playback strip", &panel->getPlaybackStrip(), R (432, 0, 72, 210) });
    rows.push_back ({ "playback selector", &panel->getPlaybackSelector(), R (439, 299, 100, 150) });
    rows.push_back ({ "output section", &panel->getOutputSection(), R (511, 0, 120, 440) });
    rows.push_back ({ "master solo", &panel->getMasterSoloButton(), R (509, 212, 38, 30) });
    rows.push_back ({ "master mute", &panel->getMasterMuteButton(), R (538, 212, 38, 30) });
    rows.push_back ({ "about", &panel->getAboutButton(), R (3, 286, 432, 129) });
    rows.push_back ({ "load", &panel->getLoadButton(), R (583, 383, 49, 22) });
    rows.push_back ({ "save", &panel->getSaveButton(), R (583, 350, 49, 22) });

    // Each row is checked for parent, bounds and visibility. A bounds mismatch also prints the
    // actual rectangle, so the failure shows where the child landed.
    for (const auto& row : rows)
    {
        EXPECT_EQ (row.child->getParentComponent(), panel.get()) << row.what;
        EXPECT_EQ (row.child->getBounds(), row.bounds) << row.what << " " << row.child->getBounds().toString();
        EXPECT_TRUE (row.child->isVisible()) << row.what;
    }

    // Bottom to top: pairs; per track mute, solo, label; playback strip and selector, output
    // section, master solo and mute, about, load, save. The about box is not yet a child.
    std::vector<juce::Component*> order;
    // JUCE keeps children in z-order, so index 0 is the bottom child and the last index is drawn
    // on top. The order built here must match the panel's add order exactly.
    for (int p = 0; p < 3; ++p)
        order.push_back (&panel->getStereoPair (p));
    for (int t = 0; t < 7; ++t)
    {
        order.push_back (&panel->getMuteButton (t));
        order.push_back (&panel->getSoloButton (t));
        order.push_back (&panel->getTrackLabel (t));
    }
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &panel->getPlaybackStrip(), &panel->getPlaybackSelector(), &panel->getOutputSection(),
             &panel->getMasterSoloButton(), &panel->getMasterMuteButton(), &panel->getAboutButton(),
             &panel->getLoadButton(), &panel->getSaveButton() })
        order.push_back (c);

    // This asserts the panel has exactly 32 children (3 pairs + 7×3 track controls + 8 others).
    // The about box is therefore not among them yet, and a mismatch stops the test before the
    // index loop.
    ASSERT_EQ (panel->getNumChildComponents(), (int) order.size());
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ (panel->getChildComponent ((int) i), order[i]) << "stacking position " << i;
}

TEST_F (MixerPanelLayout, NamesLabelsAndButtons)
{
    // These default names only appear because no state file exists for this panel.
    const char* names[] = { "Mic 1", "Mic 2", "Line 3", "Line 4", "Spdif L", "Spdif R", "Software" };
    for (int t = 0; t < 7; ++t)
    {
        auto& label = panel->getTrackLabel (t);
        EXPECT_EQ (label.getName(), "TRKLabel");
        EXPECT_EQ (label.getText(), names[t]) << "no state file: default names";
        // The values are JUCE Justification flags. 33 is verticallyCentred|left and 36 is
        // verticallyCentred|horizontallyCentred, so only track 6's label is centred horizontally.
        EXPECT_EQ (label.getJustificationType().getFlags(), t == 6 ? 36 : 33) << t;
        EXPECT_FALSE (label.isEditable());
        EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colours::white);
        // Only alpha is checked, so the background and outline may have any RGB as long as they
        // are fully transparent.
        EXPECT_EQ (label.findColour (juce::Label::backgroundColourId).getAlpha(), 0);
        EXPECT_EQ (label.findColour (juce::Label::outlineColourId).getAlpha(), 0);
        EXPECT_EQ (label.findColour (juce::Label::backgroundWhenEditingColourId), juce::Colours::black);
        EXPECT_EQ (label.findColour (juce::TextEditor::highlightColourId), juce::Colours::blue);
        // The mute button's index must equal the track it sits under.
        EXPECT_EQ (panel->getMuteButton (t).getTrack(), t);
        EXPECT_EQ (muteToggle (t).getName(), "Mute");
        EXPECT_EQ (soloToggle (t).getName(), "Solo");
    }

    EXPECT_EQ (panel->getOutputSection().getName(), "outswitch");
    EXPECT_EQ (panel->getMasterSoloButton().getName(), "MasterSolo");
    EXPECT_EQ (panel->getMasterMuteButton().getName(), "MasterMute");
    // Both master buttons fire on mouse-down, so a press alone flips them before any release.
    EXPECT_TRUE (panel->getMasterSoloButton().getTriggeredOnMouseDown());
    EXPECT_TRUE (panel->getMasterMuteButton().getTriggeredOnMouseDown());
    EXPECT_EQ (panel->getAboutButton().getName(), "AboutButton");
    EXPECT_EQ (panel->getLoadButton().getName(), "LoadB");
    EXPECT_EQ (panel->getSaveButton().getName(), "SaveB");
    // The down image is 49 px wide, the same width as the load button's bounds.
    EXPECT_EQ (panel->getLoadButton().getDownImage().getWidth(), 49);
    EXPECT_EQ (panel->getPlaybackStrip().getPan(), 255.0) << "playback balance centred";
    EXPECT_FALSE (masterSoloLit());
    EXPECT_FALSE (masterMuteLit());
}

TEST_F (MixerPanelLayout, AboutBoxOpensFromTheLogoPlateOnTopAndClosesWhenClicked)
{
    auto& box = panel->getAboutBox();
    // The box has no parent before the first press, which matches the child count checked above.
    EXPECT_EQ (box.getParentComponent(), nullptr);

    // The second round checks the box can be opened again after closing, even after toBack() moved
    // it below its siblings.
    for (int round = 0; round < 2; ++round)
    {
        click (panel->getAboutButton());
        settle();
        ASSERT_EQ (box.getParentComponent(), panel.get()) << round;
        EXPECT_TRUE (box.isVisible());
        // The last child index means topmost, so the box is drawn over every control.
        EXPECT_EQ (panel->getIndexOfChildComponent (&box), panel->getNumChildComponents() - 1) << "on top";
        EXPECT_EQ (box.getBounds(), R (160, 61, 321, 224));

        // Another press on the logo plate (outside the box) while it is shown changes nothing.
        mouse.click (panel->getAboutButton(), { 20, 20 });
        mouse.separate();
        settle();
        EXPECT_TRUE (box.isVisible());

        // A click inside the box hides it, unlike the earlier press on the plate outside it.
        click (box);
        settle();
        EXPECT_FALSE (box.isVisible());
        // A second showing brings it up again over whatever was added meanwhile.
        panel->getAboutBox().toBack();
    }
}
