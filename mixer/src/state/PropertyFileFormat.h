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
// Reading never trusts the data: the count only bounds the loop, reading stops quietly at the
// end of the data, the inflated content and the number of entries are capped, and a string cut
// off by the end is taken as far as it goes.
class PropertyFileFormat
{
public:
    struct Limits
    {
        std::size_t maxContentBytes = 1u << 20; // plain bytes after the magic, or inflated bytes
        std::size_t maxEntries      = 16384;    // distinct keys kept; further entries are ignored
    };

    static PropertyList parse (const void* data, std::size_t size, const Limits& limits);
    static PropertyList parse (const void* data, std::size_t size) { return parse (data, size, Limits()); }

    // The plain layout ("PROP") of the list, in its order.
    static std::string serialise (const PropertyList& list);

    // A "CPRP" file holding the given entries; only used to make test and seed data, the
    // program itself never writes this variant.
    static std::string serialiseCompressed (const PropertyList& list);

    // The entries of an uncompressed payload (count and entries, without the magic).
    static PropertyList parsePayload (const std::uint8_t* data, std::size_t size, const Limits& limits);

    // Inflates a zlib stream into at most maxBytes bytes; stops at the stream's end, at the
    // first error (keeping what was produced) or at the cap.
    static std::string inflateBounded (const std::uint8_t* data, std::size_t size, std::size_t maxBytes);
};
