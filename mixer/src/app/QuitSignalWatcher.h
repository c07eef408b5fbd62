// Turns SIGTERM and SIGHUP (a session ending, `kill`) into a quit request on the message
// thread, so the program shuts down in order (and the panel writes its state) instead of dying.
// JUCE on Linux handles only SIGINT.
#pragma once

#include <functional>

class QuitSignalWatcher
{
public:
    explicit QuitSignalWatcher (std::function<void()> onQuitRequested);
    ~QuitSignalWatcher();

private:
    std::function<void()> callback;
};
