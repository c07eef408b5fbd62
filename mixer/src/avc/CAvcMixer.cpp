/*
 * Maps the mixer's pair, channel and track values onto AV/C feature and selector commands, sending
 * each one through the driver transport. Levels are stored per slot, so a muted slot holds a new
 * level back and unmuting sends the stored level. The file-local send reports every failed request
 * to the single listener, if one is set.
 */
#include "avc/CAvcMixer.h"

#include <KstDeviceGen1.h>

int32_t g_LevelCache[MixerModel::slotCount] = {};
int32_t g_MuteState[MixerModel::slotCount] = {};
CAvcMixer* g_AvcMixer = nullptr;

// Interface number that the mixer opens; set to 0 just before the opening.
DWORD g_nInterfaceIndex = 0;

namespace
{
AvcFailureListener* failureListener = nullptr;

// A level 0..255 as the high byte of whole decibels: (level >> 1) - 128, so 0 and 1 are minus
// infinity (0x80) and 254 and 255 are -1 dB.
BYTE levelHighByte (int32_t level) { return (BYTE) (int8_t) ((level >> 1) - 128); }

bool send (const KST_AVC_FRAME& frame)
{
    _KST_AVC_REQUEST request;
    _KST_AVC_RESPONSE response {};
    // A request that cannot be built returns false without telling the listener.
    if (! KstBuildAvcRequest (&request, frame))
        return false;
    const auto result = g_KstCtrl.SendAvcCommand (&request, &response);
    if (result != 0 && failureListener != nullptr)
        failureListener->avcRequestFailed (result);
    return result == 0;
}
} // namespace

CAvcMixer::CAvcMixer()
{
    if (g_Drv.Open() == 0)
        g_Drv.RefreshDevices();

    if (! OpenTransport())
        return;

    for (int pair = 0; pair < 3; ++pair)
    {
        // Pan 128 gives the high byte 127 - 128, which becomes 0xFF as a BYTE, and a low byte of
        // 0x00.
        SetBalance (pair, 1, 128);
        SetBalance (pair, 2, 128);
    }
}

bool CAvcMixer::OpenTransport()
{
    HDEVINFO set = CKstCtrl::GetDeviceInfoSet (&GUID_KST_INTERFACE_V1);
    if (set == nullptr)
        return false;

    g_nInterfaceIndex = 0;
    const bool opened = g_KstCtrl.Open (g_nInterfaceIndex, set, &GUID_KST_INTERFACE_V1) == 0;
    SetupDiDestroyDeviceInfoList (set); // the transport keeps what it needs of it
    return opened;
}

void CAvcMixer::setFailureListener (AvcFailureListener* listener) { failureListener = listener; }
AvcFailureListener* CAvcMixer::getFailureListener() { return failureListener; }

bool CAvcMixer::SetVolume (int pair, int channel, int level)
{
    const int slot = MixerModel::slotOf (pair, channel);
    // The playback pair's channels 1 and 2 carry its balance: neither cached nor held back.
    const bool playbackBalance = pair == MixerModel::playbackPair && channel > 0;
    // A cached level reaches the unit later, when SetMute clears the mute and sends it.
    if (! playbackBalance)
    {
        g_LevelCache[slot] = level;
        if (g_MuteState[slot] != 0)
            return true;
    }
    return send (KstFeatureVolumeCommand ((BYTE) MixerModel::featureBlockOf (pair), (BYTE) channel,
                                          levelHighByte (level), 0x00));
}

bool CAvcMixer::SetBalance (int pair, int channel, int pan)
{
    const auto high = (BYTE) (127 - pan);
    // Only pan 0 gives the high byte 0x7F, and it is paired with the low byte 0xFE.
    const BYTE low = high == 0x7F ? 0xFE : 0x00;
    return send (KstFeatureBalanceCommand ((BYTE) MixerModel::featureBlockOf (pair), (BYTE) channel, high, low));
}

bool CAvcMixer::SetMute (int track, bool on)
{
    const int slot = MixerModel::slotOfTrack (track);
    g_MuteState[slot] = on ? 1 : 0;
    const BYTE high = on ? (BYTE) KST_AVC_VALUE_MINUS_INFINITY : levelHighByte (g_LevelCache[slot]);
    // (slot + 10) >> 1 is the pair's feature block: track 3, slot 3, gives 6 (pair 1), and the
    // playback track, slot 8, gives 9 (pair 4).
    const auto block = (BYTE) ((slot + 10) >> 1);
    return send (KstFeatureVolumeCommand (block, (BYTE) MixerModel::channelOfTrack (track), high, 0x00));
}

bool CAvcMixer::SelectPlaybackSource (int source)
{
    return send (KstSelectorCommand ((BYTE) MixerModel::playbackSelectorBlock, (BYTE) source));
}

bool CAvcMixer::SetMixToOutput (int block, bool on) { return send (KstSelectorCommand ((BYTE) block, on ? 1 : 0)); }

bool CAvcMixer::SelectPhonesSource (int source)
{
    return send (KstSelectorCommand ((BYTE) MixerModel::phonesSelectorBlock, (BYTE) source));
}
