#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Ordered, case-sensitive list of key/value byte strings, as held by a property file.
// A key keeps the position at which it was first stored; storing it again only changes its
// value. Keys and values are 8-bit strings without conversion; an empty key is never stored.
class PropertyList
{
public:
    using Entry = std::pair<std::string, std::string>;

    // Stores a value. Text after an embedded zero byte is dropped (the file layout ends each
    // string with one). Returns false, storing nothing, for an empty key.
    bool set (std::string key, std::string value);

    // The value of a key, or nullptr when the key is missing.
    const std::string* find (const std::string& key) const;

    bool contains (const std::string& key) const { return find (key) != nullptr; }
    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    const std::vector<Entry>& getEntries() const { return entries; }
    void clear();

private:
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> positions;
};
