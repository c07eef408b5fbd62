/*
 * Sends each due balance through g_AvcMixer->SetBalance, dropping it while no mixer exists.
 */
#include "avc/PanSender.h"

#include "avc/CAvcMixer.h"

PanSender::PanSender() = default;
PanSender::~PanSender() = default;

void PanSender::send (int pair, int channel, int value)
{
    if (g_AvcMixer != nullptr)
        (void) g_AvcMixer->SetBalance (pair, channel, value);
}
