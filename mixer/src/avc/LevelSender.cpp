/*
 * Sends each due level through g_AvcMixer->SetVolume, dropping it while no mixer exists.
 */
#include "avc/LevelSender.h"

#include "avc/CAvcMixer.h"

LevelSender::LevelSender() = default;
LevelSender::~LevelSender() = default;

void LevelSender::send (int pair, int channel, int value)
{
    if (g_AvcMixer != nullptr)
        (void) g_AvcMixer->SetVolume (pair, channel, value);
}
