// One running mixer per logon session, and the hand-over of a second start's command line to
// it. Both live in the session's runtime folder ($XDG_RUNTIME_DIR/kestrun, else
// /tmp/kestrun-<uid>; mode 0700, owned by the user), named from the application name: the
// instance lock, a file held under flock(2) by the running instance (released by the system
// when it ends, however it ends), and a Unix-domain socket on which the running instance
// listens, accepting messages only from peers of its own user. (JUCE's own lock is one file in
// /var/tmp for the whole machine, and JUCE does not deliver the second start's message.)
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
    // The instance lock's path, or empty like the socket's.
    juce::File getLockFile() const { return lockFile; }

    enum class Claim
    {
        claimed,    // this object holds the instance lock until it is destroyed
        taken,      // another process of this session holds it
        unavailable // no safe runtime folder, or the lock file cannot be opened or locked
    };

    // Takes the session's instance lock without waiting. errorText (when given) receives why
    // it is unavailable.
    Claim claimInstance (juce::String* errorText = nullptr);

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

    juce::File socketFile, lockFile;
    int lockFd = -1;
    int listenFd = -1;
    unsigned long boundInode = 0;
    std::map<int, std::string> clients;
    std::function<void (const juce::String&)> handler;
};
