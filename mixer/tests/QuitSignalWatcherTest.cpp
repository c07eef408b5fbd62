// SIGTERM and SIGHUP become a quit request on the message thread instead of ending the process.
#include "app/QuitSignalWatcher.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace WindowTest;

TEST (QuitSignalWatcher, TermAndHangUpReachTheCallbackOnTheMessageThread)
{
    for (int sig : { SIGTERM, SIGHUP })
    {
        int calls = 0;
        bool onMessageThread = false;
        {
            QuitSignalWatcher watcher (
                [&]
                {
                    ++calls;
                    onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                });
            // raise() delivers the signal at once, but the callback is not expected yet; pumpUntil
            // runs the message loop until it has been called.
            raise (sig);
            EXPECT_TRUE (pumpUntil ([&] { return calls > 0; })) << sig;
            EXPECT_TRUE (onMessageThread);
        }
        // After the watcher is destroyed, each signal has produced exactly one call.
        EXPECT_EQ (calls, 1);
    }
}

TEST (QuitSignalWatcher, DefaultHandlingIsBackOnceItIsGone)
{
    {
        QuitSignalWatcher watcher ([] {});
    }
    struct sigaction current = {};
    // Passing nullptr as the new action only reads the current SIGTERM disposition.
    sigaction (SIGTERM, nullptr, &current);
    EXPECT_EQ (current.sa_handler, SIG_DFL);
}
