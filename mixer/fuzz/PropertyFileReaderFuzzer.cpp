// libFuzzer target of the property-file reader: any byte sequence must be read without a crash,
// a hang or an unbounded allocation, and what was read must survive a write and a second read.
#include "state/PropertyFileFormat.h"

#include <cstdio>
#include <cstdlib>
#include <set>

namespace
{
void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "reader contract broken: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const unsigned char* data, std::size_t size)
{
    PropertyFileFormat::Limits limits;
    limits.maxContentBytes = 1u << 16;
    limits.maxEntries = 256;

    const auto list = PropertyFileFormat::parse (data, size, limits);
    require (list.size() <= limits.maxEntries, "entry limit");

    std::set<std::string> keys;
    std::size_t contentBytes = 0;
    for (const auto& [key, value] : list.getEntries())
    {
        require (! key.empty(), "empty key kept");
        require (key.find ('\0') == std::string::npos && value.find ('\0') == std::string::npos,
                 "zero byte inside a string");
        require (keys.insert (key).second, "key kept twice");
        contentBytes += key.size() + value.size();
    }
    require (contentBytes <= limits.maxContentBytes, "content limit");

    const auto written = PropertyFileFormat::serialise (list);
    require (PropertyFileFormat::parse (written.data(), written.size(), limits).getEntries() == list.getEntries(),
             "write and read again changed the entries");
    return 0;
}
