/*
 * Turns the frames the simulated unit received into readable CAvcMixer calls, so tests can compare
 * short command lists instead of raw bytes. reset first lets earlier posted work finish, then
 * makes sure the unit exists, records whether start-up reached it, sets the global level and mute
 * caches to known values and empties the log. commands and frames read the same log in two forms.
 */
#include "AvcCommandLog.h"

#include "avc/CAvcMixer.h"

#include <kst/driver/Server.h>

// With the strip tests in the program, their simulated unit owns g_AvcMixer; share it.
#include "StripTestSupport.h"
using striptest::SimulatedUnit;

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

// Frames come from the SimulatedUnit that the strip tests share, since the process has one
// g_AvcMixer.
std::vector<std::vector<uint8_t>> loggedFrames() { return SimulatedUnit::get().frames(); }

void clearFrames() { SimulatedUnit::get().clear(); }

std::string hex2 (unsigned v)
{
    char text[4];
    std::snprintf (text, sizeof (text), "%02X", v & 0xffu);
    return text;
}

// Pairs 0 to 2 with channel 1 or 2 give track 2 * pair + channel - 1, e.g. pair 1, channel 2 gives
// track 3; channel 0 of the playback pair gives playbackTrack; anything else gives -1, meaning no
// mutable track.
int trackOf (int pair, int channel)
{
    if (pair < 3 && channel > 0)
        return 2 * pair + channel - 1;
    if (pair == MixerModel::playbackPair && channel == 0)
        return MixerModel::playbackTrack;
    return -1;
}

// The CAvcMixer operation that sends this frame (frame layouts of the AV/C command builder).
std::string describe (const std::vector<uint8_t>& f)
{
    // For 9-byte frames, byte 4 holds the block and byte 7 the plug; the two selector blocks get
    // their own names, and any other block counts as a mix routing.
    if (f.size() == 9 && f[3] == 0x80)
    {
        const int block = f[4], plug = f[7];
        if (block == MixerModel::phonesSelectorBlock)
            return "SelectPhonesSource(" + std::to_string (plug) + ")";
        if (block == MixerModel::playbackSelectorBlock)
            return "SelectPlaybackSource(" + std::to_string (plug) + ")";
        return "SetMixToOutput(" + std::to_string (block) + "," + std::to_string (plug) + ")";
    }

    if (f.size() == 12 && f[3] == 0x81)
    {
        const int pair = f[4] - 5, channel = f[7];
        const bool minusInfinity = f[10] == 0x80 && f[11] == 0x00;
        // A volume frame on a track reads as SetMute only for the mute value 80 00 or an unmute
        // high byte F2; any other level stays SetVolume.
        if (f[8] == 0x02)
        {
            const int track = trackOf (pair, channel);
            if (track >= 0 && (minusInfinity || f[10] == 0xF2))
                return "SetMute(" + std::to_string (track) + "," + (minusInfinity ? "1" : "0") + ")";
            return "SetVolume(" + std::to_string (pair) + "," + std::to_string (channel) + "," + hex2 (f[10]) + ")";
        }
        if (f[8] == 0x03)
            return "SetBalance(" + std::to_string (pair) + "," + std::to_string (channel) + "," + hex2 (f[10]) + ")";
    }

    // A frame no layout above matches is still logged as raw hex, so it shows up in the
    // comparison.
    return "frame " + kst::driver::hexBytes (f.data(), f.size());
}

bool startedUp = false;
} // namespace

namespace avclog
{
void reset()
{
    // Posted work from earlier steps is delivered first, so its frames are cleared here and never
    // leak into the next check.
    deliverPostedMessages();

    (void) SimulatedUnit::get();
    startedUp = g_AvcMixer != nullptr;

    std::fill (std::begin (g_LevelCache), std::end (g_LevelCache), 228);
    std::fill (std::begin (g_MuteState), std::end (g_MuteState), 0);
    clearFrames();
}

bool connected() { return startedUp; }

std::vector<std::string> commands()
{
    std::vector<std::string> out;
    for (const auto& f : loggedFrames())
        out.push_back (describe (f));
    return out;
}

std::string frames()
{
    std::string out;
    for (const auto& f : loggedFrames())
        out += kst::driver::hexBytes (f.data(), f.size()) + "\n";
    return out;
}

void deliverPostedMessages()
{
    // A posted marker is delivered after everything posted before it; repeat for messages
    // that the delivered ones post in turn.
    for (int round = 0; round < 4; ++round)
    {
        // Shared so the flag outlives this call when the marker is delivered after the deadline.
        auto delivered = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([delivered] { *delivered = true; });

        // Each round waits at most 2 seconds; four rounds cover messages posted up to three levels
        // deep by delivered ones.
        const auto deadline = juce::Time::getMillisecondCounter() + 2000;
        while (! *delivered && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
}
} // namespace avclog
