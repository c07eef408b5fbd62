#pragma once

#include "state/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The byte layout of a property file:
//   "PROP", a 32-bit little-endian signed entry count N, then N entries, each a key string and a
//   value string ending in a zero byte;
//   or "CPRP" followed by one zlib stream whose inflated content is the count and the entries.
// Anything else, and anything shorter than four bytes, holds no entries.
//
// Reading never trusts the data: the count only bounds the loop (nothing is allocated from it),
// reading stops quietly at the end of the data, the inflated content and the number of entries
// are capped (for memory, far above any file the mixer writes), and a string cut off by the end
// is taken as far as it goes. Whether the entries hold the whole data is reported, so that a
// file they do not hold whole can be kept before it is written over.
class PropertyFileFormat
{
public:
    struct Limits
    {
        std::size_t maxContentBytes = 16u << 20; // plain bytes after the magic, or inflated bytes
        std::size_t maxEntries = 1u << 18;       // distinct keys kept; further entries are ignored
    };

    // whole (when given) tells whether the entries hold the data exactly: written back they give
    // the same bytes (for "CPRP", the same inflated content of a stream that ends with the data).
    // Empty data holds nothing and counts as whole; anything cut by a limit, bytes after the
    // entries, an empty or repeated key, a string cut off by the end or a foreign file do not.
    static PropertyList parse (const void* data, std::size_t size, const Limits& limits, bool* whole = nullptr);
    static PropertyList parse (const void* data, std::size_t size) { return parse (data, size, Limits()); }

    // Whether the data begins with "PROP" or "CPRP".
    static bool hasMagic (const void* data, std::size_t size);

    // The plain layout ("PROP") of the list, in its order.
    static std::string serialise (const PropertyList& list);

    // A "CPRP" file holding the given entries; only used to make test and seed data, the
    // program itself never writes this variant.
    static std::string serialiseCompressed (const PropertyList& list);

    // The entries of an uncompressed payload (count and entries, without the magic). When the
    // payload was cut by the content limit (cutByLimit) rather than by the end of the file, an
    // entry cut off there is left out: the rest of it exists, it was just not read.
    static PropertyList parsePayload (const std::uint8_t* data, std::size_t size, const Limits& limits,
                                      bool cutByLimit = false);

    // Inflates a zlib stream into at most maxBytes bytes; stops at the stream's end, at the
    // first error (keeping what was produced) or at the cap. complete (when given) tells whether
    // the stream ended, within the cap, exactly at the end of the data.
    static std::string inflateBounded (const std::uint8_t* data, std::size_t size, std::size_t maxBytes,
                                       bool* complete = nullptr);
};
