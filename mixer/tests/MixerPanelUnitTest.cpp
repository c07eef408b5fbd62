// A unit plugged in after the transport's unit has left gets the panel's whole state: the same
// unit state as a start with that state leaves, solo, mutes, balances and selectors included.
#include "MixerPanelTestSupport.h"
#include "StripTestSupport.h"

#include <KstDeviceGen1.h>

#include <ostream>

using paneltest::PanelFixture;

namespace
{
using Entries = std::vector<std::pair<std::string, std::string>>;

// One parameter set: the entries are written into the state file before the panel is built.
struct StateCase
{
    // This name becomes the test name suffix through the instantiation's lambda.
    const char* name;
    Entries entries;
    // Lets gtest print the case by its name instead of as raw bytes.
    friend void PrintTo (const StateCase& c, std::ostream* os) { *os << c.name; }
};

class MixerPanelUnit : public PanelFixture, public ::testing::WithParamInterface<StateCase>
{
protected:
    // All units in these tests are plugged into and unplugged from this one engine.
    static kst::driver::Engine& engine() { return striptest::SimulatedUnit::get().engine(); }

    // Only the feature and selector maps are compared, so two states match when every block's
    // volumes, balances and selected plugs are equal.
    static bool sameMixer (const kst::driver::MixerState& a, const kst::driver::MixerState& b)
    {
        return a.feature == b.feature && a.selector == b.selector;
    }

    // Renders the state as one line per feature channel and one per selector block. It is used
    // only in failure messages.
    static std::string show (const kst::driver::MixerState& m)
    {
        std::string out;
        for (const auto& [block, channels] : m.feature)
            for (const auto& [channel, values] : channels)
                out += "feature " + std::to_string (block) + "/" + std::to_string (channel) + " volume "
                       + std::to_string (values.volume) + " balance " + std::to_string (values.balance) + "\n";
        for (const auto& [block, plug] : m.selector)
            out += "selector " + std::to_string (block) + " plug " + std::to_string (plug) + "\n";
        return out;
    }
};

TEST_P (MixerPanelUnit, AReplacementUnitGetsWhatAStartWithTheStateLeaves)
{
    writeEntries (stateFile, GetParam().entries);
    // A fresh unit, and the panel's own device start-up opens the transport on it, as the
    // program's does.
    g_KstCtrl.Close();
    for (const auto& unit : engine().units())
        ASSERT_TRUE (engine().unplug (unit.id));
    ASSERT_NE (engine().plug ("Kestrun", "KS24069998"), 0u);
    build();
    ASSERT_TRUE (g_KstCtrl.IsOpen());
    ASSERT_EQ (engine().units().size(), 1u);
    // A copy of the unit's mixer once build has settled, used as the reference for the
    // replacement.
    const auto atStart = engine().units()[0].mixer;

    ASSERT_TRUE (engine().unplug (engine().units()[0].id));
    // A different name and serial, so the panel sees a new unit rather than the one it left.
    ASSERT_NE (engine().plug ("Replacement", "KS24069999"), 0u);
    // The unit list is read afresh on each call, so polling sees the replacement as the panel
    // updates it.
    const auto replacementHolds = [&]
    {
        const auto units = engine().units();
        return units.size() == 1 && sameMixer (units[0].mixer, atStart);
    };
    EXPECT_TRUE (controltest::pumpUntil (replacementHolds, 10000))
        << "at start:\n" << show (atStart) << "replacement:\n" << show (engine().units()[0].mixer);
    // After a match, the remaining timers are run out and the state is checked again, so a late
    // deferred sender cannot change it unnoticed.
    settle();
    EXPECT_TRUE (replacementHolds()) << show (engine().units()[0].mixer);
}

// The empty-entry case writes a state file with no entries, so the panel starts from its defaults.
INSTANTIATE_TEST_SUITE_P (
    States, MixerPanelUnit,
    ::testing::Values (
        StateCase { "SoloWithBalancesRightAndSpdifOut",
                    { { "Fader L0", "200" }, { "Fader R0", "150" }, { "Panner L0", "40" }, { "Panner R0", "230" },
                      { "Fader L1", "180" }, { "Panner R1", "128" }, { "Mute0", "1" }, { "Solo3", "1" },
                      { "PBslider", "120" }, { "PBPan", "400" }, { "PBswitch", "2" }, { "OutSwitch", "3" },
                      { "HPswitch", "5" }, { "OutSlider", "180" }, { "OutPanner", "300" } } },
        StateCase { "OwnMutesWithBalancesLeftAndBypass",
                    { { "Fader L2", "90" }, { "Fader R2", "250" }, { "Panner L2", "0" }, { "Panner R2", "255" },
                      { "Link2", "1" }, { "Mute1", "1" }, { "Mute4", "1" }, { "Mute6", "1" }, { "PBslider", "240" },
                      { "PBPan", "30" }, { "PBswitch", "1" }, { "OutSwitch", "5" }, { "HPswitch", "3" },
                      { "OutSlider", "255" }, { "OutPanner", "100" } } },
        StateCase { "TheDefaults", {} }),
    [] (const ::testing::TestParamInfo<StateCase>& info) { return std::string (info.param.name); });
} // namespace
