// The mixer panel's whole state sent to a unit that the transport was opened on afresh.
#include "panel/MixerPanel.h"

#include "avc/CAvcMixer.h"
#include "panel/ChannelStrip.h"
#include "panel/HeadphoneSelector.h"
#include "panel/MuteButton.h"
#include "panel/OutputSection.h"
#include "panel/OutputSelector.h"
#include "panel/OutputStrip.h"
#include "panel/PlaybackSelector.h"
#include "panel/StereoBalance.h"
#include "panel/StereoPair.h"

void MixerPanel::sendStateToUnit()
{
    auto* mixer = g_AvcMixer;
    if (mixer == nullptr)
        return;

    // What a start with this state leaves at the unit, one command per value: pans and
    // balances, selectors, mutes, then the levels, which CAvcMixer holds back for muted tracks.
    for (int p = 0; p < numPairs; ++p)
    {
        const auto& pair = *stereoPairs[(size_t) p];
        (void) mixer->SetBalance (p, 1, (int) pair.getLeftPan());
        (void) mixer->SetBalance (p, 2, (int) pair.getRightPan());
    }
    StereoBalance::sendNow (MixerModel::playbackPair, playbackStrip->getPan(), ChannelStrip::taper);
    StereoBalance::sendNow (MixerModel::outputPair, outputSection->getOutputBalance(), OutputStrip::taper);

    const int playbackSource = playbackSelector->getSelected();
    if (playbackSource != PlaybackSelector::noneLit)
        (void) mixer->SelectPlaybackSource (playbackSource);
    const int output = outputSection->getOutputSelector().getCurrentOutput();
    (void) mixer->SetMixToOutput (0, false);
    if (output != 0)
        (void) mixer->SetMixToOutput (output, true);
    const int phones = outputSection->getPhonesSelection();
    (void) mixer->SelectPhonesSource (phones == HeadphoneSelector::mixIndex ? 4 : phones);

    for (int t = 0; t < numTracks; ++t)
        if (muteButtons[(size_t) t]->isMuted())
            (void) mixer->SetMute (t, true);

    for (int p = 0; p < numPairs; ++p)
    {
        const auto& pair = *stereoPairs[(size_t) p];
        (void) mixer->SetVolume (p, 1, (int) pair.getLeftLevel());
        (void) mixer->SetVolume (p, 2, (int) pair.getRightLevel());
    }
    (void) mixer->SetVolume (MixerModel::playbackPair, 0, (int) playbackStrip->getLevel());
    (void) mixer->SetVolume (MixerModel::outputPair, 0, (int) outputSection->getOutputLevel());
}
