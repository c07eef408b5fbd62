#pragma once

// A mixer panel in a headless host window, with a private state file and the in-process driver
// stand-in as its unit.

#include "panel/AboutBox.h"
#include "controls/ActionImageButton.h"
#include "controls/ActionToggleButton.h"
#include "AvcCommandLog.h"
#include "avc/CAvcMixer.h"
#include "avc/LevelSender.h"
#include "avc/PanSender.h"
#include "panel/ChannelStrip.h"
#include "ControlTestSupport.h"
#include "panel/MixerPanel.h"
#include "state/MixerPropertyFile.h"
#include "panel/MuteButton.h"
#include "panel/OutputSection.h"
#include "panel/OutputStrip.h"
#include "panel/PlaybackSelector.h"
#include "panel/SoloButton.h"
#include "panel/StereoPair.h"

#include <kst/test/TempDir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace paneltest
{
inline std::string joined (const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

// Whether each track was last left muted at the unit: a mute (volume at minus infinity) or any
// other volume command of the track's channel (an unmute carries the track's level).
inline std::map<int, bool> lastMutes (const std::vector<std::string>& commands)
{
    static const std::regex mute (R"(SetMute\((\d),([01])\))");
    static const std::regex volume (R"(SetVolume\((\d),(\d),([0-9A-F]{2})\))");
    std::map<int, bool> out;
    for (const auto& c : commands)
    {
        std::smatch m;
        if (std::regex_match (c, m, mute))
        {
            out[std::stoi (m[1])] = m[2] == "1";
        }
        else if (std::regex_match (c, m, volume))
        {
            const int pair = std::stoi (m[1]), channel = std::stoi (m[2]);
            const int track = pair < 3 && channel > 0                            ? 2 * pair + channel - 1
                              : pair == MixerModel::playbackPair && channel == 0 ? MixerModel::playbackTrack
                                                                                 : -1;
            if (track >= 0)
                out[track] = m[3] == "80";
        }
    }
    return out;
}

struct PanelFixture : public ::testing::Test
{
    controltest::HostWindow host { 700, 520 };
    controltest::Pointer mouse { host };
    kst::test::TempDir scratch { "kst-panel-test" };
    juce::File folder { scratch.path() };
    juce::File stateFile = folder.getChildFile ("KestrunMixer.poo");
    std::unique_ptr<MixerPanel> panel;

    PanelFixture() { avclog::reset(); }

    ~PanelFixture() override
    {
        panel.reset();
        avclog::deliverPostedMessages();
    }

    // Builds the panel where the window puts it and lets the start-up commands go out (the
    // posted messages, then the 10 ms senders).
    void build()
    {
        panel = std::make_unique<MixerPanel> (72, stateFile);
        host.addAndMakeVisible (*panel);
        panel->setBounds (0, 30, 641, 450);
        settle();
    }

    // Delivers what is posted and waits until the panel's timers (the strips' deferred senders,
    // their display and follow timers) have all run out: on a loaded machine a timer may fire
    // long after its time, so a fixed pause cannot tell.
    void settle() const
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + 10000;
        do
        {
            avclog::deliverPostedMessages();
            while (timerRunning() && juce::Time::getMillisecondCounterHiRes() < end)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            avclog::deliverPostedMessages();
        } while (timerRunning() && juce::Time::getMillisecondCounterHiRes() < end);
    }

    bool timerRunning() const
    {
        if (panel == nullptr)
            return false;
        std::vector<juce::Component*> todo { panel.get() };
        while (! todo.empty())
        {
            auto* c = todo.back();
            todo.pop_back();
            if (auto* t = dynamic_cast<juce::Timer*> (c); t != nullptr && t->isTimerRunning())
                return true;
            if (auto* strip = dynamic_cast<ChannelStrip*> (c))
                if (strip->getLevelSender().isTimerRunning() || strip->getPanSender().isTimerRunning())
                    return true;
            if (auto* strip = dynamic_cast<OutputStrip*> (c);
                strip != nullptr && strip->getLevelSender().isTimerRunning())
                return true;
            for (auto* child : c->getChildren())
                todo.push_back (child);
        }
        return false;
    }

    // Empties the command log; what CAvcMixer holds (levels, mutes) stays as the panel left it.
    static void clearLog()
    {
        int32_t levels[MixerModel::slotCount], muted[MixerModel::slotCount];
        std::copy (std::begin (g_LevelCache), std::end (g_LevelCache), levels);
        std::copy (std::begin (g_MuteState), std::end (g_MuteState), muted);
        avclog::reset();
        std::copy (std::begin (levels), std::end (levels), g_LevelCache);
        std::copy (std::begin (muted), std::end (muted), g_MuteState);
    }

    void click (juce::Component& c)
    {
        mouse.click (c, c.getLocalBounds().getCentre());
        mouse.separate();
    }

    juce::Button& muteToggle (int t) const { return *panel->getMuteButton (t).toggle; }
    juce::Button& soloToggle (int t) const { return *panel->getSoloButton (t).toggle; }

    // Mute toggles as a string of 0/1 for tracks 0..6, and the solo toggles likewise.
    std::string mutes() const
    {
        std::string s;
        for (int t = 0; t < MixerPanel::numTracks; ++t)
            s += panel->getMuteButton (t).isMuted() ? '1' : '0';
        return s;
    }

    std::string solos() const
    {
        std::string s;
        for (int t = 0; t < MixerPanel::numTracks; ++t)
            s += panel->getSoloButton (t).isSoloed() ? '1' : '0';
        return s;
    }

    bool masterSoloLit() const { return panel->getMasterSoloButton().getToggleState(); }
    bool masterMuteLit() const { return panel->getMasterMuteButton().getToggleState(); }

    // Writes a property file of the given entries.
    static void writeEntries (const juce::File& file, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        MixerPropertyFile f (file);
        PropertyList list;
        for (const auto& e : entries)
            list.set (e.first, e.second);
        ASSERT_TRUE (f.setAll (list));
    }
};
} // namespace paneltest
