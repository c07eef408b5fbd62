/*
 * Tests the reader and writer of PropertyFileFormat. The plain layout is "PROP", a 32-bit
 * little-endian entry count, then key and value strings each ended by a zero byte. The compressed
 * layout is "CPRP" followed by a zlib stream of the same count and strings. The helpers build such
 * bytes by hand, so counts and strings can disagree. The tests cover malformed input, the exact
 * written layout, cut compressed streams, bounds on inflated size and entry count, the flag
 * telling whether the entries hold the whole file, and a timed run of random and mutated inputs
 * checked against the reader's contract.
 */
#include "state/PropertyFileFormat.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
// Least significant byte first: 1 gives the bytes 01 00 00 00, and 0xffffffff gives four 0xff
// bytes.
std::string int32LE (std::uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back ((char) ((v >> (8 * i)) & 0xff));
    return s;
}

// "PROP", count, then the given strings, each with its zero byte.
std::string plainFile (std::uint32_t count, const std::vector<std::string>& strings)
{
    // The count is written as given and not derived from the strings, so a case can claim more or
    // fewer pairs than follow.
    std::string s = "PROP" + int32LE (count);
    for (const auto& str : strings)
        s += str + '\0';
    return s;
}

PropertyList parseText (const std::string& bytes) { return PropertyFileFormat::parse (bytes.data(), bytes.size()); }

std::vector<PropertyList::Entry> entriesOf (const std::string& bytes) { return parseText (bytes).getEntries(); }

using Entries = std::vector<PropertyList::Entry>;
} // namespace

struct ParseCase
{
    const char* name;
    std::string bytes;
    Entries expected;
};

TEST (PropertyFileFormat, ReadsWhatTheBytesHoldAndNoMore)
{
    // The rows show the rules. The count caps how many pairs are read, but 0x7fffffff still stops
    // at the end of the data, while 0xffffffff yields nothing. A cut string is kept as far as it
    // goes. A pair with an empty key is skipped yet uses up one of the count. A repeated key keeps
    // its first position and takes the last value.
    const std::vector<ParseCase> cases = {
        { "empty", "", {} },
        { "shorter than the magic", "PRO", {} },
        { "foreign file", "<?xml version=\"1.0\"?><PROPERTIES/>", {} },
        { "lower-case magic", "prop" + int32LE (1) + std::string ("a\0b\0", 4), {} },
        { "magic only", "PROP", {} },
        { "cut-off count", "PROP\x01\x00", {} },
        { "count zero with data", plainFile (0, { "a", "1" }), {} },
        { "negative count", plainFile (0xffffffffu, { "a", "1" }), {} },
        { "one entry", plainFile (1, { "Mute0", "1" }), { { "Mute0", "1" } } },
        { "count limits the entries", plainFile (1, { "a", "1", "b", "2" }), { { "a", "1" } } },
        { "huge count, two entries", plainFile (0x7fffffffu, { "a", "1", "b", "2" }), { { "a", "1" }, { "b", "2" } } },
        { "value cut off",
          "PROP" + int32LE (1)
              + std::string ("Fader L0\0"
                             "22",
                             11),
          { { "Fader L0", "22" } } },
        { "key cut off",
          "PROP" + int32LE (2)
              + std::string ("a\0"
                             "1\0"
                             "Lin",
                             7),
          { { "a", "1" }, { "Lin", "" } } },
        { "key without value", "PROP" + int32LE (1) + std::string ("a\0", 2), { { "a", "" } } },
        { "empty key dropped", plainFile (3, { "", "x", "a", "1", "b", "2" }), { { "a", "1" }, { "b", "2" } } },
        { "duplicate keeps first place, later value",
          plainFile (3, { "a", "1", "b", "2", "a", "3" }),
          { { "a", "3" }, { "b", "2" } } },
        { "keys are case-sensitive",
          plainFile (2, { "Mute0", "1", "mute0", "0" }),
          { { "Mute0", "1" }, { "mute0", "0" } } },
        { "8-bit bytes kept", plainFile (1, { "TRKlabel0", "Gr\xfc\xdf" }), { { "TRKlabel0", "Gr\xfc\xdf" } } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (entriesOf (c.bytes), c.expected) << c.name;
}

TEST (PropertyFileFormat, WritesThePlainLayout)
{
    PropertyList list;
    list.set ("Mute0", "1");
    list.set ("TRKlabel0", "");
    list.set ("PBslider", "228");

    // The 32 bytes of strings are "Mute0" 6 with its zero, "1" 2, "TRKlabel0" 10, the empty value
    // 1, "PBslider" 9 and "228" 4. Entries are written in the order they were set.
    const std::string expected = "PROP" + int32LE (3)
                                 + std::string ("Mute0\0"
                                                "1\0"
                                                "TRKlabel0\0"
                                                "\0"
                                                "PBslider\0"
                                                "228\0",
                                                32);
    EXPECT_EQ (PropertyFileFormat::serialise (list), expected);
    EXPECT_EQ (PropertyFileFormat::serialise (PropertyList()), "PROP" + int32LE (0));
}

TEST (PropertyFileFormat, ReadsTheCompressedVariant)
{
    PropertyList list;
    list.set ("OutSwitch", "2");
    list.set ("TRKlabel3", "Drums");

    const auto compressed = PropertyFileFormat::serialiseCompressed (list);
    ASSERT_EQ (compressed.substr (0, 4), "CPRP");
    EXPECT_EQ (parseText (compressed).getEntries(), list.getEntries());

    // A stream cut off midway gives the entries inflated before the cut (possibly none), and
    // never more than the full content.
    for (std::size_t cut = 4; cut < compressed.size(); ++cut)
    {
        // Each prefix is parsed, from the magic alone up to one byte short of the full file. A
        // prefix that cuts the zlib stream must neither fail nor invent entries.
        const auto partial = parseText (compressed.substr (0, cut)).getEntries();
        ASSERT_LE (partial.size(), list.size()) << cut;
        // The last partial entry is left out of the comparison, because the cut may have truncated
        // its value.
        for (std::size_t i = 0; i + 1 < partial.size(); ++i)
            EXPECT_EQ (partial[i], list.getEntries()[i]) << cut;
    }

    // Not a zlib stream at all.
    EXPECT_TRUE (parseText ("CPRP" + plainFile (1, { "a", "1" })).empty());
}

TEST (PropertyFileFormat, InflatingIsBounded)
{
    // 16 MiB of content compress to a few KiB: a small file must not become a large read.
    std::string period;
    for (int i = 0; i < 1000; ++i)
        period += "K" + std::to_string (i) + '\0' + "v" + '\0';
    // The count 0x7fffffff promises more entries than exist, so only a limit or the end of the
    // data stops the reader. The 1000 keys of period then repeat until 16 MiB.
    std::string payload = int32LE (0x7fffffffu);
    payload.reserve ((16u << 20) + period.size());
    while (payload.size() < (16u << 20))
        payload += period;

    // compressBound gives the largest output compress2 can produce. The buffer is sized for that,
    // then shrunk to the real length.
    uLongf length = compressBound ((uLong) payload.size());
    std::string file (4 + length, '\0');
    std::memcpy (file.data(), "CPRP", 4);
    ASSERT_EQ (compress2 (reinterpret_cast<Bytef*> (file.data() + 4), &length,
                          reinterpret_cast<const Bytef*> (payload.data()), (uLong) payload.size(), 6),
               Z_OK);
    file.resize (4 + length);
    ASSERT_LT (file.size(), payload.size() / 50);

    const auto* bytes = reinterpret_cast<const std::uint8_t*> (file.data()) + 4;
    // With a 1 MiB cap, inflation stops at exactly 1 MiB, and those bytes equal the first 1 MiB of
    // the payload.
    const auto inflated = PropertyFileFormat::inflateBounded (bytes, file.size() - 4, 1u << 20);
    EXPECT_EQ (inflated.size(), 1u << 20);
    EXPECT_EQ (inflated, payload.substr (0, 1u << 20));

    PropertyFileFormat::Limits limits;
    limits.maxEntries = 100;
    // maxEntries 100 keeps only the first 100 keys, so the list begins with K0.
    const auto list = PropertyFileFormat::parse (file.data(), file.size(), limits);
    EXPECT_EQ (list.size(), 100u);
    EXPECT_EQ (list.getEntries().front().first, "K0");

    // Under default limits the period's keys repeat and repeated keys merge, so 1000 distinct
    // entries remain. The 40000-key file below shows the default does not stop at 1000.
    EXPECT_EQ (PropertyFileFormat::parse (file.data(), file.size()).size(), 1000u);

    // The entry limit is for memory only: a file of tens of thousands of keys is read whole.
    std::vector<std::string> strings;
    for (int i = 0; i < 40000; ++i)
    {
        strings.push_back ("Key" + std::to_string (i));
        strings.push_back ("1");
    }
    const auto many = plainFile (40000, strings);
    bool whole = false;
    const auto manyList = PropertyFileFormat::parse (many.data(), many.size(), {}, &whole);
    EXPECT_EQ (manyList.size(), 40000u);
    EXPECT_EQ (manyList.getEntries().back().first, "Key39999");
    EXPECT_TRUE (whole);

    // A limit one below the entry count drops Key39999, so the entries no longer hold the file.
    limits.maxEntries = 39999;
    PropertyFileFormat::parse (many.data(), many.size(), limits, &whole);
    EXPECT_FALSE (whole) << "an entry left out by the limit";
}

// Whether the entries hold the file whole, that is whether writing them back loses nothing.
TEST (PropertyFileFormat, TellsWhetherTheEntriesHoldTheWholeFile)
{
    PropertyList list;
    list.set ("Mute0", "1");
    list.set ("TRKlabel0", "Vox");
    const auto plain = PropertyFileFormat::serialise (list);
    const auto compressed = PropertyFileFormat::serialiseCompressed (list);

    struct Case
    {
        const char* name;
        std::string bytes;
        bool whole;
    };
    const std::vector<Case> cases = {
        { "empty", "", true },
        { "plain", plain, true },
        { "no entries", plainFile (0, {}), true },
        { "compressed", compressed, true },
        { "shorter than the magic", "PRO", false },
        { "foreign file", "<?xml version=\"1.0\"?><PROPERTIES/>", false },
        { "bytes after the entries", plain + "x", false },
        { "count larger than the entries", plainFile (3, { "Mute0", "1", "TRKlabel0", "Vox" }), false },
        { "negative count", plainFile (0xffffffffu, { "a", "1" }), false },
        { "value cut off", plain.substr (0, plain.size() - 1), false },
        { "empty key", plainFile (2, { "", "x", "a", "1" }), false },
        { "repeated key", plainFile (2, { "a", "1", "a", "2" }), false },
        { "compressed, cut off", compressed.substr (0, compressed.size() - 1), false },
        { "compressed, bytes after the stream", compressed + "x", false },
        { "compressed, not a stream", "CPRP" + plain.substr (4), false },
    };

    for (const auto& c : cases)
    {
        // whole starts at the opposite of the expected value, so a parse that never writes the
        // flag fails the check.
        bool whole = ! c.whole;
        PropertyFileFormat::parse (c.bytes.data(), c.bytes.size(), {}, &whole);
        EXPECT_EQ (whole, c.whole) << c.name;
    }

    // Content beyond the limit is not held, and the entry the limit cuts is left out (its rest
    // exists, it was not read).
    PropertyFileFormat::Limits limits;
    // The plain file is 30 bytes: 8 of header, "Mute0" 6, "1" 2, "TRKlabel0" 10, "Vox" 4. A limit
    // 5 below that falls inside the second entry, so only Mute0 is returned.
    limits.maxContentBytes = plain.size() - 5;
    bool whole = true;
    EXPECT_EQ (PropertyFileFormat::parse (plain.data(), plain.size(), limits, &whole).getEntries(),
               (Entries { { "Mute0", "1" } }));
    EXPECT_FALSE (whole);
    whole = true;
    // The compressed file inflates to the same content, so the same limit also cuts it.
    PropertyFileFormat::parse (compressed.data(), compressed.size(), limits, &whole);
    EXPECT_FALSE (whole);
}

// The reader's contract on any input: no crash, no empty key, no repeated key, no more entries
// than the limit, and what it read survives a write and a second read unchanged.
static void checkReaderContract (const std::string& bytes)
{
    PropertyFileFormat::Limits limits;
    limits.maxEntries = 64;
    const auto list = PropertyFileFormat::parse (bytes.data(), bytes.size(), limits);
    ASSERT_LE (list.size(), limits.maxEntries);

    std::set<std::string> keys;
    for (const auto& [key, value] : list.getEntries())
    {
        ASSERT_FALSE (key.empty());
        // A zero byte inside a key or value would split it when written, and the round trip below
        // would then differ.
        ASSERT_EQ (key.find ('\0'), std::string::npos);
        ASSERT_EQ (value.find ('\0'), std::string::npos);
        ASSERT_TRUE (keys.insert (key).second) << key;
    }

    const auto written = PropertyFileFormat::serialise (list);
    ASSERT_EQ (PropertyFileFormat::parse (written.data(), written.size(), limits).getEntries(), list.getEntries());
}

TEST (PropertyFileFormat, RandomAndMutatedInputs)
{
    // With a fixed seed every run draws the same inputs, so a failure reported by its input number
    // can be replayed.
    std::mt19937 random (20261215);
    std::vector<std::string> seeds;

    PropertyList list;
    for (int i = 0; i < 12; ++i)
        list.set ("Key" + std::to_string (i), std::string (i, 'v'));
    seeds.push_back (PropertyFileFormat::serialise (list));
    seeds.push_back (PropertyFileFormat::serialiseCompressed (list));
    // The seeds are the plain and compressed output of the writer, plus a hand-built file with an
    // oversized count, an empty key and a repeated key.
    seeds.push_back (plainFile (0x7fffffffu, { "a", "1", "", "2", "a", "3" }));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    int runs = 0;

    while (std::chrono::steady_clock::now() < deadline && runs < 200000)
    {
        ++runs;
        std::string input;

        // Every 4th input is up to 63 random bytes. Every 8th input also gets a magic at its
        // start: "CPRP" on multiples of 16, "PROP" otherwise.
        if (runs % 4 == 0)
        {
            input.resize (random() % 64);
            for (auto& c : input)
                c = (char) random();
            if (runs % 8 == 0 && input.size() >= 4)
                std::memcpy (input.data(), (runs % 16 == 0) ? "CPRP" : "PROP", 4);
        }
        else
        {
            // Any other input is a seed changed 1 to 4 times, by overwriting, truncating at,
            // inserting or erasing one byte. Truncating at 0 empties it and ends the mutations.
            input = seeds[(std::size_t) random() % seeds.size()];
            const int mutations = 1 + (int) (random() % 4);
            for (int m = 0; m < mutations && ! input.empty(); ++m)
            {
                const auto pos = (std::size_t) random() % input.size();
                switch (random() % 4)
                {
                    case 0:
                        input[pos] = (char) random();
                        break;
                    case 1:
                        input.resize (pos);
                        break;
                    case 2:
                        input.insert (pos, 1, (char) random());
                        break;
                    default:
                        input.erase (pos, 1);
                        break;
                }
            }
        }

        checkReaderContract (input);
        // The ASSERTs in the helper only return from the helper. The loop checks for a fatal
        // failure itself, so it can stop and name the input.
        if (::testing::Test::HasFatalFailure())
            FAIL() << "input #" << runs << " of " << input.size() << " bytes";
    }

    // More than 1000 runs shows that the 2-second time box still let a useful number of inputs
    // through.
    EXPECT_GT (runs, 1000);
}
