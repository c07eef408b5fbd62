/*
 * Holds one file's property list in memory and writes every change back through AtomicFile.
 * readFile accepts only a regular file, reads at most maxFileBytes + 1 bytes and parses them. It
 * records whether the file was read and parsed whole, whether it has the magic, and a problem
 * text; reload stores these in readWhole, readProblem and propertyFile. Each setter updates
 * entries, then rewrites the whole file, naming its own keys as those to keep. write trims other
 * keys to the reader's limits, keeps the old file aside when it was not read whole or loses keys,
 * and replaces it.
 */
#include "state/MixerPropertyFile.h"

#include "state/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The file is read at once, so getReadProblem describes it as it was at construction.
MixerPropertyFile::MixerPropertyFile (const juce::File& f)
    : file (f)
{
    reload();
}

namespace
{
void report (const std::string& text) { std::fprintf (stderr, "KestrunMixer: %s\n", text.c_str()); }

std::string errorText (int error) { return std::strerror (error); }
} // namespace

void MixerPropertyFile::reload() { entries = readFile (file, &readWhole, &readProblem, &propertyFile); }

PropertyList MixerPropertyFile::readFile (const juce::File& f, bool* whole, std::string* problem, bool* propertyFile)
{
    bool wholeIgnored = false, magicIgnored = false;
    std::string problemIgnored;
    // Null out-parameters are redirected to locals, so the code below writes all three
    // unconditionally.
    bool& wholeFile = whole != nullptr ? *whole : wholeIgnored;
    std::string& why = problem != nullptr ? *problem : problemIgnored;
    bool& magic = propertyFile != nullptr ? *propertyFile : magicIgnored;
    wholeFile = true;
    magic = false;
    why.clear();

    const auto path = f.getFullPathName();
    if (path.isEmpty())
    {
        why = "no file name was given";
        return {};
    }

    // Only a regular file is opened: opening a device can act on it.
    struct stat info = {};
    if (::stat (path.toRawUTF8(), &info) != 0)
    {
        const int error = errno;
        // A missing file counts as whole: writing it loses nothing, so write keeps no copy.
        wholeFile = error == ENOENT;
        why = error == ENOENT ? std::string ("the file does not exist") : "it cannot be read: " + errorText (error);
        return {};
    }

    if (! S_ISREG (info.st_mode))
    {
        wholeFile = false;
        why = S_ISDIR (info.st_mode) ? "it is a folder, not a file" : "it is not a regular file";
        return {};
    }

    // Non-blocking so that a FIFO put in the file's place meanwhile cannot hang the open.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        const int error = errno;
        wholeFile = error == ENOENT;
        why = error == ENOENT ? std::string ("the file does not exist") : "it cannot be read: " + errorText (error);
        return {};
    }

    std::vector<char> data;
    bool readToTheEnd = false;
    int readError = 0;

    // The opened descriptor is checked again, because the name may have been replaced between stat
    // and open.
    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
    {
        // One byte more than the reader takes, so that it sees the file go on.
        const auto fileSize = (std::size_t) std::max<off_t> (info.st_size, 0);
        // A file maxFileBytes + 50 bytes long is read as maxFileBytes + 1 bytes; got then differs
        // from fileSize, and the size message is chosen.
        data.resize (std::min (fileSize, maxFileBytes + 1));
        std::size_t got = 0;

        while (got < data.size())
        {
            const auto n = ::read (fd, data.data() + got, data.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                readError = errno;
            // A read of 0 bytes means the file shrank, and readToTheEnd turns false; a file that
            // grew is read only up to its stat size.
            if (n <= 0)
                break;
            got += (std::size_t) n;
        }

        data.resize (got);
        readToTheEnd = got == fileSize;

        // Only the first problem is reported: a read error, then the size, then a change while
        // reading.
        if (readError != 0)
            why = "it cannot be read whole: " + errorText (readError);
        else if (fileSize > maxFileBytes)
            why = "it is larger than a mix file can be (" + std::to_string (maxFileBytes) + " bytes)";
        else if (! readToTheEnd)
            why = "it cannot be read whole: it changed while it was read";
    }
    else
    {
        why = "it is not a regular file";
    }

    ::close (fd);
    bool parsedWhole = false;
    // Even a file with a problem yields the entries parsed so far; wholeFile stays false, so the
    // next write keeps the file aside.
    auto list = PropertyFileFormat::parse (data.data(), data.size(), {}, &parsedWhole);
    wholeFile = readToTheEnd && parsedWhole;
    magic = PropertyFileFormat::hasMagic (data.data(), data.size());

    // The magic and damage texts apply only when the read itself gave no problem.
    if (why.empty() && ! magic)
        why = "it is not a mix file: it does not begin with \"PROP\" or \"CPRP\"";
    else if (why.empty() && ! parsedWhole)
        why = "it is damaged: its entries are cut short or do not make up the whole file";

    return list;
}

std::string MixerPropertyFile::getString (const std::string& key, const std::string& fallback) const
{
    // A missing key gives the fallback; a present value that is not a number gives 0 through
    // leadingInt.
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
    // "yes" reads as 0 and so as false; "1" and "-3" read as true.
    return value != nullptr ? leadingInt (*value) != 0 : fallback;
}

bool MixerPropertyFile::setString (const std::string& key, const std::string& value)
{
    // entries changes even when the write below fails, so memory and file can then differ.
    entries.set (key, value);
    PropertyList stored;
    stored.set (key, value);
    // Only this key is kept for sure; other keys may be dropped to make room for it.
    return write (stored);
}

bool MixerPropertyFile::setInt (const std::string& key, int value) { return setString (key, intText (value)); }
bool MixerPropertyFile::setBool (const std::string& key, bool value) { return setString (key, boolText (value)); }
bool MixerPropertyFile::setNumber (const std::string& key, double value) { return setString (key, numberText (value)); }

// All the given keys are kept, and only other keys may be dropped.
bool MixerPropertyFile::setAll (const PropertyList& values)
{
    for (const auto& [key, value] : values.getEntries())
        entries.set (key, value);

    return write (values);
}

// Nothing is kept for sure, so any key may be dropped when the list exceeds the limits.
bool MixerPropertyFile::save() { return write ({}); }

namespace
{
// The entries in their order, those of keep all there and the others as long as they fit within
// the reader's limits; dropped receives how many others were left out.
PropertyList fitWithinLimits (const PropertyList& entries, const PropertyList& keep, std::size_t& dropped)
{
    const PropertyFileFormat::Limits limits;
    // Each entry is counted as key length plus value length plus two: "gain" with "0.5" counts 9.
    const auto entryBytes = [] (const PropertyList::Entry& e) { return e.first.size() + e.second.size() + 2; };
    std::size_t count = 0, bytes = 8; // magic and count

    for (const auto& entry : entries.getEntries())
    {
        // The first pass counts the kept entries, so the others can only fill the room left after
        // them.
        if (keep.contains (entry.first))
        {
            ++count;
            bytes += entryBytes (entry);
        }
    }

    PropertyList fitted;
    bool room = true;
    dropped = 0;

    for (const auto& entry : entries.getEntries())
    {
        if (! keep.contains (entry.first))
        {
            // Once room is false it stays false: with others A, B and C where B does not fit, B
            // and C are both dropped (dropped is 2), even if C alone would fit.
            room = room && count < limits.maxEntries && bytes + entryBytes (entry) <= MixerPropertyFile::maxFileBytes;
            if (! room)
            {
                ++dropped;
                continue;
            }
            ++count;
            bytes += entryBytes (entry);
        }
        // Kept entries are added even beyond the limits; write's second fits check then refuses
        // the result.
        fitted.set (entry.first, entry.second);
    }

    return fitted;
}
} // namespace

bool MixerPropertyFile::write (const PropertyList& keep)
{
    const auto path = file.getFullPathName().toStdString();
    const PropertyFileFormat::Limits limits;
    const auto fits = [&] (const PropertyList& list, const std::string& bytes)
    { return bytes.size() <= maxFileBytes && list.size() <= limits.maxEntries; };
    const auto fail = [this] (const std::string& error)
    {
        writeError = error;
        report ("not saved: " + error);
        return false;
    };

    writeError.clear();
    auto bytes = PropertyFileFormat::serialise (entries);
    std::size_t dropped = 0;
    PropertyList fitted;

    // Never a file the reader would not take whole again (it would be kept aside at each start):
    // the other keys make room for those being stored, as far as they must.
    if (! fits (entries, bytes))
    {
        fitted = fitWithinLimits (entries, keep, dropped);
        bytes = PropertyFileFormat::serialise (fitted);
        if (! fits (fitted, bytes))
            return fail (path + " would hold " + std::to_string (fitted.size()) + " entries in "
                         + std::to_string (bytes.size()) + " bytes, more than the mixer reads back ("
                         + std::to_string (limits.maxEntries) + " entries, " + std::to_string (maxFileBytes)
                         + " bytes)");
    }

    // What was not read whole, or loses keys now, is kept before it is written over (a folder in
    // the file's place is left alone: the write below refuses it).
    struct stat info = {};
    std::string error;
    // A file that does not exist gets no copy, and a failed copy stops the write with the file
    // unchanged.
    if ((! readWhole || dropped > 0) && ::lstat (path.c_str(), &info) == 0 && ! S_ISDIR (info.st_mode))
    {
        std::string keptAs;
        if (! AtomicFile::keepAside (path, keptAs, &error))
            return fail (error);

        if (dropped > 0)
            report (path + " has more keys than the mixer reads back; " + std::to_string (dropped)
                    + " of its other keys are left out, and the whole file is kept as " + keptAs);
        else
            report (path + " was not read whole; it is kept as " + keptAs);
    }
    // Set once a copy exists, so later writes through this object make no further copy, also when
    // the replace below fails.
    readWhole = true;

    if (! AtomicFile::replaceContents (path, bytes.data(), bytes.size(), {}, &error))
        return fail (error);

    // The trimmed list replaces entries only after a successful write; after a failure, memory
    // still holds the dropped keys.
    if (dropped > 0)
        entries = std::move (fitted);

    return true;
}

std::string MixerPropertyFile::intText (int value) { return std::to_string (value); }

std::string MixerPropertyFile::numberText (double value)
{
    char text[64];
    // Nine significant digits: 1.0 / 3 gives "0.333333333" and 1e10 gives "1e+10".
    std::snprintf (text, sizeof (text), "%.9g", value);
    return text;
}

int MixerPropertyFile::leadingInt (const std::string& text)
{
    std::size_t i = 0;
    const auto n = text.size();

    // Skips a space and the characters tab through carriage return, the C locale's white space.
    while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;

    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    long long v = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        v = v * 10 + (text[i] - '0');
        // Capping at INT_MAX + 1 stops a long digit string from overflowing v, and lets
        // "-2147483648" give INT_MIN exactly.
        if (v > (long long) INT_MAX + 1)
            v = (long long) INT_MAX + 1;
    }

    if (negative)
        v = -v;

    // "+2147483648" gives INT_MAX, "12abc" gives 12, and "" or "abc" gives 0.
    return (int) std::max<long long> (INT_MIN, std::min<long long> (INT_MAX, v));
}
