/*
 * Reads and writes the binary property-file layout: four magic bytes, "PROP" for plain or "CPRP"
 * for zlib-compressed, then a payload of a little-endian 32-bit entry count followed by each key
 * and value as a zero-terminated string. parse chooses the branch by the magic, inflates
 * compressed content within the byte limit and hands the payload to parsePayload, which applies
 * the entry limit. A read counts as whole only when payloadOf, re-serialising the parsed list,
 * reproduces the input byte for byte.
 */
#include "state/PropertyFileFormat.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

namespace
{
constexpr char plainMagic[4] = { 'P', 'R', 'O', 'P' };
constexpr char compressedMagic[4] = { 'C', 'P', 'R', 'P' };

// Built from single bytes, so the result does not depend on the host's byte order; memcpy turns
// the unsigned bits into a signed value, e.g. FF FF FF FF reads as -1.
std::int32_t readInt32LE (const std::uint8_t* p)
{
    const std::uint32_t v = (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16)
                            | ((std::uint32_t) p[3] << 24);
    std::int32_t result;
    std::memcpy (&result, &v, sizeof (result));
    return result;
}

void appendInt32LE (std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back ((char) ((v >> (8 * i)) & 0xff));
}

// Reads one zero-terminated string starting at pos; a string cut off by the end of the data is
// taken as far as it goes, and terminated says whether it ended with its zero byte.
std::string readString (const std::uint8_t* data, std::size_t size, std::size_t& pos, bool& terminated)
{
    const auto* begin = data + pos;
    const auto* end = data + size;
    const auto* zero = std::find (begin, end, (std::uint8_t) 0);
    std::string s (reinterpret_cast<const char*> (begin), (std::size_t) (zero - begin));
    terminated = zero != end;
    pos = (std::size_t) (zero - data) + (terminated ? 1 : 0);
    return s;
}

std::string payloadOf (const PropertyList& list)
{
    std::string out;
    const auto& entries = list.getEntries();
    // The count is capped at INT32_MAX so it stays non-negative when read back as signed.
    appendInt32LE (out, (std::uint32_t) std::min<std::size_t> (entries.size(), INT32_MAX));

    for (const auto& [key, value] : entries)
    {
        // Appending through c_str stops at the first zero byte, so a key or value holding one is
        // written only up to it.
        out.append (key.c_str());
        out.push_back ('\0');
        out.append (value.c_str());
        out.push_back ('\0');
    }

    return out;
}
} // namespace

bool PropertyFileFormat::hasMagic (const void* data, std::size_t size)
{
    return data != nullptr && size >= 4
           && (std::memcmp (data, plainMagic, 4) == 0 || std::memcmp (data, compressedMagic, 4) == 0);
}

PropertyList PropertyFileFormat::parse (const void* data, std::size_t size, const Limits& limits, bool* whole)
{
    // Empty input counts as whole; anything else stays not whole unless a branch below proves it.
    if (whole != nullptr)
        *whole = size == 0;

    if (data == nullptr || size < 4)
        return {};

    const auto* bytes = static_cast<const std::uint8_t*> (data);

    if (std::memcmp (bytes, plainMagic, 4) == 0)
    {
        const auto contentSize = std::min (size - 4, limits.maxContentBytes);
        auto list = parsePayload (bytes + 4, contentSize, limits, contentSize < size - 4);
        // Trailing bytes, an empty key, or a stated count that differs from the entries found all
        // make the re-serialised payload differ from the input, so the file is reported not whole.
        if (whole != nullptr)
            *whole = contentSize == size - 4
                     && payloadOf (list) == std::string_view (reinterpret_cast<const char*> (bytes + 4), contentSize);
        return list;
    }

    if (std::memcmp (bytes, compressedMagic, 4) == 0)
    {
        bool complete = false;
        const auto inflated = inflateBounded (bytes + 4, size - 4, limits.maxContentBytes, &complete);
        // The cut flag is set only when inflation stopped at the limit without reaching the end of
        // the stream.
        auto list = parsePayload (reinterpret_cast<const std::uint8_t*> (inflated.data()), inflated.size(), limits,
                                  ! complete && inflated.size() >= limits.maxContentBytes);
        if (whole != nullptr)
            *whole = complete && payloadOf (list) == inflated;
        return list;
    }

    return {};
}

PropertyList PropertyFileFormat::parsePayload (const std::uint8_t* data, std::size_t size, const Limits& limits,
                                               bool cutByLimit)
{
    PropertyList list;

    if (data == nullptr || size < 4)
        return list;

    const std::int32_t count = readInt32LE (data);
    std::size_t pos = 4;

    // Stops at the stated count or the end of the data, whichever comes first; a negative count
    // reads no entries.
    for (std::int32_t i = 0; i < count && pos < size; ++i)
    {
        bool keyEnded = false, valueEnded = false;
        auto key = readString (data, size, pos, keyEnded);
        auto value = pos < size ? readString (data, size, pos, valueEnded) : std::string();

        // Once the content was cut by the limit, an entry whose value has no terminating zero may
        // end mid-string, so it is not stored and reading stops.
        if (cutByLimit && ! valueEnded)
            break;

        // An empty key is skipped only after its value has been consumed, so the next entry still
        // starts at the right byte.
        if (key.empty())
            continue;

        // With the entry limit reached, new keys are dropped, while keys already held can still be
        // set again.
        if (list.size() >= limits.maxEntries && ! list.contains (key))
            continue;

        list.set (std::move (key), std::move (value));
    }

    return list;
}

std::string PropertyFileFormat::inflateBounded (const std::uint8_t* data, std::size_t size, std::size_t maxBytes,
                                                bool* complete)
{
    std::string out;
    z_stream stream {};

    if (complete != nullptr)
        *complete = false;

    if (inflateInit (&stream) != Z_OK)
        return out;

    std::uint8_t buffer[16384];
    std::size_t consumed = 0;

    while (out.size() < maxBytes)
    {
        if (stream.avail_in == 0 && consumed < size)
        {
            // avail_in is a uInt, so input is handed over in chunks of at most UINT_MAX bytes.
            const auto chunk = std::min<std::size_t> (size - consumed, UINT_MAX);
            stream.next_in = const_cast<Bytef*> (data + consumed);
            stream.avail_in = (uInt) chunk;
            consumed += chunk;
        }

        // Output room never exceeds what is left under maxBytes, so the result is never longer
        // than maxBytes.
        const auto room = std::min (sizeof (buffer), maxBytes - out.size());
        stream.next_out = buffer;
        stream.avail_out = (uInt) room;

        const int rc = inflate (&stream, Z_NO_FLUSH);
        const auto produced = room - stream.avail_out;
        out.append (reinterpret_cast<const char*> (buffer), produced);

        // Complete only when the zlib stream ended with all input used; bytes left after the
        // stream keep it false.
        if (rc == Z_STREAM_END && complete != nullptr)
            *complete = stream.avail_in == 0 && consumed >= size;

        if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR))
            break;

        // No progress possible: all input used and nothing more comes out.
        if (rc == Z_BUF_ERROR || (produced == 0 && stream.avail_in == 0 && consumed >= size))
            break;
    }

    inflateEnd (&stream);
    return out;
}

std::string PropertyFileFormat::serialise (const PropertyList& list)
{
    return std::string (plainMagic, 4) + payloadOf (list);
}

std::string PropertyFileFormat::serialiseCompressed (const PropertyList& list)
{
    const auto payload = payloadOf (list);
    uLongf length = compressBound ((uLong) payload.size());
    std::string out (4 + length, '\0');
    std::memcpy (out.data(), compressedMagic, 4);

    // On failure an empty string is returned, without even the magic.
    if (compress2 (reinterpret_cast<Bytef*> (out.data() + 4), &length, reinterpret_cast<const Bytef*> (payload.data()),
                   (uLong) payload.size(), 9)
        != Z_OK)
        return {};

    out.resize (4 + length);
    return out;
}
