/*
 * Turns a balance position on 0..510 into the two channel levels of a pair, deferred through a
 * LevelSender or sent at once. At or below 254 lowers channel 1, 256 and above lowers channel 2,
 * and anything between is centre: v = 100 sends taper (100) to channel 1, v = 410 sends taper
 * (100) to channel 2.
 */
#include "panel/StereoBalance.h"

#include "avc/CAvcMixer.h"
#include "avc/LevelSender.h"

namespace
{
void sendFullLevelNow (LevelSender& sender, int pair, int balanceChannel)
{
    // Sent at once; a deferred send for the same channel would follow it with a stale value.
    sender.cancel (pair, balanceChannel);
    if (g_AvcMixer != nullptr)
        (void) g_AvcMixer->SetVolume (pair, balanceChannel, 255);
}
} // namespace

void StereoBalance::apply (LevelSender& sender, int pair, double v, double (*taper) (double), bool& lowersRight)
{
    if (v <= 254.0)
    {
        sender.sendLater (pair, 1, (int) taper (v));
        // The other channel is restored only when the lowered side flips, so a drag on one side
        // sends one deferred value per change.
        if (lowersRight)
        {
            sendFullLevelNow (sender, pair, 2);
            lowersRight = false;
        }
    }
    else if (v >= 256.0)
    {
        sender.sendLater (pair, 2, (int) taper (510.0 - v));
        if (! lowersRight)
        {
            sendFullLevelNow (sender, pair, 1);
            lowersRight = true;
        }
    }
    else
    {
        sendFullLevelNow (sender, pair, 2);
        sendFullLevelNow (sender, pair, 1);
    }
}

void StereoBalance::sendNow (int pair, double v, double (*taper) (double))
{
    if (g_AvcMixer == nullptr)
        return;
    if (v <= 254.0)
    {
        (void) g_AvcMixer->SetVolume (pair, 2, 255);
        (void) g_AvcMixer->SetVolume (pair, 1, (int) taper (v));
    }
    else if (v >= 256.0)
    {
        (void) g_AvcMixer->SetVolume (pair, 1, 255);
        (void) g_AvcMixer->SetVolume (pair, 2, (int) taper (510.0 - v));
    }
    else
    {
        (void) g_AvcMixer->SetVolume (pair, 2, 255);
        (void) g_AvcMixer->SetVolume (pair, 1, 255);
    }
}
