// Hands a second start's command line to the running mixer. JUCE takes the single-instance
// lock on Linux but does not deliver the second start's message, so the running instance
// listens on a Unix-domain socket in the user's runtime folder ($XDG_RUNTIME_DIR/kestrun, else
// /tmp/kestrun-<uid>; mode 0700, owned by the user), named from the application name, and
// accepts messages only from peers of its own user.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <string>

class SingleInstanceChannel
{
public:
    explicit SingleInstanceChannel (const juce::String& applicationName);
    ~SingleInstanceChannel();

    // The socket path, or empty when no safe runtime folder can be had.
    juce::File getSocketFile() const { return socketFile; }

    // Running instance: listens and calls onMessage on the message thread with each complete
    // message. The socket appears under its name only once it accepts connections. False when
    // the runtime folder is unsafe or the socket cannot be made.
    bool listen (std::function<void (const juce::String&)> onMessage);
    void stop();

    // Second instance: delivers one message, waiting at most timeoutMs for the running
    // instance's socket to appear (it blocks on inotify, it does not poll). False if it could
    // not be delivered.
    bool send (const juce::String& message, int timeoutMs) const;

    static constexpr size_t maxMessageBytes = 64 * 1024;

    // The per-user runtime folder, created 0700 if missing; empty if it exists but is not a
    // directory owned by this user and closed to others.
    static juce::File runtimeFolder();

private:
    void acceptClients();
    void readClient (int fd);
    void closeClient (int fd);

    juce::File socketFile;
    int listenFd = -1;
    unsigned long boundInode = 0;
    std::map<int, std::string> clients;
    std::function<void (const juce::String&)> handler;
};
