#include "state/MixerPropertyFile.h"

#include "state/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

MixerPropertyFile::MixerPropertyFile (const juce::File& f) : file (f)
{
    reload();
}

void MixerPropertyFile::reload()
{
    entries = readFile (file);
}

PropertyList MixerPropertyFile::readFile (const juce::File& f)
{
    const auto path = f.getFullPathName();
    if (path.isEmpty())
        return {};

    // Non-blocking so that a FIFO in the file's place cannot hang the open.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};

    std::vector<char> data;
    struct stat info {};

    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
    {
        data.resize ((std::size_t) std::min<off_t> (std::max<off_t> (info.st_size, 0), (off_t) maxFileBytes));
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
    }

    ::close (fd);
    return PropertyFileFormat::parse (data.data(), data.size());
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

bool MixerPropertyFile::setInt (const std::string& key, int value)     { return setString (key, intText (value)); }
bool MixerPropertyFile::setBool (const std::string& key, bool value)   { return setString (key, boolText (value)); }
bool MixerPropertyFile::setNumber (const std::string& key, double value) { return setString (key, numberText (value)); }

bool MixerPropertyFile::setAll (const PropertyList& values)
{
    for (const auto& [key, value] : values.getEntries())
        entries.set (key, value);

    return save();
}

bool MixerPropertyFile::save() const
{
    const auto bytes = PropertyFileFormat::serialise (entries);
    return AtomicFile::replaceContents (file.getFullPathName().toStdString(), bytes.data(), bytes.size());
}

std::string MixerPropertyFile::intText (int value)
{
    return std::to_string (value);
}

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
