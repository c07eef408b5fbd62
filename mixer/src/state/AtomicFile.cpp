/*
 * Replaces a file's content through a numbered sibling in the same folder. replaceContents first
 * clears leftovers of killed saves, then creates the first free sibling exclusively. It locks and
 * marks that sibling with the pending attribute, writes and fsyncs it, renames it over the target
 * and syncs the folder. removeLeftovers and isLeftover use the same naming rule as siblingName
 * (numberPosition and isSiblingName), so they only consider names a save could have made.
 * keepAside stands apart: it gives an existing file a second, time-stamped name before its content
 * is replaced, and every failure becomes text built with strerror.
 */
#include "state/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{
std::string folderOf (const std::string& path)
{
    // "a/b.ksm" gives "a", "/b.ksm" gives "/" and "b.ksm" gives ".", so openat and the folder sync
    // always get a usable folder.
    const auto slash = path.rfind ('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr (0, slash);
}

std::string fileNameOf (const std::string& path)
{
    // A path ending in a slash gives an empty name.
    const auto slash = path.rfind ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

// Where siblingName puts the number: before the last dot of the file name, unless that dot
// starts the name.
std::size_t numberPosition (const std::string& name)
{
    // "live.ksm" gives 4 and "a.tar.gz" gives 5 (before ".gz"); ".hidden" gives 7, so the number
    // is appended to the whole name.
    const auto dot = name.rfind ('.');
    return dot == std::string::npos || dot == 0 ? name.size() : dot;
}

// Whether name is "<stem><n><ext>" for the target name "<stem><ext>", with n >= 2 written as
// siblingName writes it (no leading zero).
bool isSiblingName (const std::string& name, const std::string& targetName)
{
    // For the target "mix.ksm" the stem is "mix" and the extension ".ksm"; "mix12.ksm" then leaves
    // the digits "12".
    const auto at = numberPosition (targetName);
    const auto stem = targetName.substr (0, at);
    const auto ext = targetName.substr (at);

    // The size test demands at least one character between stem and extension, and it keeps the
    // two compared windows from overlapping.
    if (name.size() <= stem.size() + ext.size() || name.compare (0, stem.size(), stem) != 0
        || name.compare (name.size() - ext.size(), ext.size(), ext) != 0)
        return false;

    const auto digits = name.substr (stem.size(), name.size() - stem.size() - ext.size());
    // "mix1.ksm" and "mix02.ksm" are refused: numbering starts at 2, and std::to_string never
    // writes a leading zero.
    if (digits.find_first_not_of ("0123456789") != std::string::npos || digits[0] == '0' || digits == "1")
        return false;

    // Only the numbers siblingName can produce.
    return digits.size() < 10 || (digits.size() == 10 && digits <= std::to_string (INT_MAX));
}

// Reads errno when it is called, so it must come straight after the failing call.
std::string failure (const std::string& what) { return what + ": " + std::strerror (errno); }

void setError (std::string* error, const std::string& text)
{
    if (error != nullptr)
        *error = text;
}

// Loops over short writes and retries on EINTR; any other error returns false with errno still set
// from write.
bool writeAll (int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto n = ::write (fd, p, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= (std::size_t) n;
    }

    return true;
}

void lockWhole (int fd)
{
    // Retries only on EINTR; any other flock failure leaves the file unlocked without a report.
    while (::flock (fd, LOCK_EX) != 0 && errno == EINTR)
    {
    }
}

void syncFolder (const std::string& folder)
{
    // Makes the rename itself durable; a folder that cannot be opened or synced is ignored,
    // because the new content is already in place.
    const int fd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        (void) ::fsync (fd);
        ::close (fd);
    }
}

// Whether the open file is a sibling a killed save left for the target name: a regular file of
// this user with no other name, marked for that target, and locked by no live writer. The lock
// is kept on fd when it is.
bool isLeftover (int fd, const std::string& targetName)
{
    // A file with a second hard link (st_nlink above 1) is never taken.
    struct stat info = {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1)
        return false;

    // Non-blocking, so a sibling still held by a live save fails here at once; a lock taken here
    // is released when the caller closes fd.
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
        return false;

    // A missing attribute, or one longer than the buffer, makes fgetxattr return a negative
    // length, and the file is not a leftover.
    char mark[NAME_MAX + 1];
    const auto length = ::fgetxattr (fd, AtomicFile::pendingAttribute, mark, sizeof (mark));
    if (length < 0 || std::string (mark, (std::size_t) length) != targetName)
        return false;

    // Deleted meanwhile by another cleaner (whose name may now belong to a new sibling).
    return ::fstat (fd, &info) == 0 && info.st_nlink == 1;
}
} // namespace

std::string AtomicFile::siblingName (const std::string& targetPath, int n)
{
    // Only the file-name part is searched for the dot: "/m/live.ksm" with 2 gives "/m/live2.ksm",
    // and "/m/v1.0/mix" gives "/m/v1.0/mix2".
    const auto slash = targetPath.rfind ('/');
    const auto nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = nameStart + numberPosition (targetPath.substr (nameStart));

    return targetPath.substr (0, dot) + std::to_string (n) + targetPath.substr (dot);
}

int AtomicFile::removeLeftovers (const std::string& targetPath)
{
    const auto targetName = fileNameOf (targetPath);
    // An unreadable folder gives 0; replaceContents ignores the count and goes on.
    DIR* folder = ::opendir (folderOf (targetPath).c_str());
    if (folder == nullptr)
        return 0;

    const int folderFd = ::dirfd (folder);
    int removed = 0;

    while (const auto* entry = ::readdir (folder))
    {
        const std::string name = entry->d_name;
        if (! isSiblingName (name, targetName))
            continue;

        // O_NOFOLLOW skips a symlink that has a sibling's name, O_NONBLOCK keeps a FIFO from
        // hanging the open, and read-only access is enough for flock and fgetxattr.
        const int fd = ::openat (folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;

        struct stat opened = {}, named = {};
        // After the lock, the name must still lead to the inode that was opened (same st_dev and
        // st_ino). Otherwise unlinkat could delete a file another process put under that name
        // meanwhile.
        if (isLeftover (fd, targetName) && ::fstat (fd, &opened) == 0
            && ::fstatat (folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && opened.st_dev == named.st_dev
            && opened.st_ino == named.st_ino && ::unlinkat (folderFd, name.c_str(), 0) == 0)
            ++removed;

        ::close (fd);
    }

    ::closedir (folder);
    return removed;
}

bool AtomicFile::replaceContents (const std::string& targetPath, const void* data, std::size_t size,
                                  const BeforeReplace& beforeReplace, std::string* error)
{
    if (targetPath.empty())
    {
        setError (error, "no file name");
        return false;
    }

    struct stat targetInfo = {};
    // lstat does not follow links, so a symlink target is replaced by the regular file itself, and
    // its mode is not copied.
    const bool targetExists = ::lstat (targetPath.c_str(), &targetInfo) == 0;

    if (targetExists && S_ISDIR (targetInfo.st_mode))
    {
        setError (error, targetPath + ": is a folder");
        return false;
    }

    removeLeftovers (targetPath);

    std::string sibling;
    int fd = -1;

    // Counts up from 2 while the name exists; O_EXCL with O_NOFOLLOW never opens an existing file
    // or link. Any other error, or reaching INT_MAX, ends the save.
    for (int n = 2; fd < 0; ++n)
    {
        sibling = siblingName (targetPath, n);
        fd = ::open (sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

        if (fd < 0 && (errno != EEXIST || n == INT_MAX))
        {
            setError (error, failure ("cannot create " + sibling));
            return false;
        }
    }

    // Locked and marked until it has its final name, so that no other save takes it for a
    // leftover. Without extended attributes (some file systems) a leftover is simply kept.
    lockWhole (fd);
    // The mark holds only the file name, the same string isLeftover compares.
    const auto targetName = fileNameOf (targetPath);
    (void) ::fsetxattr (fd, pendingAttribute, targetName.data(), targetName.size(), 0);

    // The replacement keeps an existing regular target's permission bits; a new file gets 0666
    // less the umask.
    if (targetExists && S_ISREG (targetInfo.st_mode))
        (void) ::fchmod (fd, targetInfo.st_mode & 07777);

    // The content reaches the disk before the name points at it, so a crash leaves either the old
    // or the new content under the target name.
    bool ok = writeAll (fd, data, size) && ::fsync (fd) == 0;
    if (! ok)
        setError (error, failure ("cannot write " + sibling));

    // The hook runs only for a sibling that is fully written and synced.
    if (ok && beforeReplace)
        beforeReplace (sibling);

    if (ok && ::rename (sibling.c_str(), targetPath.c_str()) != 0)
    {
        setError (error, failure ("cannot replace " + targetPath));
        ok = false;
    }

    // The mark is removed only from a file that now carries the target's name. A failed sibling is
    // unlinked while still locked, so no concurrent cleaner acts on it.
    if (ok)
        (void) ::fremovexattr (fd, pendingAttribute);
    else
        ::unlink (sibling.c_str());

    ::close (fd);

    if (ok)
        syncFolder (folderOf (targetPath));
    return ok;
}

bool AtomicFile::keepAside (const std::string& path, std::string& keptAs, std::string* error)
{
    char stamp[32];
    const std::time_t now = std::time (nullptr);
    std::tm utc {};
    ::gmtime_r (&now, &utc);
    // "%Y%m%dT%H%M%SZ" yields 16 characters, which fit the 32-byte buffer.
    std::strftime (stamp, sizeof (stamp), "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = path + ".bad-" + stamp;

    for (int n = 1; n < INT_MAX; ++n)
    {
        keptAs = n == 1 ? base : base + "-" + std::to_string (n);

        // A hard link leaves path untouched; EEXIST moves on to "-2", "-3", and so on.
        if (::link (path.c_str(), keptAs.c_str()) == 0)
            return true;
        if (errno == EEXIST)
            continue;

        // Reached when link fails for another reason, such as a file system without hard links.
        // RENAME_NOREPLACE never overwrites an existing name.
        if (::renameat2 (AT_FDCWD, path.c_str(), AT_FDCWD, keptAs.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EEXIST)
            break;
    }

    // The message names the last name tried before keptAs is emptied.
    setError (error, failure ("cannot keep " + path + " aside as " + keptAs));
    keptAs.clear();
    return false;
}
