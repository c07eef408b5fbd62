#include "state/MixerPropertyFile.h"

#include "state/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

MixerPropertyFile::MixerPropertyFile (const juce::File& f)
    : file (f)
{
    reload();
}

namespace
{
void report (const std::string& text) { std::fprintf (stderr, "KestrunMixer: %s\n", text.c_str()); }
} // namespace

void MixerPropertyFile::reload() { entries = readFile (file, &readWhole); }

PropertyList MixerPropertyFile::readFile (const juce::File& f, bool* whole)
{
    bool wholeIgnored = false;
    bool& wholeFile = whole != nullptr ? *whole : wholeIgnored;
    wholeFile = true;

    const auto path = f.getFullPathName();
    if (path.isEmpty())
        return {};

    // Non-blocking so that a FIFO in the file's place cannot hang the open.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        wholeFile = errno == ENOENT;
        return {};
    }

    std::vector<char> data;
    struct stat info = {};
    bool readToTheEnd = false;

    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
    {
        // One byte more than the reader takes, so that it sees the file go on.
        const auto fileSize = (std::size_t) std::max<off_t> (info.st_size, 0);
        data.resize (std::min (fileSize, maxFileBytes + 1));
        std::size_t got = 0;

        while (got < data.size())
        {
            const auto n = ::read (fd, data.data() + got, data.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += (std::size_t) n;
        }

        data.resize (got);
        readToTheEnd = got == fileSize;
    }

    ::close (fd);
    bool parsedWhole = false;
    auto list = PropertyFileFormat::parse (data.data(), data.size(), {}, &parsedWhole);
    wholeFile = readToTheEnd && parsedWhole;
    return list;
}

std::string MixerPropertyFile::getString (const std::string& key, const std::string& fallback) const
{
    const auto* value = entries.find (key);
    return value != nullptr ? *value : fallback;
}

int MixerPropertyFile::getInt (const std::string& key, int fallback) const
{
    const auto* value = entries.find (key);
    return value != nullptr ? leadingInt (*value) : fallback;
}

bool MixerPropertyFile::getBool (const std::string& key, bool fallback) const
{
    const auto* value = entries.find (key);
    return value != nullptr ? leadingInt (*value) != 0 : fallback;
}

bool MixerPropertyFile::setString (const std::string& key, const std::string& value)
{
    entries.set (key, value);
    return save();
}

bool MixerPropertyFile::setInt (const std::string& key, int value) { return setString (key, intText (value)); }
bool MixerPropertyFile::setBool (const std::string& key, bool value) { return setString (key, boolText (value)); }
bool MixerPropertyFile::setNumber (const std::string& key, double value) { return setString (key, numberText (value)); }

bool MixerPropertyFile::setAll (const PropertyList& values)
{
    for (const auto& [key, value] : values.getEntries())
        entries.set (key, value);

    return save();
}

bool MixerPropertyFile::save()
{
    const auto path = file.getFullPathName().toStdString();
    const auto bytes = PropertyFileFormat::serialise (entries);
    std::string error;

    // Never a file the reader would not take whole again (it would be kept aside at each start).
    const PropertyFileFormat::Limits limits;
    if (bytes.size() > maxFileBytes || entries.size() > limits.maxEntries)
    {
        report ("not saved: " + path + " would hold " + std::to_string (entries.size()) + " entries in "
                + std::to_string (bytes.size()) + " bytes, more than the mixer reads back ("
                + std::to_string (limits.maxEntries) + " entries, " + std::to_string (maxFileBytes) + " bytes)");
        return false;
    }

    // What was not read whole is kept before it is written over (a folder in the file's place
    // is left alone: the write below refuses it).
    struct stat info = {};
    if (! readWhole && ::lstat (path.c_str(), &info) == 0 && ! S_ISDIR (info.st_mode))
    {
        std::string keptAs;
        if (! AtomicFile::keepAside (path, keptAs, &error))
        {
            report ("not saved: " + error);
            return false;
        }
        report (path + " was not read whole; it is kept as " + keptAs);
    }
    readWhole = true;

    if (! AtomicFile::replaceContents (path, bytes.data(), bytes.size(), {}, &error))
    {
        report ("not saved: " + error);
        return false;
    }

    return true;
}

std::string MixerPropertyFile::intText (int value) { return std::to_string (value); }

std::string MixerPropertyFile::numberText (double value)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.9g", value);
    return text;
}

int MixerPropertyFile::leadingInt (const std::string& text)
{
    std::size_t i = 0;
    const auto n = text.size();

    while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;

    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    long long v = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        v = v * 10 + (text[i] - '0');
        if (v > (long long) INT_MAX + 1)
            v = (long long) INT_MAX + 1;
    }

    if (negative)
        v = -v;

    return (int) std::max<long long> (INT_MIN, std::min<long long> (INT_MAX, v));
}
