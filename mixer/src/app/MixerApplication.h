// The mixer's application object: one running instance per logon session, the default
// look-and-feel, and the one main window, created at start-up and deleted when it is closed or
// at shut-down.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MixerLookAndFeel;
class MixerWindow;
class QuitSignalWatcher;
class SingleInstanceChannel;

class MixerApplication : public juce::JUCEApplication
{
public:
    MixerApplication();
    ~MixerApplication() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

    // Owned; null before initialise and again once the window has been destroyed.
    MixerWindow* mainWindow = nullptr;

    // How long a second start waits for the running instance to take its message.
    static constexpr int handOverTimeoutMs = 5000;

private:
    void handOverToRunningInstance();

    std::unique_ptr<SingleInstanceChannel> instanceChannel;
    std::unique_ptr<QuitSignalWatcher> quitSignals;
    // The default look-and-feel: it outlives the main window and goes at shut-down.
    std::unique_ptr<MixerLookAndFeel> lookAndFeel;
};
