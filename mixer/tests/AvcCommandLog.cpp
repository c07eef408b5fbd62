#include "AvcCommandLog.h"

#include "CAvcMixer.h"

#include <atomic>
#include <memory>

namespace
{
std::vector<std::string> commandLog;
bool standInUsed = false;

void record (const std::string& text)
{
    commandLog.push_back (text);
}
} // namespace

// Weak stand-ins, used only while the real CAvcMixer is not part of the library.
__attribute__ ((weak)) CAvcMixer* g_AvcMixer = nullptr;
__attribute__ ((weak)) CAvcMixer::CAvcMixer() { standInUsed = true; }
__attribute__ ((weak)) bool CAvcMixer::SetMute (int track, bool on)
{
    record ("SetMute(" + std::to_string (track) + "," + std::to_string ((int) on) + ")");
    return true;
}
__attribute__ ((weak)) bool CAvcMixer::SelectPlaybackSource (int source)
{
    record ("SelectPlaybackSource(" + std::to_string (source) + ")");
    return true;
}
__attribute__ ((weak)) bool CAvcMixer::SetMixToOutput (int block, bool on)
{
    record ("SetMixToOutput(" + std::to_string (block) + "," + std::to_string ((int) on) + ")");
    return true;
}
__attribute__ ((weak)) bool CAvcMixer::SelectPhonesSource (int source)
{
    record ("SelectPhonesSource(" + std::to_string (source) + ")");
    return true;
}

namespace avclog
{
void reset()
{
    deliverPostedMessages();
    if (g_AvcMixer == nullptr)
        g_AvcMixer = new CAvcMixer();
    commandLog.clear();
}

bool recording()
{
    return standInUsed;
}

const std::vector<std::string>& commands()
{
    return commandLog;
}

void deliverPostedMessages()
{
    // A posted marker is delivered after everything posted before it; repeat for messages
    // that the delivered ones post in turn.
    for (int round = 0; round < 4; ++round)
    {
        auto delivered = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([delivered] { *delivered = true; });

        const auto deadline = juce::Time::getMillisecondCounter() + 2000;
        while (! *delivered && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
}
} // namespace avclog
