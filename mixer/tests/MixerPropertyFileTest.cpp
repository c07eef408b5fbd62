/*
 * Checks the mixer's property file store against real files in a scratch folder. It covers the
 * atoi-like integer reading and the number formatting helpers, and reading at construction with
 * defaults for absent keys. It also covers a whole-file rewrite on every store, compressed input
 * written back plain, and folders, FIFOs and empty paths. Files not read whole are kept aside as
 * mix.ksm.bad-* before the first overwrite, other keys are trimmed to make room, and failures are
 * reported on stderr. Round trips with JUCE's binary PropertiesFile are tested last. The fixture
 * gives each test its own temporary folder, and writeBytes and fileBytes move raw bytes in and out
 * of mix.ksm so exact contents can be compared.
 */
#include "state/MixerPropertyFile.h"

#include "state/PropertyFileFormat.h"

#include <kst/test/TempDir.h>

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <climits>
#include <sys/stat.h>

namespace
{
// The bytes of a string literal, embedded zero bytes included.
template <std::size_t N>
std::string literal (const char (&text)[N])
{
    // N - 1 drops only the literal's own terminator, so inner zero bytes are kept, where
    // std::string (const char*) would stop at the first one; every byte-level literal below relies
    // on this.
    return std::string (text, N - 1);
}

class MixerPropertyFileTest : public ::testing::Test
{
protected:
    // Declared first because members initialise in declaration order, and folder and file are
    // built from this folder's path.
    kst::test::TempDir scratch { "kst-property-file" };
    juce::File folder { scratch.path() };
    juce::File file = folder.getChildFile ("mix.ksm");

    // ASSERT inside a void helper returns only from the helper, so a failed write ends writeBytes,
    // not the calling test.
    void writeBytes (const std::string& bytes) { ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size())); }

    std::string fileBytes() const
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        // Built with the block's size so zero bytes inside the file survive the conversion.
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }
};
} // namespace

TEST (MixerPropertyFileText, LeadingIntegerIsTheAtoiReading)
{
    // Reading skips leading whitespace, takes one optional sign, stops at the first non-digit and
    // clamps overflow. So "127.9" stops at the point (127), "0x10" stops at the x (0), "1e3" gives
    // 1, and twenty nines clamp to INT_MAX.
    const std::vector<std::pair<std::string, int>> cases = {
        { "228", 228 },
        { "127.9", 127 },
        { "-3", -3 },
        { "+5", 5 },
        { "  \t42x", 42 },
        { " -3-4", -3 },
        { "abc", 0 },
        { "", 0 },
        { "-", 0 },
        { "0x10", 0 },
        { "1e3", 1 },
        { "2147483647", INT_MAX },
        { "99999999999999999999", INT_MAX },
        { "-2147483648", INT_MIN },
        { "-99999999999999999999", INT_MIN },
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ (MixerPropertyFile::leadingInt (text), value) << '"' << text << '"';
}

TEST (MixerPropertyFileText, ValuesAreWrittenAsWholeNumbersWhereTheyAreWhole)
{
    // Whole values print with no fractional part, while 1/3 shows nine digits after the point.
    // This keeps 228 readable by leadingInt and by JUCE's getIntValue in the interop test.
    EXPECT_EQ (MixerPropertyFile::numberText (228.0), "228");
    EXPECT_EQ (MixerPropertyFile::numberText (0.0), "0");
    EXPECT_EQ (MixerPropertyFile::numberText (510.0), "510");
    EXPECT_EQ (MixerPropertyFile::numberText (127.5), "127.5");
    EXPECT_EQ (MixerPropertyFile::numberText (1.0 / 3.0), "0.333333333");
    EXPECT_EQ (MixerPropertyFile::intText (-7), "-7");
    // Booleans are stored as "1" and "0", the same texts JUCE's setValue (bool) produces in the
    // interop test.
    EXPECT_EQ (MixerPropertyFile::boolText (true), "1");
    EXPECT_EQ (MixerPropertyFile::boolText (false), "0");
}

TEST_F (MixerPropertyFileTest, ReadsAtOpenAndGivesDefaultsForMissingKeys)
{
    // Three zero-terminated key/value pairs follow an eight-byte header. The file is written
    // before construction because the object reads only then.
    writeBytes (literal ("PROP\x03\0\0\0"
                         "Mute0\0"
                         "1\0"
                         "PBPan\0"
                         "127.9\0"
                         "TRKlabel3\0"
                         "Drums\0"));
    const MixerPropertyFile pf (file);

    EXPECT_TRUE (pf.getBool ("Mute0"));
    // 127.9 reads as 127 through the leading-integer rule, not rounded to 128; the default 255 is
    // unused because the key exists.
    EXPECT_EQ (pf.getInt ("PBPan", 255), 127);
    EXPECT_EQ (pf.getString ("TRKlabel3"), "Drums");
    // Absent keys fall back to the default passed in, for ints, bools and strings alike.
    EXPECT_EQ (pf.getInt ("OutSwitch", 5), 5);
    EXPECT_FALSE (pf.getBool ("Solo0", false));
    EXPECT_EQ (pf.getString ("TRKlabel0", "none"), "none");
}

TEST_F (MixerPropertyFileTest, EveryStoreRewritesTheWholeFile)
{
    MixerPropertyFile pf (file);
    // Construction only reads; the first store creates the file.
    EXPECT_FALSE (file.exists()); // opening writes nothing

    ASSERT_TRUE (pf.setNumber ("Fader L0", 228.0));
    // A fresh object re-reads the file, showing the store reached disk and not just the in-memory
    // list.
    EXPECT_EQ (MixerPropertyFile (file).getString ("Fader L0"), "228");

    // Storing the same value again still writes (a file removed meanwhile comes back).
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (pf.setNumber ("Fader L0", 228.0));
    // The exact bytes show the rewrite holds just the one entry after the header, with nothing
    // trailing.
    EXPECT_EQ (fileBytes(), literal ("PROP\x01\0\0\0"
                                     "Fader L0\0"
                                     "228\0"));

    ASSERT_TRUE (pf.setBool ("Link0", true));
    ASSERT_TRUE (pf.setInt ("OutSwitch", -2));
    ASSERT_TRUE (pf.setString ("TRKlabel0", "Kick"));
    const MixerPropertyFile back (file);
    // Order is kept in the file: each new key is appended after those already present.
    EXPECT_EQ (back.getEntries().getEntries(),
               (std::vector<PropertyList::Entry> {
                   { "Fader L0", "228" }, { "Link0", "1" }, { "OutSwitch", "-2" }, { "TRKlabel0", "Kick" } }));
}

TEST_F (MixerPropertyFileTest, ACompressedFileIsReadAndWrittenBackPlain)
{
    PropertyList list;
    list.set ("OutSwitch", "1");
    list.set ("Comment", "from elsewhere");
    // The file starts out compressed; reading has to accept that form.
    writeBytes (PropertyFileFormat::serialiseCompressed (list));

    MixerPropertyFile pf (file);
    EXPECT_EQ (pf.getInt ("OutSwitch"), 1);
    ASSERT_TRUE (pf.setInt ("HPswitch", 2));
    // After any store the file begins with the plain PROP header, so the compressed form is not
    // kept.
    EXPECT_EQ (fileBytes().substr (0, 4), "PROP");
    // Entries read from the compressed file come first, in their order, and the new key follows.
    EXPECT_EQ (MixerPropertyFile (file).getEntries().getEntries(),
               (std::vector<PropertyList::Entry> {
                   { "OutSwitch", "1" }, { "Comment", "from elsewhere" }, { "HPswitch", "2" } }));
}

TEST_F (MixerPropertyFileTest, NonFilesHoldNoEntriesAndDoNotBlock)
{
    // A folder in the file's place.
    ASSERT_TRUE (file.createDirectory());
    MixerPropertyFile onFolder (file);
    EXPECT_TRUE (onFolder.getEntries().empty());
    // A directory at the path reads as no entries, and storing returns false without removing or
    // replacing it.
    EXPECT_FALSE (onFolder.setInt ("OutSwitch", 1));
    EXPECT_TRUE (file.isDirectory());

    // A FIFO without a writer would block a plain open.
    const auto fifo = folder.getChildFile ("fifo.ksm");
    // mkfifo makes a named pipe with no writer; reading it must not hang, and yields an empty
    // list.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE (MixerPropertyFile (fifo).getEntries().empty());

    // A default juce::File has no path, and it too yields no entries.
    EXPECT_TRUE (MixerPropertyFile (juce::File()).getEntries().empty());
}

// A file that was not read whole is kept under another name before it is first written over;
// one that was, or that was empty or missing, is simply replaced.
TEST_F (MixerPropertyFileTest, WhatWasNotReadWholeIsKeptAsideBeforeTheFirstWrite)
{
    const std::string plain = literal ("PROP\x01\0\0\0"
                                       "Comment\0"
                                       "kept\0");
    // The explicit length 16 is needed because the literal holds zero bytes: 8 header bytes,
    // "First\0" (6) and "1\0" (2).
    std::string huge ("PROP\xff\xff\xff\x7f"
                      "First\0"
                      "1\0",
                      16);
    // A maxFileBytes-long run of x pushes the file past what the reader takes, while the earlier
    // First entry can still be parsed.
    huge += std::string (MixerPropertyFile::maxFileBytes, 'x');
    huge += literal ("\0"
                     "v\0"
                     "Last\0"
                     "1\0");

    struct Case
    {
        const char* name;
        std::string bytes;
        bool keptAside;
    };
    // keptAside marks exactly the inputs not read whole; missing, empty and well-formed files are
    // replaced without a copy.
    const Case cases[] = {
        { "missing", {}, false },
        { "empty", "", false },
        { "a property file", plain, false },
        { "larger than the reader takes", huge, true },
        { "foreign", "<?xml version=\"1.0\"?><PROPERTIES/>", true },
        { "bytes after the entries", plain + "junk", true },
        { "cut off", plain.substr (0, plain.size() - 3), true },
        { "could not be read at all", {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from an empty folder so the child counts below see only this case's
        // files.
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        // Only these two cases need a setup other than a plain write of the bytes.
        if (std::string (c.name) == "could not be read at all")
            ASSERT_TRUE (file.createSymbolicLink (file, false)); // opening it fails (ELOOP)
        else if (std::string (c.name) != "missing")
            writeBytes (c.bytes);

        MixerPropertyFile pf (file);
        // Whether the file was read whole is settled at construction, before any write.
        EXPECT_EQ (pf.isReadWhole(), ! c.keptAside);
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE (pf.setInt ("OutSwitch", 3));
        ASSERT_TRUE (pf.setInt ("HPswitch", 1)) << "a second write keeps nothing more aside";
        const auto said = ::testing::internal::GetCapturedStderr();

        const auto kept =
            folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "mix.ksm.bad-*");
        // The renamed original matches mix.ksm.bad-*; with the new mix.ksm beside it that makes
        // the two children checked next.
        ASSERT_EQ (kept.size(), c.keptAside ? 1 : 0);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), c.keptAside ? 2 : 1);
        if (c.keptAside)
        {
            EXPECT_NE (said.find (kept[0].getFullPathName().toStdString()), std::string::npos) << said;
            // In the ELOOP case the kept file is the self-referring link, which cannot be loaded,
            // so bytes are compared only for regular files.
            if (! kept[0].isSymbolicLink())
            {
                juce::MemoryBlock block;
                kept[0].loadFileAsData (block);
                EXPECT_TRUE (std::string (static_cast<const char*> (block.getData()), block.getSize()) == c.bytes)
                    << "the kept file holds the original bytes";
            }
        }
        else
        {
            // A plain replacement writes nothing to stderr.
            EXPECT_EQ (said, "");
        }

        const MixerPropertyFile again (file);
        EXPECT_TRUE (again.isReadWhole());
        EXPECT_EQ (again.getInt ("OutSwitch"), 3);
        EXPECT_EQ (again.getInt ("HPswitch"), 1);
        // The entries read are kept in the file, beside the new ones.
        EXPECT_EQ (again.containsKey ("Comment"), c.bytes.find ("Comment") != std::string::npos);
        EXPECT_EQ (again.containsKey ("First"), c.bytes.find ("First") != std::string::npos);
    }
}

// A well-formed file whose other keys leave no room for those being stored, by their number or
// by their bytes: the stored keys are written all the same, the other keys as far as they fit
// in their order, and the whole file is kept aside first.
TEST_F (MixerPropertyFileTest, OtherKeysMakeRoomForTheKeysStored)
{
    // Default limits supply maxEntries, so the first case sits one entry below the cap.
    const PropertyFileFormat::Limits limits;
    struct Case
    {
        const char* what;
        std::size_t keys;
        std::size_t valueBytes;
        std::size_t kept; // of the other keys
    };
    // Eight values of this size, with per-entry overhead, stay within maxFileBytes (as the
    // ASSERT_LE checks), but leave no room for a 256-byte label beside them.
    const std::size_t big = MixerPropertyFile::maxFileBytes / 8 - 16;
    // kept counts the other keys expected to survive. With maxEntries - 1 others, the two own keys
    // leave room for maxEntries - 2; with eight big values only seven fit.
    const Case cases[] = {
        { "as many keys as the reader takes, less one", limits.maxEntries - 1, 1, limits.maxEntries - 2 },
        { "nearly as many bytes as the reader takes", 8, big, 7 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        PropertyList others;
        for (std::size_t i = 0; i < c.keys; ++i)
            others.set ("k" + std::to_string (i), std::string (c.valueBytes, 'v'));
        const auto bytes = PropertyFileFormat::serialise (others);
        ASSERT_LE (bytes.size(), MixerPropertyFile::maxFileBytes);
        writeBytes (bytes);

        MixerPropertyFile pf (file);
        ASSERT_TRUE (pf.isReadWhole());
        PropertyList own;
        own.set ("Mute2", "1");
        own.set ("TRKlabel0", std::string (256, 'L'));
        ::testing::internal::CaptureStderr();
        // Both own keys go in one rewrite, which succeeds although other keys are dropped.
        EXPECT_TRUE (pf.setAll (own));
        const auto said = ::testing::internal::GetCapturedStderr();

        const MixerPropertyFile again (file);
        EXPECT_TRUE (again.isReadWhole());
        EXPECT_EQ (again.getString ("Mute2"), "1");
        EXPECT_EQ (again.getString ("TRKlabel0"), std::string (256, 'L'));
        EXPECT_EQ (again.getEntries().size(), c.kept + 2);
        // Other keys survive in their order up to the cut: k(kept - 1) is the last kept and
        // k(kept) the first dropped.
        EXPECT_TRUE (again.containsKey ("k" + std::to_string (c.kept - 1)));
        EXPECT_FALSE (again.containsKey ("k" + std::to_string (c.kept)));
        // The object's list is trimmed as well, so it matches the file rather than what was read.
        EXPECT_EQ (pf.getEntries().size(), c.kept + 2) << "the entries held are those written";

        const auto kept = folder.findChildFiles (juce::File::findFiles, false, "mix.ksm.bad-*");
        ASSERT_EQ (kept.size(), 1) << said;
        juce::MemoryBlock block;
        ASSERT_TRUE (kept[0].loadFileAsData (block));
        // The kept copy holds the untouched original, every key included.
        EXPECT_TRUE (std::string (static_cast<const char*> (block.getData()), block.getSize()) == bytes);
        // The number in the message is keys - kept, which is one in both cases.
        EXPECT_NE (said.find (std::to_string (c.keys - c.kept) + " of its other keys are left out"), std::string::npos)
            << said;
    }
}

// A write that fails says so on stderr, naming the file.
TEST_F (MixerPropertyFileTest, AFailedWriteIsReported)
{
    ASSERT_TRUE (file.createDirectory());
    MixerPropertyFile onFolder (file);
    ::testing::internal::CaptureStderr();
    // Storing onto a directory returns false and prints a message with the full path.
    EXPECT_FALSE (onFolder.setInt ("OutSwitch", 1));
    const auto said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE (said.find ("not saved"), std::string::npos) << said;
    EXPECT_NE (said.find (file.getFullPathName().toStdString()), std::string::npos) << said;
    EXPECT_TRUE (file.isDirectory()) << "a folder is not moved aside";

    // Nor is a file written that the reader would not take whole again.
    const auto other = folder.getChildFile ("big.ksm");
    MixerPropertyFile big (other);
    ASSERT_TRUE (big.setInt ("OutSwitch", 1));
    ::testing::internal::CaptureStderr();
    // One value of maxFileBytes bytes alone exceeds what the reader would take back, so the store
    // is refused instead of written.
    EXPECT_FALSE (big.setString ("TRKlabel0", std::string (MixerPropertyFile::maxFileBytes, 'x')));
    const auto refused = ::testing::internal::GetCapturedStderr();
    EXPECT_NE (refused.find ("more than the mixer reads back"), std::string::npos) << refused;
    // The earlier one-entry file is left as it was.
    EXPECT_EQ (MixerPropertyFile (other).getEntries().size(), 1u);
}

// Files written by our code read back with JUCE's own PropertiesFile, and JUCE's binary
// writer's files (holding whole-number texts) read back with ours.
TEST_F (MixerPropertyFileTest, InteroperatesWithJucePropertiesFile)
{
    juce::PropertiesFile::Options options;
    // A negative delay stops JUCE from saving on its own, so only the explicit save() below writes
    // its file.
    options.millisecondsBeforeSaving = -1;
    // Binary storage is the JUCE format these files share, and keys stay case-sensitive as ours
    // are.
    options.storageFormat = juce::PropertiesFile::storeAsBinary;
    options.ignoreCaseOfKeyNames = false;

    {
        MixerPropertyFile ours (file);
        PropertyList values;
        values.set ("Mute3", "1");
        values.set ("Fader L2", MixerPropertyFile::numberText (200.0));
        values.set ("TRKlabel0", "Vox");
        values.set ("OutSwitch", "5");
        ASSERT_TRUE (ours.setAll (values));

        // JUCE must take our file as valid and see all four keys in the order we wrote them.
        juce::PropertiesFile theirs (file, options);
        ASSERT_TRUE (theirs.isValidFile());
        const auto& all = theirs.getAllProperties();
        ASSERT_EQ (all.size(), 4);
        EXPECT_EQ (all.getAllKeys(), juce::StringArray ("Mute3", "Fader L2", "TRKlabel0", "OutSwitch"));
        EXPECT_TRUE (theirs.getBoolValue ("Mute3"));
        // getIntValue works on "200" because numberText wrote the whole number without a fraction.
        EXPECT_EQ (theirs.getIntValue ("Fader L2"), 200);
        EXPECT_EQ (theirs.getValue ("TRKlabel0"), "Vox");
        EXPECT_EQ (theirs.getIntValue ("OutSwitch"), 5);
    }

    const auto juceFile = folder.getChildFile ("juce.ksm");
    {
        juce::PropertiesFile theirs (juceFile, options);
        theirs.setValue ("PBslider", "190");
        theirs.setValue ("Link1", true);
        theirs.setValue ("HPswitch", 3);
        theirs.setValue ("TRKlabel6", "Software");
        // The scope ends after save(), so our reader opens a finished file.
        ASSERT_TRUE (theirs.save());
    }

    const MixerPropertyFile ours (juceFile);
    // JUCE stored the bool as "1" and the int as "3", texts our getBool and getInt read directly.
    EXPECT_EQ (ours.getEntries().getEntries(),
               (std::vector<PropertyList::Entry> {
                   { "PBslider", "190" }, { "Link1", "1" }, { "HPswitch", "3" }, { "TRKlabel6", "Software" } }));
    EXPECT_EQ (ours.getInt ("PBslider"), 190);
    EXPECT_TRUE (ours.getBool ("Link1"));
}
