/*
 * Keeps one running instance per user through a lock file held under flock and hands a later
 * start's message to it over a Unix-domain socket, both in a private per-user runtime folder. The
 * constructor works out the two paths once, and empty paths make every later step fail. The
 * running instance calls claimInstance, then listen: the event loop drives acceptClients for new
 * connections and readClient for each client's data, and closeClient tears both down. A second
 * start whose claim comes back taken calls send, which may wait on inotify for the socket name to
 * appear. stop and the destructor undo listen and then release the lock.
 */
#include "app/SingleInstanceChannel.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// Fails on an empty path or one that leaves no room for its terminating zero in sun_path;
// otherwise copies the path with that zero into a cleared address.
bool makeAddress (const juce::File& file, sockaddr_un& address)
{
    const auto path = file.getFullPathName().toStdString();
    if (path.empty() || path.size() >= sizeof (address.sun_path))
        return false;
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Every character that is not a letter or digit becomes an underscore, so "My App!" gives
// "My_App_".
juce::String fileNameFor (const juce::String& applicationName)
{
    juce::String name;
    for (auto c : applicationName)
        name << (juce::CharacterFunctions::isLetterOrDigit (c) ? juce::String::charToString (c) : juce::String ("_"));
    return name;
}

// Connects to the socket; true when connected (fd returned in out), errno kept otherwise.
bool tryConnect (const sockaddr_un& address, int& out)
{
    const int fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
    {
        out = fd;
        return true;
    }
    const int saved = errno;
    close (fd);
    errno = saved;
    return false;
}

// Sends until every byte is out; EINTR retries, and a zero or failed send returns false rather
// than looping. MSG_NOSIGNAL makes a closed peer fail with an error instead of raising SIGPIPE.
bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t n = send (fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t) n;
    }
    return true;
}
} // namespace

juce::File SingleInstanceChannel::runtimeFolder()
{
    juce::String base;
    // XDG_RUNTIME_DIR is used only when it is an absolute path; otherwise the folder falls back to
    // one in /tmp named with the user id.
    if (const char* xdg = getenv ("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg == '/')
        base = juce::String (xdg) + "/kestrun";
    else
        base = "/tmp/kestrun-" + juce::String ((int) getuid());

    const auto path = base.toStdString();
    if (mkdir (path.c_str(), 0700) != 0 && errno != EEXIST)
        return {};

    // lstat does not follow links, so a symbolic link in place of the folder fails S_ISDIR. The
    // folder must also be owned by this user and carry no group or other permission bits.
    struct stat st = {};
    if (lstat (path.c_str(), &st) != 0 || ! S_ISDIR (st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
        return {};
    return juce::File (base);
}

SingleInstanceChannel::SingleInstanceChannel (const juce::String& applicationName)
{
    const auto folder = runtimeFolder();
    // Without a safe folder both paths stay empty, so claimInstance reports unavailable and listen
    // and send return false.
    if (folder != juce::File())
    {
        socketFile = folder.getChildFile (fileNameFor (applicationName) + ".instance");
        lockFile = folder.getChildFile (fileNameFor (applicationName) + ".lock");
    }
}

SingleInstanceChannel::~SingleInstanceChannel()
{
    stop();
    // Closing the lock's descriptor releases the flock, after stop has removed the socket name.
    if (lockFd >= 0)
        close (lockFd);
}

SingleInstanceChannel::Claim SingleInstanceChannel::claimInstance (juce::String* errorText)
{
    const auto fail = [errorText] (const juce::String& text)
    {
        if (errorText != nullptr)
            *errorText = text;
        return Claim::unavailable;
    };

    // A second call after a successful claim returns claimed again without reopening the file.
    if (lockFd >= 0)
        return Claim::claimed;
    if (lockFile == juce::File())
        return fail ("no private runtime folder (XDG_RUNTIME_DIR/kestrun or /tmp/kestrun-"
                     + juce::String ((int) getuid()) + " exists but is not a folder of this user closed to others)");

    const auto path = lockFile.getFullPathName();
    // O_NOFOLLOW refuses a symbolic link at the lock's path. The descriptor stays open for as long
    // as the lock is held.
    const int fd = open (path.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail ("cannot open " + path + ": " + juce::String (strerror (errno)));

    while (flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        if (errno == EINTR)
            continue;
        const int error = errno;
        close (fd);
        // EWOULDBLOCK means another process holds the lock; the descriptor is closed either way.
        if (error == EWOULDBLOCK)
            return Claim::taken;
        return fail ("cannot lock " + path + ": " + juce::String (strerror (error)));
    }

    lockFd = fd;
    return Claim::claimed;
}

bool SingleInstanceChannel::listen (std::function<void (const juce::String&)> onMessage)
{
    // Stopping first lets a repeated listen replace the previous socket and drop its clients.
    stop();
    sockaddr_un finalAddress {}, tempAddress {};
    // The temporary name carries the process id, so two instances starting at once do not bind the
    // same name.
    const auto temp =
        socketFile.getSiblingFile (socketFile.getFileName() + "." + juce::String ((int) getpid()) + ".new");
    if (socketFile == juce::File() || ! makeAddress (socketFile, finalAddress) || ! makeAddress (temp, tempAddress))
        return false;

    // Non-blocking, so acceptClients can keep accepting until accept reports there is nothing more
    // waiting.
    const int fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;

    // Bound and listening under a private name first, then renamed over any stale socket, so
    // the name never refers to a socket that refuses connections.
    unlink (tempAddress.sun_path);
    struct stat st = {};
    if (bind (fd, reinterpret_cast<const sockaddr*> (&tempAddress), sizeof (tempAddress)) != 0 || ::listen (fd, 8) != 0
        || lstat (tempAddress.sun_path, &st) != 0 || rename (tempAddress.sun_path, finalAddress.sun_path) != 0)
    {
        unlink (tempAddress.sun_path);
        close (fd);
        return false;
    }

    listenFd = fd;
    // The inode is recorded after bind, so stop can later tell whether the name still refers to
    // this socket.
    boundInode = (unsigned long) st.st_ino;
    handler = std::move (onMessage);
    // The callback runs on the message loop, so handler is called on the message thread.
    juce::LinuxEventLoop::registerFdCallback (listenFd, [this] (int) { acceptClients(); });
    return true;
}

void SingleInstanceChannel::stop()
{
    // closeClient erases the entry, so the loop takes the first one each time until the map is
    // empty.
    while (! clients.empty())
        closeClient (clients.begin()->first);

    if (listenFd >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (listenFd);
        close (listenFd);
        listenFd = -1;

        // Remove the name only while it is still our socket (a later instance may own it).
        struct stat st = {};
        const auto path = socketFile.getFullPathName().toStdString();
        if (lstat (path.c_str(), &st) == 0 && (unsigned long) st.st_ino == boundInode && S_ISSOCK (st.st_mode))
            unlink (path.c_str());
    }
}

void SingleInstanceChannel::acceptClients()
{
    for (;;)
    {
        const int fd = accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;

        ucred peer {};
        socklen_t length = sizeof (peer);
        // Peers whose effective user differs from this process's are closed without reading
        // anything.
        if (getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid())
        {
            close (fd);
            continue;
        }
        // Each accepted client starts with an empty buffer that readClient fills.
        clients[fd] = {};
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int readyFd) { readClient (readyFd); });
    }
}

void SingleInstanceChannel::readClient (int fd)
{
    const auto it = clients.find (fd);
    // The callback may fire for a descriptor that has already been closed and removed.
    if (it == clients.end())
        return;

    char buffer[4096];
    for (;;)
    {
        const ssize_t n = recv (fd, buffer, sizeof (buffer), 0);
        if (n > 0)
        {
            // The limit is checked before appending: with 63 KiB buffered and a 4 KiB read, the
            // total passes 64 KiB and the client is dropped with nothing delivered.
            if (it->second.size() + (size_t) n > maxMessageBytes)
            {
                closeClient (fd); // oversized: dropped
                return;
            }
            it->second.append (buffer, (size_t) n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // more to come

        // End of the message (or an error): deliver what a clean end completed.
        const bool complete = n == 0;
        // The message is copied out before closeClient erases the buffer that it points into.
        const auto message = juce::String::fromUTF8 (it->second.data(), (int) it->second.size());
        closeClient (fd);
        if (complete && handler)
            handler (message);
        return;
    }
}

void SingleInstanceChannel::closeClient (int fd)
{
    // Unregistering before close keeps a reused descriptor number from reaching this client's
    // callback.
    juce::LinuxEventLoop::unregisterFdCallback (fd);
    close (fd);
    clients.erase (fd);
}

bool SingleInstanceChannel::send (const juce::String& message, int timeoutMs) const
{
    sockaddr_un address {};
    if (socketFile == juce::File() || ! makeAddress (socketFile, address))
        return false;

    // Connecting again and waiting for events both stop at this one deadline, whatever the number
    // of wake-ups.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    int fd = -1;
    int watch = -1;

    // Not there yet (the running instance is still starting): wait for the name to appear.
    if (! tryConnect (address, fd))
    {
        watch = inotify_init1 (IN_CLOEXEC | IN_NONBLOCK);
        // If inotify cannot be set up, the loop is skipped and the first failed connect is final.
        if (watch >= 0)
            inotify_add_watch (watch, socketFile.getParentDirectory().getFullPathName().toRawUTF8(),
                               IN_MOVED_TO | IN_CREATE);

        while (watch >= 0 && ! tryConnect (address, fd))
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p { watch, POLLIN, 0 };
            // A timeout or a failed poll ends the waiting; each wake-up drains the queued events
            // and tries to connect again.
            if (poll (&p, 1, (int) left.count()) <= 0)
                break;
            char events[4096];
            while (read (watch, events, sizeof (events)) > 0)
            {
            }
        }
        if (watch >= 0)
            close (watch);
    }
    if (fd < 0)
        return false;

    const auto utf8 = message.toStdString();
    // Closing right after the write ends the message for readClient, which delivers only on a
    // clean end. True means it was written, not that it was handled.
    const bool ok = writeAll (fd, utf8.data(), utf8.size());
    close (fd);
    return ok;
}
