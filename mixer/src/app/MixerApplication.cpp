#include "app/MixerApplication.h"

#include "looks/MixerLookAndFeel.h"
#include "app/MixerWindow.h"
#include "app/QuitSignalWatcher.h"
#include "app/SingleInstanceChannel.h"
#include "app/XDisplay.h"

#include <cstdio>

MixerApplication::MixerApplication() = default;

MixerApplication::~MixerApplication() = default;

const juce::String MixerApplication::getApplicationName() { return "Orvadnel Kestrun Mixer"; }

const juce::String MixerApplication::getApplicationVersion() { return "1.0"; }

// JUCE's single-instance check would hold one lock for the whole machine; the program keeps to
// one instance per logon session itself, at the start of initialise.
bool MixerApplication::moreThanOneInstanceAllowed() { return true; }

void MixerApplication::initialise (const juce::String&)
{
    // Before the instance is claimed: a mixer without a display must not take the session's
    // hand-overs.
    if (! XDisplay::open())
    {
        setApplicationReturnValue (1);
        quit();
        return;
    }

    instanceChannel = std::make_unique<SingleInstanceChannel> (getApplicationName());
    juce::String why;

    switch (instanceChannel->claimInstance (&why))
    {
        case SingleInstanceChannel::Claim::claimed:
            break;
        case SingleInstanceChannel::Claim::unavailable:
            std::fprintf (stderr, "KestrunMixer: %s; starting without checking for a running mixer\n", why.toRawUTF8());
            break;
        case SingleInstanceChannel::Claim::taken:
            handOverToRunningInstance();
            return;
    }

    // SIGTERM and SIGHUP end the program in order from the first moment it has a window.
    quitSignals = std::make_unique<QuitSignalWatcher> ([this] { systemRequestedQuit(); });

    lookAndFeel = std::make_unique<MixerLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    mainWindow = new MixerWindow();
    mainWindow->onDestroyed = [this] { mainWindow = nullptr; };

    mainWindow->centreOnWorkArea();
    mainWindow->toFront (true);

    // JUCE re-sends the window's bounds with its first paint; done later, that can push back a
    // transient position read while the window manager was still framing the window (seen as
    // the window at 0, 0). Paint now, while the bounds are the ones just set.
    if (auto* peer = mainWindow->getPeer())
        peer->performAnyPendingRepaintsNow();

    // The hand-over from later starts, now that there is a window to raise.
    const auto prefix = getApplicationName() + "/";
    instanceChannel->listen (
        [this, prefix] (const juce::String& message)
        {
            if (message.startsWith (prefix))
                anotherInstanceStarted (message.substring (prefix.length()));
        });
}

void MixerApplication::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow != nullptr)
        mainWindow->toFront (true);
}

// A second start in this session: the command line goes to the running mixer, and this one
// ends without a window. A lock holder that takes no hand-over (it is stuck, or cannot listen)
// is reported, and the program ends with status 1 rather than silently.
void MixerApplication::handOverToRunningInstance()
{
    const bool delivered =
        instanceChannel->send (getApplicationName() + "/" + getCommandLineParameters(), handOverTimeoutMs);
    if (! delivered)
    {
        std::fprintf (stderr,
                      "KestrunMixer: another mixer of this session holds %s but took no hand-over within %d ms; "
                      "not starting a second one\n",
                      instanceChannel->getLockFile().getFullPathName().toRawUTF8(), handOverTimeoutMs);
        setApplicationReturnValue (1);
    }

    instanceChannel.reset();
    quit();
}

void MixerApplication::shutdown()
{
    quitSignals.reset();
    if (instanceChannel != nullptr)
        instanceChannel->stop();
    if (mainWindow != nullptr)
        delete mainWindow; // its destructor clears mainWindow
    mainWindow = nullptr;

    // No component is left that draws with the look-and-feel.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel.reset();

    // The instance lock goes last: a next start reads the state file only once it is written.
    instanceChannel.reset();
}
