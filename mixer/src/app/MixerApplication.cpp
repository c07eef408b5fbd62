#include "app/MixerApplication.h"

#include "looks/MixerLookAndFeel.h"
#include "app/MixerWindow.h"
#include "app/QuitSignalWatcher.h"
#include "app/SingleInstanceChannel.h"

MixerApplication::MixerApplication() = default;

MixerApplication::~MixerApplication() = default;

const juce::String MixerApplication::getApplicationName()
{
    return "Orvadnel Kestrun Mixer";
}

const juce::String MixerApplication::getApplicationVersion()
{
    return "1.0";
}

bool MixerApplication::moreThanOneInstanceAllowed()
{
    return false;
}

void MixerApplication::initialise (const juce::String&)
{
    initialised = true;

    // SIGTERM and SIGHUP end the program in order from the first moment it has a window.
    quitSignals = std::make_unique<QuitSignalWatcher> ([this] { systemRequestedQuit(); });

    // Never deleted: it outlives every component.
    juce::LookAndFeel::setDefaultLookAndFeel (new MixerLookAndFeel());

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
    instanceChannel = std::make_unique<SingleInstanceChannel> (getApplicationName());
    const auto prefix = getApplicationName() + "/";
    instanceChannel->listen ([this, prefix] (const juce::String& message)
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

void MixerApplication::shutdown()
{
    if (! initialised)
    {
        // A second start: JUCE found the lock taken. Hand the command line to the running one.
        SingleInstanceChannel channel (getApplicationName());
        channel.send (getApplicationName() + "/" + getCommandLineParameters(), handOverTimeoutMs);
        return;
    }

    quitSignals.reset();
    instanceChannel.reset();
    if (mainWindow != nullptr)
        delete mainWindow; // its destructor clears mainWindow
    mainWindow = nullptr;
}
