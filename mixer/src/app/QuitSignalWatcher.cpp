/*
 * Turns SIGTERM and SIGHUP into a call of the callback on JUCE's event loop, through a
 * process-wide non-blocking self-pipe. The handler writes one byte, and the loop's fd callback
 * drains the pipe and calls back. Setup happens only while the pipe is closed.
 */
#include "app/QuitSignalWatcher.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
int pipeFds[2] = { -1, -1 };

void onSignal (int)
{
    const char byte = 1;
    // The handler only writes to the pipe. If the pipe is full, the byte is dropped, and a wake-up
    // is already waiting.
    [[maybe_unused]] const auto n = write (pipeFds[1], &byte, 1);
}
} // namespace

QuitSignalWatcher::QuitSignalWatcher (std::function<void()> onQuitRequested)
    : callback (std::move (onQuitRequested))
{
    if (pipeFds[0] >= 0 || pipe2 (pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (pipeFds[0],
                                              [this] (int fd)
                                              {
                                                  char drain[64];
                                                  // Reads until the pipe is empty, so a burst of
                                                  // signals gives one callback.
                                                  while (read (fd, drain, sizeof (drain)) > 0)
                                                  {
                                                  }
                                                  if (callback)
                                                      callback();
                                              });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGHUP, &action, nullptr);
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    if (pipeFds[0] < 0)
        return;
    // The default handlers come back before the pipe closes, so no signal writes to a closed
    // descriptor.
    signal (SIGTERM, SIG_DFL);
    signal (SIGHUP, SIG_DFL);
    juce::LinuxEventLoop::unregisterFdCallback (pipeFds[0]);
    close (pipeFds[0]);
    close (pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}
