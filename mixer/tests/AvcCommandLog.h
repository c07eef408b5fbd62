#pragma once

// The commands the mixer's controls hand to g_AvcMixer, in order, as text such as
// "SetMute(3,1)" or "SelectPhonesSource(4)".
//
// While the mixer library is built without the device start-up (no platform SetupAPI layer
// yet, so CAvcMixer.cpp is left out), AvcCommandLog.cpp supplies weak stand-ins of CAvcMixer's
// operations that record here; recording() then says true. Once the real CAvcMixer is linked
// its definitions take precedence and recording() says false.

#include <juce_events/juce_events.h>

#include <string>
#include <vector>

namespace avclog
{
// Installs g_AvcMixer (if none) and clears the log.
void reset();
bool recording();
const std::vector<std::string>& commands();

// Delivers every posted message, including those posted while delivering, with a bounded wait.
void deliverPostedMessages();
} // namespace avclog
