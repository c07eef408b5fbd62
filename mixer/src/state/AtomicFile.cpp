#include "state/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int maxSiblingAttempts = 1000;

std::string folderOf (const std::string& path)
{
    const auto slash = path.rfind ('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr (0, slash);
}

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

void syncFolder (const std::string& folder)
{
    const int fd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        (void) ::fsync (fd);
        ::close (fd);
    }
}
} // namespace

std::string AtomicFile::siblingName (const std::string& targetPath, int n)
{
    const auto slash = targetPath.rfind ('/');
    const auto nameStart = slash == std::string::npos ? 0 : slash + 1;
    auto dot = targetPath.rfind ('.');

    if (dot == std::string::npos || dot <= nameStart)
        dot = targetPath.size();

    return targetPath.substr (0, dot) + std::to_string (n) + targetPath.substr (dot);
}

bool AtomicFile::replaceContents (const std::string& targetPath, const void* data, std::size_t size,
                                  const BeforeReplace& beforeReplace)
{
    if (targetPath.empty())
        return false;

    struct stat targetInfo {};
    const bool targetExists = ::lstat (targetPath.c_str(), &targetInfo) == 0;

    if (targetExists && S_ISDIR (targetInfo.st_mode))
        return false;

    std::string sibling;
    int fd = -1;

    for (int n = 2; n < 2 + maxSiblingAttempts && fd < 0; ++n)
    {
        sibling = siblingName (targetPath, n);
        fd = ::open (sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

        if (fd < 0 && errno != EEXIST)
            return false;
    }

    if (fd < 0)
        return false;

    bool ok = true;

    if (targetExists && S_ISREG (targetInfo.st_mode))
        (void) ::fchmod (fd, targetInfo.st_mode & 07777);

    ok = writeAll (fd, data, size) && ::fsync (fd) == 0;
    ok = (::close (fd) == 0) && ok;

    if (ok && beforeReplace)
        beforeReplace (sibling);

    if (ok)
        ok = ::rename (sibling.c_str(), targetPath.c_str()) == 0;

    if (! ok)
    {
        ::unlink (sibling.c_str());
        return false;
    }

    syncFolder (folderOf (targetPath));
    return true;
}
