#pragma once

// The AV/C commands that reached the unit, in order, read back from the in-process driver
// stand-in and written as the CAvcMixer operation that makes each frame: "SetMute(3,1)",
// "SelectPhonesSource(4)", "SetMixToOutput(0,0)", "SelectPlaybackSource(2)",
// "SetVolume(3,0,FF)" (pair, channel, high value byte) or "SetBalance(...)".
//
// The driver is served on a private socket for the whole test run, and the process-wide
// g_AvcMixer is built once against it (its device start-up opens g_KstCtrl then). Where the
// strip tests' simulated unit is part of the test program, its driver is shared instead, since
// the process has only one g_AvcMixer.

#include <juce_events/juce_events.h>

#include <string>
#include <vector>

namespace avclog
{
// Starts the driver and g_AvcMixer on first use; delivers what is still posted, then clears
// the log. Every track's level cache holds 228 and no track is muted afterwards, so that a mute
// (80 00) and an unmute (F2 00) are told apart.
void reset();

// True once g_AvcMixer's start-up reached the unit (its six balance commands arrived).
bool connected();

std::vector<std::string> commands();

// Every frame as hex ("00 08 B8 ..."), one per line.
std::string frames();

// Delivers every posted message, including those posted while delivering, with a bounded wait.
void deliverPostedMessages();
} // namespace avclog
