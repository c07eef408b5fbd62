// The mixer's link to the unit: turns one control value (level, pan or balance, mute, source)
// into one AV/C CONTROL command and sends it through g_KstCtrl, waiting for the driver.
//
// Model vocabulary used by every mixer class:
//   track   0..6  0 "Mic 1", 1 "Mic 2", 2 "Line 3", 3 "Line 4", 4 "Spdif L", 5 "Spdif R",
//                 6 "Software" (the computer's playback)
//   pair    0..4  0 Mic 1/2, 1 Line 3/4, 2 S/PDIF L/R, 3 main output, 4 playback
//   channel 0..2  AV/C audio channel in the pair's feature block: 0 master, 1 left, 2 right
// Track t < 6 is pair t / 2, channel t % 2 + 1; track 6 is pair 4, channel 0.
#pragma once

#include <cstdint>

namespace MixerModel
{
constexpr int trackCount = 7;
constexpr int pairCount = 5;
constexpr int playbackTrack = 6;
constexpr int outputPair = 3;
constexpr int playbackPair = 4;
constexpr int slotCount = 10;

constexpr int pairOfTrack (int track) { return track < 6 ? track / 2 : playbackPair; }
constexpr int channelOfTrack (int track) { return track < 6 ? track % 2 + 1 : 0; }

// Slot in g_LevelCache / g_MuteState of a pair's channel: 2 p + (c - 1 if c > 0, else 0).
constexpr int slotOf (int pair, int channel) { return 2 * pair + (channel > 0 ? channel - 1 : 0); }
constexpr int slotOfTrack (int track) { return track < 6 ? track : 8; }

// Feature function block of a pair: 5..9.
constexpr int featureBlockOf (int pair) { return pair + 5; }

// Selector function blocks.
constexpr int phonesSelectorBlock = 4;
constexpr int playbackSelectorBlock = 6;
} // namespace MixerModel

// Last level sent or held back per slot, and the mute flag per slot (non-zero while muted).
// Both start at 0; only the message thread touches them.
extern int32_t g_LevelCache[MixerModel::slotCount];
extern int32_t g_MuteState[MixerModel::slotCount];

// Told of every AV/C request that did not go through, with its result code (KST_E_CTRL_NOT_OPEN
// while no unit is open). A command the unit answers, accepted or rejected, went through.
class AvcFailureListener
{
public:
    virtual ~AvcFailureListener() = default;
    virtual void avcRequestFailed (uint32_t result) = 0;
};

class CAvcMixer
{
public:
    // Device start-up: opens g_Drv and refreshes its unit list once, opens g_KstCtrl on
    // interface 0 of the generation-1 class, then sends the balance 128 to
    // channels 1 and 2 of the three input pairs. Any failure just ends the start-up.
    CAvcMixer();

    // Opens g_KstCtrl on interface 0 of the generation-1 class, the first unit present;
    // false when there is none or it does not open. Sends nothing.
    static bool OpenTransport();

    // Every operation returns true when the driver request returned 0. A level held back
    // because its slot is muted sends nothing and returns true.
    bool SetVolume (int pair, int channel, int level);
    bool SetBalance (int pair, int channel, int pan);
    bool SetMute (int track, bool on);
    bool SelectPlaybackSource (int source);
    bool SetMixToOutput (int block, bool on);
    bool SelectPhonesSource (int source);

    // The one listener told of failed requests (none by default); cleared with nullptr.
    static void setFailureListener (AvcFailureListener* listener);
    static AvcFailureListener* getFailureListener();
};

// The one CAvcMixer, made by the mixer panel; it lives until the process ends, or until a later
// panel makes its own.
extern CAvcMixer* g_AvcMixer;
