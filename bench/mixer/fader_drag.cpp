// A fader dragged through its range at one mouse event a millisecond: how many AV/C commands
// reach the unit, and how long the message thread spends per value change.
//
// The drag runs headless (JUCE without a display, the mouse through a stand-in window peer)
// against the in-process driver stand-in, exactly as the component tests do.

#include "../../mixer/tests/ControlTestSupport.h"

#include "avc/CAvcMixer.h"
#include "panel/ChannelStrip.h"
#include "controls/MixerSlider.h"

#include <kst/driver/Server.h>
#include <kst/test/TempDir.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace
{
double threadCpuMs()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1.0e6;
}

double now() { return juce::Time::getMillisecondCounterHiRes(); }

// Runs the message loop until the given time.
void pumpUntilTime (double until)
{
    while (now() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

struct Result
{
    int events = 0;
    int changes = 0;
    size_t commandsDuring = 0;
    size_t commandsTotal = 0;
    double cpuMsPerChange = 0.0;
    double cpuMsPerEvent = 0.0;
    double cpuMsTotal = 0.0;
    double wallMs = 0.0;
};

// Drag events one a millisecond, the pointer at the given heights in turn.
Result runDrag (kst::driver::Server& server, ChannelStrip& strip, controltest::Pointer& mouse,
                const std::vector<int>& ys, juce::ModifierKeys mods, double startLevel)
{
    auto& fader = strip.getFader();
    Result r;
    strip.setLevel (startLevel);
    controltest::pumpFor (30);
    server.engine().clearLog();

    mouse.mods = mods;
    mouse.step = 1;
    mouse.press (fader, { 11, ys.front() });
    double last = fader.getValue();
    const double cpu0 = threadCpuMs();
    const double start = now();
    double cpuWorking = 0.0;

    for (size_t i = 0; i < ys.size(); ++i)
    {
        const double c0 = threadCpuMs();
        mouse.dragTo (fader, { 11, ys[i] });
        // the posted change message and anything due: the strip's own work for this event
        juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
        cpuWorking += threadCpuMs() - c0;
        ++r.events;
        if (fader.getValue() != last)
        {
            ++r.changes;
            last = fader.getValue();
        }
        pumpUntilTime (start + (double) (i + 1)); // one event a millisecond
    }
    mouse.release (fader, { 11, ys.back() });
    r.commandsDuring = server.engine().avcLog().size();
    r.wallMs = now() - start;
    pumpUntilTime (now() + 50);
    r.commandsTotal = server.engine().avcLog().size();
    r.cpuMsPerChange = r.changes > 0 ? cpuWorking / r.changes : 0.0;
    r.cpuMsPerEvent = cpuWorking / r.events;
    r.cpuMsTotal = threadCpuMs() - cpu0;
    mouse.mods = {};
    mouse.separate();
    return r;
}
} // namespace

int main()
{
    setenv ("DISPLAY", ":9999", 1);
    juce::ScopedJuceInitialiser_GUI juceInit;

    const kst::test::TempDir folder { "kst-bench" };
    kst::driver::Server server (folder.file ("driver.sock"));
    std::string error;
    if (! server.start (&error))
    {
        std::fprintf (stderr, "driver stand-in: %s\n", error.c_str());
        return 1;
    }
    setenv ("KESTRUN_DRIVER_SOCKET", server.socketPath().c_str(), 1);
    g_AvcMixer = new CAvcMixer();

    {
        controltest::HostWindow host;
        controltest::Pointer mouse (host);
        ChannelStrip strip (0, 1);
        host.addAndMakeVisible (strip);
        strip.setBounds (0, 0, 72, 210);

        struct Scenario
        {
            const char* name;
            std::vector<int> ys;
            juce::ModifierKeys mods;
            double start;
        };
        std::vector<Scenario> scenarios;

        // Shift held: relative dragging, one pixel an event moves half a step, so 510 events
        // take the fader through every value from 0 to 255.
        {
            Scenario s { "shift-drag through all 255 values", {}, juce::ModifierKeys::shiftModifier, 0 };
            for (int i = 1; i <= 510; ++i)
                s.ys.push_back (153 - i);
            scenarios.push_back (s);
        }
        // Absolute dragging over the whole track, bottom (0) to top (255), in 255 events: the
        // skewed track has only 130 pixels, so fewer values are visited.
        {
            Scenario s { "absolute drag over the track", {}, {}, 0 };
            for (int i = 0; i < 255; ++i)
                s.ys.push_back (153 - (int) std::lround (i * 130.0 / 254.0));
            scenarios.push_back (s);
        }

        for (const auto& sc : scenarios)
        {
            const auto r = runDrag (server, strip, mouse, sc.ys, sc.mods, sc.start);
            std::printf ("%s: %d events in %.0f ms, %d value changes, final level %.0f\n"
                         "  AV/C commands: %zu during the drag, %zu in all\n"
                         "  message-thread CPU: %.1f us per change, %.1f us per event, %.1f ms in all\n",
                         sc.name, r.events, r.wallMs, r.changes, strip.getLevel(), r.commandsDuring, r.commandsTotal,
                         r.cpuMsPerChange * 1000.0, r.cpuMsPerEvent * 1000.0, r.cpuMsTotal);
        }

        // The strip's own share of a change: value, level text, sender restart and broadcast.
        {
            const int n = 20000;
            const double c0 = threadCpuMs();
            for (int i = 0; i < n; ++i)
                strip.setLevel (i % 2 == 0 ? 200 : 201);
            std::printf ("ChannelStrip::setLevel (synchronous change handling): %.1f us per change\n",
                         (threadCpuMs() - c0) * 1000.0 / n);
            controltest::pumpFor (30);
        }

        // For comparison: what one command costs the message thread (the send waits for the driver).
        server.engine().clearLog();
        const int n = 200;
        const double t0 = now();
        for (int i = 0; i < n; ++i)
            (void) g_AvcMixer->SetVolume (0, 1, i % 256);
        std::printf ("one CAvcMixer::SetVolume round trip: %.1f us (%zu frames logged)\n", (now() - t0) * 1000.0 / n,
                     server.engine().avcLog().size());
    }

    server.stop();
    return 0;
}
