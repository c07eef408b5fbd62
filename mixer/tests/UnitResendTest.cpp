// After AV/C requests that did not go through, the panel's whole state goes to the unit again,
// with pauses growing from 250 ms to 5 s, until one resend goes through; a command the unit
// rejected and a closed transport are not retried. A start and a resend send the output level
// whatever its value.
#include "MixerPanelTestSupport.h"
#include "StripTestSupport.h"
#include "avc/UnitResender.h"

#include <KstDeviceGen1.h>

using paneltest::PanelFixture;

namespace
{
class UnitResend : public PanelFixture
{
protected:
    static kst::driver::Engine& engine() { return striptest::SimulatedUnit::get().engine(); }

    ~UnitResend() override
    {
        engine().clearFailures();
        engine().setRejectAvc (false);
        if (! g_KstCtrl.IsOpen())
            (void) CAvcMixer::OpenTransport();
    }

    // A fresh unit with the transport open on it; the panel's own start-up then finds it open.
    void freshUnit()
    {
        engine().clearLog();
        g_KstCtrl.Close();
        for (const auto& unit : engine().units())
            ASSERT_TRUE (engine().unplug (unit.id));
        ASSERT_NE (engine().plug ("Kestrun", "KS24069998"), 0u);
        ASSERT_TRUE (CAvcMixer::OpenTransport());
    }

    // The panel built with its own device start-up on a fresh unit, as the program's is.
    void buildOnFreshUnit()
    {
        freshUnit();
        g_KstCtrl.Close();
        build();
        ASSERT_TRUE (g_KstCtrl.IsOpen());
    }

    static int volume (int block, int channel)
    {
        const auto units = engine().units();
        if (units.size() != 1)
            return 99999;
        const auto& feature = units[0].mixer.feature;
        const auto b = feature.find ((uint8_t) block);
        if (b == feature.end() || b->second.count ((uint8_t) channel) == 0)
            return 0;
        return b->second.at ((uint8_t) channel).volume;
    }

    // The unit's volume for a level 0..255: whole decibels (level >> 1) - 128.
    static int levelValue (int level) { return ((level >> 1) - 128) * 256; }

    size_t avcRequests() const
    {
        size_t n = 0;
        for (const auto& r : engine().requestLog())
            n += r.code == IOCTL_KST_AVC_COMMAND;
        return n;
    }
};
} // namespace

// Requests failing during fader and mute changes (the driver's error, the unit not connected):
// once requests go through again the unit gets the window's levels and mutes, within 6 s.
TEST_F (UnitResend, FailedRequestsAreMadeGoodByAWholeResendOnceRequestsGoThrough)
{
    for (const uint32_t error : { (uint32_t) ERROR_GEN_FAILURE, (uint32_t) ERROR_DEVICE_NOT_CONNECTED })
    {
        SCOPED_TRACE (error);
        buildOnFreshUnit();
        auto& pair = panel->getStereoPair (0);
        pair.setRightLevel (200);
        settle();
        ASSERT_EQ (volume (5, 2), levelValue (200));

        engine().failRequest (IOCTL_KST_AVC_COMMAND, error);
        pair.setRightLevel (150);
        settle();
        pair.setRightLevel (120);
        panel->getMuteButton (4).mute();
        settle();
        EXPECT_EQ (volume (5, 2), levelValue (200)) << "nothing went through";
        EXPECT_TRUE (panel->getUnitResender().isResendDue());

        engine().clearFailures();
        EXPECT_TRUE (controltest::pumpUntil ([&] { return volume (5, 2) == levelValue (120); }, 6000))
            << "the unit holds " << volume (5, 2);
        EXPECT_EQ (volume (7, 1), -32768) << "the mute made meanwhile";
        EXPECT_TRUE (controltest::pumpUntil ([&] { return ! panel->getUnitResender().isResendDue(); }, 6000));

        // Once in step, nothing more is sent.
        const auto n = avcRequests();
        controltest::pumpUntil ([] { return false; }, 400);
        EXPECT_EQ (avcRequests(), n);
        panel.reset();
        settle();
    }
}

// While resends fail the pause doubles from 250 ms up to 5 s; one that goes through ends them
// and the next failure starts again at 250 ms.
TEST_F (UnitResend, ThePauseGrowsWhileResendsFail)
{
    buildOnFreshUnit();
    auto& resender = panel->getUnitResender();
    EXPECT_FALSE (resender.isResendDue());

    engine().failRequest (IOCTL_KST_AVC_COMMAND, ERROR_GEN_FAILURE);
    panel->getStereoPair (1).setLeftLevel (90);
    settle();
    ASSERT_TRUE (resender.isResendDue());
    EXPECT_EQ (resender.getPauseMs(), 250);

    for (const int pause : { 500, 1000, 2000, 4000, 5000, 5000 })
    {
        const auto before = avcRequests();
        resender.resendNow();
        EXPECT_GT (avcRequests(), before + 20) << "the whole state is tried";
        EXPECT_TRUE (resender.isResendDue());
        EXPECT_EQ (resender.getPauseMs(), pause);
    }

    engine().clearFailures();
    resender.resendNow();
    EXPECT_FALSE (resender.isResendDue());
    EXPECT_EQ (volume (6, 1), levelValue (90));

    engine().failRequest (IOCTL_KST_AVC_COMMAND, ERROR_GEN_FAILURE);
    panel->getStereoPair (1).setLeftLevel (80);
    settle();
    EXPECT_TRUE (resender.isResendDue());
    EXPECT_EQ (resender.getPauseMs(), 250);
}

// A command the unit answers as rejected went through: it is not sent again. Nor is anything
// tried while no unit is open: the follower sends the state when one is there again.
TEST_F (UnitResend, ARejectedCommandAndAClosedTransportAreNotRetried)
{
    buildOnFreshUnit();
    engine().setRejectAvc (true);
    const auto n = avcRequests();
    panel->getStereoPair (2).setLeftLevel (60);
    settle();
    EXPECT_EQ (avcRequests(), n + 1);
    EXPECT_FALSE (panel->getUnitResender().isResendDue());
    controltest::pumpUntil ([] { return false; }, UnitResender::firstPauseMs * 3);
    EXPECT_EQ (avcRequests(), n + 1) << "the rejected command was sent again";
    engine().setRejectAvc (false);

    g_KstCtrl.Close();
    panel->getStereoPair (2).setLeftLevel (70);
    settle();
    EXPECT_FALSE (panel->getUnitResender().isResendDue());
}

// A unit whose output is at minus infinity gets the output level at start, also when the
// window's output fader stands at its full level, and again in a resend.
TEST_F (UnitResend, TheOutputLevelIsSentAtStartAndInAResendWhateverItsValue)
{
    const std::vector<std::pair<std::string, std::string>> full = { { "OutSlider", "255" } };
    for (const bool withFile : { false, true })
    {
        SCOPED_TRACE (withFile ? "\"OutSlider\" 255" : "no state file");
        stateFile.deleteFile();
        if (withFile)
            writeEntries (stateFile, full);
        freshUnit();
        ASSERT_TRUE (g_AvcMixer->SetVolume (MixerModel::outputPair, 0, 0));
        ASSERT_EQ (volume (8, 0), -32768);
        g_KstCtrl.Close();
        build();
        ASSERT_EQ (panel->getOutputSection().getOutputLevel(), 255);
        EXPECT_EQ (volume (8, 0), levelValue (255));

        ASSERT_TRUE (g_AvcMixer->SetVolume (MixerModel::outputPair, 0, 0));
        panel->getUnitResender().resendNow();
        EXPECT_EQ (volume (8, 0), levelValue (255)) << "the resend";
        panel.reset();
        settle();
    }
}
