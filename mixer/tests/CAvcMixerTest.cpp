// CAvcMixer against the driver stand-in served in-process: the frames byte for byte, the level
// cache and the mute hold-back, the start-up's six balance commands, and no unit at start.
#include "avc/CAvcMixer.h"

#include <KstDeviceGen1.h>
#include <kst/driver/Server.h>
#include <kst/test/TempDir.h>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Splits on spaces and skips the empty tokens that doubled spaces leave; each value is cast to
// uint8_t, so only its low byte is kept.
Bytes hex (const char* text)
{
    Bytes out;
    for (const auto& token : juce::StringArray::fromTokens (text, " ", ""))
        if (token.isNotEmpty())
            out.push_back ((uint8_t) token.getHexValue32());
    return out;
}

// Frames are compared as hex text so a failing expectation prints both sides as readable bytes.
std::string show (const Bytes& b) { return kst::driver::hexBytes (b.data(), b.size()); }

class CAvcMixerTest : public ::testing::Test
{
protected:
    kst::test::TempDir folder { "kst-avc-mixer" };
    // Null until startDriver runs; TearDown checks it because NoDriverAtAllWorksOnSilently never
    // starts a server.
    std::unique_ptr<kst::driver::Server> server;

    // Call before building a CAvcMixer: the device is opened during construction, and a unit
    // plugged in afterwards is not picked up.
    void startDriver (int units)
    {
        const auto socket = folder.file ("driver.sock");
        kst::driver::Server::Options options;
        options.units = units;
        server = std::make_unique<kst::driver::Server> (socket, options);
        std::string error;
        ASSERT_TRUE (server->start (&error)) << error;
        setenv ("KESTRUN_DRIVER_SOCKET", socket.c_str(), 1);
    }

    void SetUp() override
    {
        // The device objects and the cache are process-wide: every test starts them afresh.
        g_KstCtrl.Close();
        // A zeroed slot is a never-set level; unmuting such a track sends the same value bytes as
        // SetVolume with level 0.
        std::memset (g_LevelCache, 0, sizeof (g_LevelCache));
        std::memset (g_MuteState, 0, sizeof (g_MuteState));
    }

    void TearDown() override
    {
        g_KstCtrl.Close();
        if (server != nullptr)
            server->stop();
        unsetenv ("KESTRUN_DRIVER_SOCKET");
    }

    kst::driver::Engine& engine() { return server->engine(); }

    std::vector<Bytes> frames() { return engine().avcLog(); }

    // A started mixer whose start-up commands are out of the log.
    std::unique_ptr<CAvcMixer> startedMixer()
    {
        auto mixer = std::make_unique<CAvcMixer>();
        // engine() dereferences server, so startDriver must have run first.
        engine().clearLog();
        return mixer;
    }

    // Runs one operation and returns the one frame it sent.
    template <typename Op>
    Bytes sentBy (Op op)
    {
        // Clearing first lets log.size() count only the frames of op; an op that sends nothing,
        // such as a held-back volume, fails the size check and yields an empty Bytes rather than
        // reading an empty log.
        engine().clearLog();
        EXPECT_TRUE (op());
        const auto log = frames();
        EXPECT_EQ (log.size(), 1u);
        return log.empty() ? Bytes() : log.back();
    }
};
} // namespace

TEST_F (CAvcMixerTest, StartUpSendsTheSixBalanceCommandsInOrder)
{
    startDriver (1);
    CAvcMixer mixer;
    // Two frames for each of pairs 0 to 2, channel 1 before channel 2, with the fifth byte the
    // pair's featureBlockOf (05, 06, 07); each equals what SetBalance (pair, channel, 128) sends,
    // as the (2, 2, 128) case of FramesByteForByte shows.
    const std::vector<Bytes> expected = {
        hex ("00 08 B8 81 05 10 02 01 03 02 FF 00"), hex ("00 08 B8 81 05 10 02 02 03 02 FF 00"),
        hex ("00 08 B8 81 06 10 02 01 03 02 FF 00"), hex ("00 08 B8 81 06 10 02 02 03 02 FF 00"),
        hex ("00 08 B8 81 07 10 02 01 03 02 FF 00"), hex ("00 08 B8 81 07 10 02 02 03 02 FF 00"),
    };
    EXPECT_EQ (frames(), expected);

    // Each in a zero-filled 520-byte block: 2000, the frame length, the frame, zeros.
    int blocks = 0;
    for (const auto& r : engine().requestLog())
    {
        // Other ioctls are logged too; only AV/C command requests are checked.
        if (r.code != IOCTL_KST_AVC_COMMAND)
            continue;
        ASSERT_EQ (r.input.size(), 520u);
        EXPECT_EQ (r.handle, kst::driver::HandleKind::InterfaceV1);
        uint32_t param = 0, length = 0;
        std::memcpy (&param, r.input.data(), 4);
        std::memcpy (&length, r.input.data() + 4, 4);
        EXPECT_EQ (param, 2000u);
        EXPECT_EQ (length, 12u);
        // blocks indexes expected, so the requests must come in the same order as the frame log.
        EXPECT_EQ (Bytes (r.input.begin() + 8, r.input.begin() + 20), expected[(size_t) blocks]);
        EXPECT_TRUE (std::all_of (r.input.begin() + 20, r.input.end(), [] (uint8_t b) { return b == 0; }));
        ++blocks;
    }
    EXPECT_EQ (blocks, 6);
    EXPECT_TRUE (g_KstCtrl.IsOpen());
}

TEST_F (CAvcMixerTest, FramesByteForByte)
{
    startDriver (1);
    auto mixer = startedMixer();
    // Each case goes through sentBy, so its op must return true and send exactly one frame; what
    // names the case in the failure output.
    struct
    {
        const char* what;
        std::function<bool()> op;
        const char* frame;
    } cases[] = {
        { "SetVolume (0, 1, 228)", [&] { return mixer->SetVolume (0, 1, 228); },
          "00 08 B8 81 05 10 02 01 02 02 F2 00" },
        { "SetVolume level 0", [&] { return mixer->SetVolume (1, 2, 0); }, "00 08 B8 81 06 10 02 02 02 02 80 00" },
        { "SetVolume level 1", [&] { return mixer->SetVolume (1, 2, 1); }, "00 08 B8 81 06 10 02 02 02 02 80 00" },
        { "SetVolume level 2", [&] { return mixer->SetVolume (2, 1, 2); }, "00 08 B8 81 07 10 02 01 02 02 81 00" },
        { "SetVolume level 254", [&] { return mixer->SetVolume (3, 0, 254); }, "00 08 B8 81 08 10 02 00 02 02 FF 00" },
        { "SetVolume level 255", [&] { return mixer->SetVolume (4, 0, 255); }, "00 08 B8 81 09 10 02 00 02 02 FF 00" },
        { "SetBalance (2, 2, 128)", [&] { return mixer->SetBalance (2, 2, 128); },
          "00 08 B8 81 07 10 02 02 03 02 FF 00" },
        { "SetBalance (0, 1, 0)", [&] { return mixer->SetBalance (0, 1, 0); }, "00 08 B8 81 05 10 02 01 03 02 7F FE" },
        { "SetBalance centre 127", [&] { return mixer->SetBalance (1, 1, 127); },
          "00 08 B8 81 06 10 02 01 03 02 00 00" },
        { "SetBalance 255", [&] { return mixer->SetBalance (3, 2, 255); }, "00 08 B8 81 08 10 02 02 03 02 80 00" },
        { "SetMute (6, true)", [&] { return mixer->SetMute (6, true); }, "00 08 B8 81 09 10 02 00 02 02 80 00" },
        { "SetMute (5, true)", [&] { return mixer->SetMute (5, true); }, "00 08 B8 81 07 10 02 02 02 02 80 00" },
        { "SelectPhonesSource (4)", [&] { return mixer->SelectPhonesSource (4); }, "00 08 B8 80 04 10 02 04 01" },
        { "SelectPhonesSource (0)", [&] { return mixer->SelectPhonesSource (0); }, "00 08 B8 80 04 10 02 00 01" },
        { "SelectPlaybackSource (3)", [&] { return mixer->SelectPlaybackSource (3); }, "00 08 B8 80 06 10 02 03 01" },
        { "SetMixToOutput (5, true)", [&] { return mixer->SetMixToOutput (5, true); }, "00 08 B8 80 05 10 02 01 01" },
        { "SetMixToOutput (1, false)", [&] { return mixer->SetMixToOutput (1, false); }, "00 08 B8 80 01 10 02 00 01" },
        { "SetMixToOutput (0, false)", [&] { return mixer->SetMixToOutput (0, false); }, "00 08 B8 80 00 10 02 00 01" },
    };
    // Levels 0 and 1 give identical frames, as do 254 and 255; SetBalance 128 matches the start-up
    // frames and 127 is the centre. A mute addresses its track's block and channel: track 6 goes
    // to block 09 channel 00, track 5 to 07 channel 02.
    for (const auto& c : cases)
        EXPECT_EQ (show (sentBy (c.op)), show (hex (c.frame))) << c.what;

    // Selector frames go out with frame length 9.
    engine().clearLog();
    // Sent outside sentBy so the length word can be read from the raw request block; the frame log
    // does not carry it.
    mixer->SelectPhonesSource (4);
    const auto log = engine().requestLog();
    ASSERT_FALSE (log.empty());
    uint32_t length = 0;
    std::memcpy (&length, log.back().input.data() + 4, 4);
    EXPECT_EQ (length, 9u);
}

TEST_F (CAvcMixerTest, MutedLevelIsHeldBackAndSentOnUnmute)
{
    startDriver (1);
    auto mixer = startedMixer();
    // Track 3 is pair 1 channel 2, slot 3; muting sends that channel's volume with the level-0
    // bytes and raises g_MuteState[3].
    EXPECT_EQ (show (sentBy ([&] { return mixer->SetMute (3, true); })),
               show (hex ("00 08 B8 81 06 10 02 02 02 02 80 00")));
    EXPECT_NE (g_MuteState[3], 0);

    engine().clearLog();
    // The level lands in slot 3 of the cache and no request is made.
    EXPECT_TRUE (mixer->SetVolume (1, 2, 228)) << "held back, reported as done";
    EXPECT_TRUE (frames().empty());
    EXPECT_EQ (g_LevelCache[3], 228);

    // Unmuting sends the cached 228, the same bytes SetVolume (0, 1, 228) sends directly, here on
    // block 06 channel 02.
    EXPECT_EQ (show (sentBy ([&] { return mixer->SetMute (3, false); })),
               show (hex ("00 08 B8 81 06 10 02 02 02 02 F2 00")));
    EXPECT_EQ (g_MuteState[3], 0);

    // The unit now holds -14 dB on block 6, channel 2.
    const auto units = engine().units();
    ASSERT_EQ (units.size(), 1u);
    // Read from the unit's state, so the frame was applied and not only logged.
    EXPECT_EQ (units[0].mixer.feature.at (6).at (2).volume, (int16_t) 0xF200);
}

TEST_F (CAvcMixerTest, LevelCacheFollowsEverySetVolume)
{
    startDriver (1);
    auto mixer = startedMixer();
    // SetVolume caches into slotOf (pair, channel): (0, 1) goes to 0, (0, 2) to 1, (3, 0) to 6 and
    // (4, 0) to 8.
    mixer->SetVolume (0, 1, 10);
    mixer->SetVolume (0, 1, 200); // the last one counts
    mixer->SetVolume (0, 2, 20);
    mixer->SetVolume (3, 0, 30);
    mixer->SetVolume (4, 0, 40);
    EXPECT_EQ (g_LevelCache[0], 200);
    EXPECT_EQ (g_LevelCache[1], 20);
    EXPECT_EQ (g_LevelCache[6], 30);
    EXPECT_EQ (g_LevelCache[8], 40);

    // The playback balance channels are neither cached nor held back.
    mixer->SetVolume (4, 1, 77);
    mixer->SetVolume (4, 2, 88);
    EXPECT_EQ (g_LevelCache[8], 40);
    EXPECT_EQ (g_LevelCache[9], 0);

    // Unmuting sends the last level.
    EXPECT_EQ (show (sentBy ([&] { return mixer->SetMute (0, false); })),
               show (hex ("00 08 B8 81 05 10 02 01 02 02 E4 00")));
}

TEST_F (CAvcMixerTest, UnmutingANeverSetTrackSendsMinusInfinity)
{
    startDriver (1);
    auto mixer = startedMixer();
    // Track 2 is pair 1 channel 1 and track 6 is pair 4 channel 0; with the zeroed cache both send
    // the level-0 value bytes.
    EXPECT_EQ (show (sentBy ([&] { return mixer->SetMute (2, false); })),
               show (hex ("00 08 B8 81 06 10 02 01 02 02 80 00")));
    EXPECT_EQ (show (sentBy ([&] { return mixer->SetMute (6, false); })),
               show (hex ("00 08 B8 81 09 10 02 00 02 02 80 00")));
}

TEST_F (CAvcMixerTest, MutedPlaybackStillSendsItsBalanceChannels)
{
    startDriver (1);
    auto mixer = startedMixer();
    mixer->SetMute (6, true);
    // Track 6's mute state lives in slot 8, since slotOfTrack (6) is 8.
    EXPECT_NE (g_MuteState[8], 0);

    EXPECT_EQ (show (sentBy ([&] { return mixer->SetVolume (4, 1, 100); })),
               show (hex ("00 08 B8 81 09 10 02 01 02 02 B2 00")));
    EXPECT_EQ (show (sentBy ([&] { return mixer->SetVolume (4, 2, 255); })),
               show (hex ("00 08 B8 81 09 10 02 02 02 02 FF 00")));

    engine().clearLog();
    // Only channel 0, the level itself, is held back; its 200 waits in slot 8 for the unmute.
    EXPECT_TRUE (mixer->SetVolume (4, 0, 200));
    EXPECT_TRUE (frames().empty()) << "channel 0 is held back";
    EXPECT_EQ (g_LevelCache[8], 200);

    EXPECT_EQ (show (sentBy ([&] { return mixer->SetMute (6, false); })),
               show (hex ("00 08 B8 81 09 10 02 00 02 02 E4 00")));
}

TEST_F (CAvcMixerTest, BalanceIsNeverHeldBackByAMute)
{
    startDriver (1);
    auto mixer = startedMixer();
    // Tracks 0 and 1 are pair 0's two channels, the same block and channel SetBalance (0, 1, 0)
    // addresses.
    mixer->SetMute (0, true);
    mixer->SetMute (1, true);
    EXPECT_EQ (show (sentBy ([&] { return mixer->SetBalance (0, 1, 0); })),
               show (hex ("00 08 B8 81 05 10 02 01 03 02 7F FE")));
}

TEST_F (CAvcMixerTest, RejectedOrFailedRequestsReturnFalseAndKeepTheCache)
{
    startDriver (1);
    auto mixer = startedMixer();
    // Every later AV/C command request fails until clearFailures.
    engine().failRequest (IOCTL_KST_AVC_COMMAND, 31 /* ERROR_GEN_FAILURE */);
    EXPECT_FALSE (mixer->SetVolume (0, 2, 150));
    // The cache and the mute state are updated even when the request fails.
    EXPECT_EQ (g_LevelCache[1], 150);
    EXPECT_FALSE (mixer->SetMute (1, true));
    EXPECT_NE (g_MuteState[1], 0);
    // Muted, so no request is made and the failure never applies; slot 1 now holds 160.
    EXPECT_TRUE (mixer->SetVolume (0, 2, 160)) << "held back: nothing sent, reported as done";
    engine().clearFailures();
    EXPECT_TRUE (mixer->SetMute (1, false));
    // The log was not cleared, so back() is the unmute's frame, carrying 160 rather than the
    // failed 150.
    EXPECT_EQ (show (frames().back()), show (hex ("00 08 B8 81 05 10 02 02 02 02 D0 00")));
}

TEST_F (CAvcMixerTest, NoUnitAtStartWorksOnSilently)
{
    // The socket answers but has no unit, so construction leaves g_KstCtrl closed and sends no
    // start-up commands.
    startDriver (0);
    CAvcMixer mixer;
    EXPECT_FALSE (g_KstCtrl.IsOpen());

    // A unit arriving later is not picked up.
    engine().plug();
    // Calls that need the device return false, yet still update the level cache and the mute
    // state, as a failed request does.
    EXPECT_FALSE (mixer.SetVolume (0, 1, 228));
    EXPECT_EQ (g_LevelCache[0], 228);
    EXPECT_FALSE (mixer.SetMute (0, true));
    EXPECT_NE (g_MuteState[0], 0);
    EXPECT_TRUE (mixer.SetVolume (0, 1, 100)) << "held back as usual";
    EXPECT_EQ (g_LevelCache[0], 100);
    EXPECT_FALSE (mixer.SetBalance (1, 1, 127));
    EXPECT_FALSE (mixer.SelectPhonesSource (4));
    EXPECT_FALSE (mixer.SetMixToOutput (1, true));

    EXPECT_TRUE (frames().empty());
    // No AV/C command request is issued at all, not merely rejected.
    for (const auto& r : engine().requestLog())
        EXPECT_NE (r.code, IOCTL_KST_AVC_COMMAND);
}

TEST_F (CAvcMixerTest, NoDriverAtAllWorksOnSilently)
{
    // Nothing listens on the socket.
    setenv ("KESTRUN_DRIVER_SOCKET", folder.file ("none.sock").c_str(), 1);
    CAvcMixer mixer;
    EXPECT_FALSE (g_KstCtrl.IsOpen());
    EXPECT_FALSE (mixer.SetVolume (2, 2, 255));
    EXPECT_EQ (g_LevelCache[5], 255);
}

TEST (MixerModel, TracksPairsChannelsSlotsAndBlocks)
{
    // Expected values per track 0 to 6: tracks 0 to 5 are the two channels of pairs 0 to 2, track
    // 6 is pair 4 channel 0, and the slots 6 and 7 of pair 3 belong to no track.
    const int pair[] = { 0, 0, 1, 1, 2, 2, 4 };
    const int channel[] = { 1, 2, 1, 2, 1, 2, 0 };
    const int slot[] = { 0, 1, 2, 3, 4, 5, 8 };
    for (int t = 0; t < MixerModel::trackCount; ++t)
    {
        EXPECT_EQ (MixerModel::pairOfTrack (t), pair[t]) << t;
        EXPECT_EQ (MixerModel::channelOfTrack (t), channel[t]) << t;
        EXPECT_EQ (MixerModel::slotOfTrack (t), slot[t]) << t;
        // slotOf must agree with slotOfTrack for every track, so both routes reach the same
        // g_LevelCache and g_MuteState entry.
        EXPECT_EQ (MixerModel::slotOf (pair[t], channel[t]), slot[t]) << t;
    }
    // Pairs without a track still get slots: pair 3 has 6 and 7, and pair 4 channel 2 takes 9
    // after channel 0's 8.
    EXPECT_EQ (MixerModel::slotOf (3, 0), 6);
    EXPECT_EQ (MixerModel::slotOf (3, 2), 7);
    EXPECT_EQ (MixerModel::slotOf (4, 2), 9);
    // Feature blocks count up from 5: pair 0 appears as 05 in the frames and pair 4 as 09.
    for (int p = 0; p < MixerModel::pairCount; ++p)
        EXPECT_EQ (MixerModel::featureBlockOf (p), p + 5);
}
