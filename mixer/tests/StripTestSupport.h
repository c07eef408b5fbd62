#pragma once

// The simulated unit behind the strips' tests: the driver stand-in runs in-process on a
// private socket, the mixer's one CAvcMixer opens it, and tests read the AV/C frames that
// reached the unit, in order.

#include "avc/CAvcMixer.h"
#include "ControlTestSupport.h"

#include <kst/driver/Server.h>
#include <kst/test/TempDir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace striptest
{
using Frame = std::vector<uint8_t>;

// The feature volume command CAvcMixer::SetVolume (pair, channel, level) sends.
inline Frame volumeFrame (int pair, int channel, int level)
{
    return { 0x00,
             0x08,
             0xB8,
             0x81,
             (uint8_t) (pair + 5),
             0x10,
             0x02,
             (uint8_t) channel,
             0x02,
             0x02,
             (uint8_t) ((level >> 1) - 128),
             0x00 };
}

// The feature LR balance command CAvcMixer::SetBalance (pair, channel, pan) sends.
inline Frame balanceFrame (int pair, int channel, int pan)
{
    const auto high = (uint8_t) (127 - pan);
    return { 0x00,
             0x08,
             0xB8,
             0x81,
             (uint8_t) (pair + 5),
             0x10,
             0x02,
             (uint8_t) channel,
             0x03,
             0x02,
             high,
             (uint8_t) (high == 0x7F ? 0xFE : 0x00) };
}

// The same frames in any order: for commands of independent timers that fall due together.
inline bool sameFramesInAnyOrder (std::vector<Frame> a, std::vector<Frame> b)
{
    std::sort (a.begin(), a.end());
    std::sort (b.begin(), b.end());
    return a == b;
}

inline std::string describe (const std::vector<Frame>& frames)
{
    std::string s;
    for (const auto& f : frames)
        s += "[" + kst::driver::hexBytes (f.data(), f.size()) + "] ";
    return s.empty() ? "(none)" : s;
}

class SimulatedUnit
{
public:
    // The process's one unit and CAvcMixer, made at first use. The unit is never destroyed;
    // only its folder goes when the program ends.
    static SimulatedUnit& get()
    {
        static const kst::test::TempDir folder { "kst-striptest" };
        static SimulatedUnit* const unit = new SimulatedUnit (folder);
        return *unit;
    }

    std::vector<Frame> frames() const { return server->engine().avcLog(); }
    kst::driver::Engine& engine() { return server->engine(); }
    void clear() { server->engine().clearLog(); }

    // Pumps the message loop until at least n frames have arrived; false after the timeout.
    bool waitForFrames (size_t n, int timeoutMs = 1000) const
    {
        return controltest::pumpUntil ([&] { return frames().size() >= n; }, timeoutMs);
    }

private:
    explicit SimulatedUnit (const kst::test::TempDir& folder)
    {
        server = std::make_unique<kst::driver::Server> (folder.file ("driver.sock"));
        std::string error;
        if (! server->start (&error))
            ADD_FAILURE() << "driver stand-in did not start: " << error;
        setenv ("KESTRUN_DRIVER_SOCKET", server->socketPath().c_str(), 1);
        if (g_AvcMixer == nullptr)
        {
            mixer = std::make_unique<CAvcMixer>();
            g_AvcMixer = mixer.get();
        }
        clear();
    }

    std::unique_ptr<kst::driver::Server> server;
    std::unique_ptr<CAvcMixer> mixer;
};

// Host window, mouse and a unit whose log is empty at the start of each test.
struct StripFixture : public ::testing::Test
{
    controltest::HostWindow host { 800, 600 };
    controltest::Pointer mouse { host };
    SimulatedUnit& unit = SimulatedUnit::get();

    StripFixture() { unit.clear(); }

    static double now() { return juce::Time::getMillisecondCounterHiRes(); }

    // Whether the condition held at every look before the given time (a loaded machine just
    // looks less often). Pumps the message loop meanwhile.
    static bool holdsUntil (double until, const std::function<bool()>& condition)
    {
        for (;;)
        {
            const auto t = now();
            if (t >= until)
                return true;
            if (! condition())
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
    }

    // No frame reached the unit before the given time.
    bool quietUntil (double until) const
    {
        return holdsUntil (until, [this] { return unit.frames().empty(); });
    }

    // Lets the commands of a construction go out (n frames, then quiet), then empties the log.
    void settle (size_t n)
    {
        EXPECT_TRUE (unit.waitForFrames (n)) << describe (unit.frames());
        controltest::pumpFor (20);
        unit.clear();
    }

    // A drag of a fader from fromY to toY, one pixel an event and an event a millisecond as
    // far as the machine keeps up. Reports the time of the last value change and the longest
    // pause between changes or after the last one: a loaded machine may pause longer than a
    // sender's 10 ms, and then sends during the drag are right.
    struct Drag
    {
        double lastChange = 0.0;
        double longestPause = 0.0;
        double lastValue = 0.0;
    };

    Drag drag (juce::Component& fader, std::function<double()> value, int fromY, int toY)
    {
        Drag d;
        mouse.step = 1;
        mouse.press (fader, { 11, fromY });
        d.lastValue = value();
        d.lastChange = now();
        for (int y = fromY;; y += (toY > fromY ? 1 : -1))
        {
            mouse.dragTo (fader, { 11, y });
            // Taken before the strip handles the change, so senders fall due 10 ms after it.
            const auto t = now();
            if (value() != d.lastValue)
            {
                d.longestPause = juce::jmax (d.longestPause, t - d.lastChange);
                d.lastChange = t;
                d.lastValue = value();
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            if (y == toY)
                break;
        }
        d.longestPause = juce::jmax (d.longestPause, now() - d.lastChange); // and up to the end
        mouse.release (fader, { 11, toY });
        mouse.separate();
        mouse.leave();
        return d;
    }

    // Milliseconds from `since` until n frames have arrived, or -1 after a second.
    double msUntilFrames (size_t n, double since) const { return unit.waitForFrames (n) ? now() - since : -1.0; }
};

} // namespace striptest
