#pragma once

#include "state/PropertyFileFormat.h"
#include "state/PropertyList.h"

#include <juce_core/juce_core.h>

#include <string>

// A property file as the mixer keeps its state and mix files: opened by reading its entries at
// once (when the path is a regular file), case-sensitive keys, written uncompressed, and
// rewritten whole before each store returns (no save delay), through AtomicFile.
//
// A file that was not read whole (it could not be opened, it is larger than the reader takes,
// or it holds bytes the entries do not: a foreign or damaged file) is kept aside under a
// ".bad-<time>" name before the first write replaces it. So is a well-formed file whose other
// keys leave no room for those being stored: the write keeps them in their order as far as
// the limits allow and leaves out the rest. A failed write is reported on stderr.
//
// Values are text: bools "1"/"0", ints in decimal, numbers as printf "%.9g" (so a whole number
// is written without a fraction: "228"), strings as they are. Every numeric read takes the
// leading decimal integer of the text, as C atoi does (saturating instead of overflowing).
// Unlike juce::PropertiesFile it never falls back to XML, writes "%.9g" numbers, rewrites the
// file on every store (also of an unchanged value), keeps strings as bytes, and does not create
// missing parent folders. Message-thread use only: no lock of its own.
class MixerPropertyFile
{
public:
    // The most bytes read from a file (a plain file of the reader's largest content); anything
    // after them is treated as absent.
    static constexpr std::size_t maxFileBytes = 4 + PropertyFileFormat::Limits().maxContentBytes;

    explicit MixerPropertyFile (const juce::File& file);

    const juce::File& getFile() const { return file; }
    const PropertyList& getEntries() const { return entries; }

    // Reads the file again, replacing the entries held; a missing or unreadable file, or a
    // folder, gives no entries.
    void reload();

    // False when the last read found something at the path that the entries do not hold whole;
    // true for a missing or empty file and once that content has been kept aside.
    bool isReadWhole() const { return readWhole; }

    // Whether the last read found a property file: a regular file beginning with "PROP" or
    // "CPRP", also one whose entries are damaged or cut short.
    bool isPropertyFile() const { return propertyFile; }

    // Why the last read found no mix file at the path (it is missing, not a regular file, cannot
    // be read whole, does not begin with "PROP" or "CPRP", or is damaged); empty when it did.
    const std::string& getReadProblem() const { return readProblem; }

    // What went wrong with the last failed write, naming the file; empty after a good one.
    const std::string& getWriteError() const { return writeError; }

    bool containsKey (const std::string& key) const { return entries.contains (key); }
    std::string getString (const std::string& key, const std::string& fallback = {}) const;
    int getInt (const std::string& key, int fallback = 0) const;
    bool getBool (const std::string& key, bool fallback = false) const;

    // Each store rewrites the whole file; the result says whether that write succeeded (the
    // entry is held either way).
    bool setString (const std::string& key, const std::string& value);
    bool setInt (const std::string& key, int value);
    bool setBool (const std::string& key, bool value);
    bool setNumber (const std::string& key, double value);

    // Stores every entry of the list in its order, then writes the file once.
    bool setAll (const PropertyList& values);

    // Writes the entries held, keeping first what was not read whole.
    bool save();

    // The texts the setters store.
    static std::string intText (int value);
    static std::string boolText (bool value) { return value ? "1" : "0"; }
    static std::string numberText (double value);

    // The C atoi reading: leading blanks skipped, an optional sign, digits up to the first other
    // character; no digits give 0; values beyond the int range saturate.
    static int leadingInt (const std::string& text);

    // The entries of a file; at most maxFileBytes are read, and only from a regular file (which
    // is opened without waiting, and nothing else is opened at all). whole (when given) tells
    // whether they hold all of it (see isReadWhole), problem (when given) the read problem,
    // propertyFile (when given) whether it is one (see isPropertyFile).
    static PropertyList readFile (const juce::File& file, bool* whole = nullptr, std::string* problem = nullptr,
                                  bool* propertyFile = nullptr);

private:
    // Writes the entries held; keys in keep are never left out to fit the limits.
    bool write (const PropertyList& keep);

    juce::File file;
    PropertyList entries;
    bool readWhole = true;
    bool propertyFile = false;
    std::string readProblem;
    std::string writeError;
};
