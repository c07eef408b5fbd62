/*
 * Keeps entries in insertion order in a vector, and a hash map gives each key's index in that
 * vector, so find and overwrite need no scan; set and clear change both together so every map
 * index stays valid.
 */
#include "state/PropertyList.h"

namespace
{
void cutAtZero (std::string& s)
{
    const auto zero = s.find ('\0');
    if (zero != std::string::npos)
        s.resize (zero);
}
} // namespace

bool PropertyList::set (std::string key, std::string value)
{
    cutAtZero (key);
    cutAtZero (value);

    if (key.empty())
        return false;

    const auto found = positions.find (key);
    if (found != positions.end())
    {
        entries[found->second].second = std::move (value);
        return true;
    }

    // The index is recorded before key is moved into the vector, while entries.size() is still the
    // slot the new entry will take.
    positions.emplace (key, entries.size());
    entries.emplace_back (std::move (key), std::move (value));
    return true;
}

const std::string* PropertyList::find (const std::string& key) const
{
    const auto found = positions.find (key);
    return found == positions.end() ? nullptr : &entries[found->second].second;
}

void PropertyList::clear()
{
    entries.clear();
    positions.clear();
}
