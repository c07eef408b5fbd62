// Solo, master solo and master mute, acting through the track mutes: what the toggles show and
// which mute commands reach the unit.
#include "MixerPanelTestSupport.h"

using paneltest::lastMutes;
using paneltest::PanelFixture;

namespace
{
class MixerPanelSolo : public PanelFixture
{
protected:
    void SetUp() override
    {
        build();
        clearLog();
    }

    // Mutes the given tracks by clicks, then empties the log.
    void muteTracks (std::initializer_list<int> tracks)
    {
        for (int t : tracks)
            click (muteToggle (t));
        settle();
        clearLog();
    }

    // The mutes the unit was sent since the last clear, as 0/1/- per track (- for none).
    static std::string unitMutes()
    {
        const auto sent = lastMutes (avclog::commands());
        std::string s;
        for (int t = 0; t < 7; ++t)
            s += sent.count (t) ? (sent.at (t) ? '1' : '0') : '-';
        return s;
    }
};
} // namespace

TEST_F (MixerPanelSolo, FirstSoloMutesTheOthersAndEndingItRestores)
{
    click (soloToggle (2));
    settle();
    EXPECT_EQ (solos(), "0010000");
    EXPECT_EQ (mutes(), "1101111");
    EXPECT_EQ (unitMutes(), "11-1111") << paneltest::joined (avclog::commands());
    EXPECT_TRUE (masterSoloLit());
    EXPECT_TRUE (masterMuteLit());
    EXPECT_TRUE (panel->isSoloActive());

    clearLog();
    click (soloToggle (2));
    settle();
    EXPECT_EQ (solos(), "0000000");
    EXPECT_EQ (mutes(), "0000000");
    // Track 2's mute goes on and off again inside the one callback (no solo left, then the own
    // mutes return); both of its messages send the state at delivery: off.
    EXPECT_EQ (unitMutes(), "0000000") << paneltest::joined (avclog::commands());
    EXPECT_FALSE (masterSoloLit());
    EXPECT_FALSE (masterMuteLit());
}

TEST_F (MixerPanelSolo, MuteHeldBackWhileSoloedAndRestoredByMasterSolo)
{
    muteTracks ({ 0, 1 });
    EXPECT_TRUE (masterMuteLit());

    click (soloToggle (4));
    settle();
    EXPECT_EQ (mutes(), "1111011");
    EXPECT_EQ (unitMutes(), "--11-11");
    for (int t = 0; t < 7; ++t)
        EXPECT_EQ (panel->getSavedMute (t), t < 2) << "own mutes kept during solo, track " << t;

    // A second solo, then the lit master solo ends solo mode.
    click (soloToggle (5));
    settle();
    EXPECT_EQ (mutes(), "1111001");

    clearLog();
    click (panel->getMasterSoloButton());
    settle();
    EXPECT_EQ (solos(), "0000000");
    EXPECT_EQ (mutes(), "1100000");
    EXPECT_EQ (unitMutes(), "--00--0") << paneltest::joined (avclog::commands());
    EXPECT_FALSE (masterSoloLit());
    EXPECT_TRUE (masterMuteLit()) << "tracks 0 and 1 are still muted";
}

TEST_F (MixerPanelSolo, AllSoloedMeansNothingMuted)
{
    for (int t = 0; t < 7; ++t)
    {
        click (soloToggle (t));
        settle();
    }
    EXPECT_EQ (solos(), "1111111");
    EXPECT_EQ (mutes(), "0000000");
    EXPECT_TRUE (masterSoloLit());
    EXPECT_FALSE (masterMuteLit());
    // The first solo muted six tracks; each later one unmuted its own: every track ends unmuted.
    EXPECT_EQ (unitMutes(), "-000000");
}

TEST_F (MixerPanelSolo, MuteTogglesActAsInvertedSolosDuringSolo)
{
    click (soloToggle (4));
    settle();

    // Unmuting track 5 solos it.
    click (muteToggle (5));
    settle();
    EXPECT_EQ (solos(), "0000110");
    EXPECT_EQ (mutes(), "1111001");
    EXPECT_TRUE (panel->isSoloActive());

    // Muting both soloed tracks ends solo: the mutes from before it (none) come back.
    click (muteToggle (5));
    settle();
    EXPECT_EQ (solos(), "0000100");
    clearLog();
    click (muteToggle (4));
    settle();
    EXPECT_EQ (solos(), "0000000");
    EXPECT_EQ (mutes(), "0000000");
    EXPECT_FALSE (panel->isSoloActive());
    EXPECT_FALSE (masterSoloLit());
    EXPECT_FALSE (masterMuteLit());
    const auto sent = lastMutes (avclog::commands());
    for (const auto& [track, muted] : sent)
        EXPECT_FALSE (muted) << "track " << track << " left muted at the unit";
}

TEST_F (MixerPanelSolo, EndingSoloByMutingTheLastSoloedTrackBringsBackOwnMutes)
{
    muteTracks ({ 1 });
    click (soloToggle (4));
    settle();
    click (muteToggle (4));
    settle();
    EXPECT_EQ (solos(), "0000000");
    EXPECT_EQ (mutes(), "0100000");
    EXPECT_TRUE (masterMuteLit());
    EXPECT_FALSE (masterSoloLit());
}

TEST_F (MixerPanelSolo, MasterSoloCannotBeSwitchedOnByHand)
{
    click (panel->getMasterSoloButton());
    settle();
    EXPECT_FALSE (masterSoloLit());
    EXPECT_EQ (solos(), "0000000");
    EXPECT_EQ (mutes(), "0000000");
    EXPECT_TRUE (avclog::commands().empty()) << paneltest::joined (avclog::commands());
}

TEST_F (MixerPanelSolo, MasterMuteActsOnlyWhileHeld)
{
    muteTracks ({ 1, 3, 6 });
    ASSERT_TRUE (masterMuteLit());
    auto& master = panel->getMasterMuteButton();
    const auto centre = master.getLocalBounds().getCentre();

    // Pressed and released before its message is handled: nothing is unmuted and it lights again.
    click (master);
    EXPECT_FALSE (masterMuteLit()) << "the press flips it";
    settle();
    EXPECT_EQ (mutes(), "0101001");
    EXPECT_TRUE (masterMuteLit());
    EXPECT_TRUE (avclog::commands().empty()) << paneltest::joined (avclog::commands());

    // Held while its message is handled: all seven unmuted, then it goes dark.
    mouse.press (master, centre);
    settle();
    EXPECT_TRUE (master.isDown());
    mouse.release (master, centre);
    mouse.separate();
    settle();
    EXPECT_EQ (mutes(), "0000000");
    EXPECT_FALSE (masterMuteLit());
    EXPECT_EQ (unitMutes(), "-0-0--0") << paneltest::joined (avclog::commands());
}

TEST_F (MixerPanelSolo, MasterMuteDoesNothingWhenDarkOrDuringSolo)
{
    auto& master = panel->getMasterMuteButton();
    const auto centre = master.getLocalBounds().getCentre();

    // Dark: a held press lights it, the handled message puts it out again.
    mouse.press (master, centre);
    settle();
    mouse.release (master, centre);
    mouse.separate();
    settle();
    EXPECT_FALSE (masterMuteLit());
    EXPECT_TRUE (avclog::commands().empty()) << paneltest::joined (avclog::commands());

    // During solo the mutes belong to the solo logic: a held press unmutes nothing.
    click (soloToggle (2));
    settle();
    clearLog();
    mouse.press (master, centre);
    settle();
    mouse.release (master, centre);
    mouse.separate();
    settle();
    EXPECT_EQ (mutes(), "1101111");
    EXPECT_TRUE (masterMuteLit());
    EXPECT_TRUE (avclog::commands().empty()) << paneltest::joined (avclog::commands());
}

TEST_F (MixerPanelSolo, MutingOneTrackLightsMasterMuteWithoutUnmuting)
{
    click (muteToggle (3));
    settle();
    EXPECT_EQ (mutes(), "0001000");
    EXPECT_TRUE (masterMuteLit());
    EXPECT_EQ (unitMutes(), "---1---");
    EXPECT_EQ (panel->getSavedMute (3), true);
}

TEST_F (MixerPanelSolo, LevelsMovedWhileSoloMutedAreHeldBackAndSentWhenSoloEnds)
{
    click (soloToggle (2));
    settle();
    clearLog();

    // Track 0 (pair 0, channel 1) is muted by the solo: its new level stays at the panel.
    panel->getStereoPair (0).setLeftLevel (100);
    settle();
    EXPECT_TRUE (avclog::commands().empty()) << paneltest::joined (avclog::commands());

    // Solo ends: the unmute carries the level set meanwhile (100: 0xB2), not the old one.
    click (soloToggle (2));
    settle();
    const auto sent = avclog::commands();
    EXPECT_NE (std::find (sent.begin(), sent.end(), "SetVolume(0,1,B2)"), sent.end()) << paneltest::joined (sent);
    EXPECT_EQ (std::count_if (sent.begin(), sent.end(),
                              [] (const std::string& c) {
                                  return c.rfind ("SetVolume(0,1,", 0) == 0 || c == "SetMute(0,0)"
                                         || c == "SetMute(0,1)";
                              }),
               1)
        << paneltest::joined (sent);
}
