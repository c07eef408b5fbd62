// 8-bit window text: the conversions to and from JUCE and the small transformations every
// window class needs.
#include "internal.h"

#include <cctype>

namespace kst::user {

juce::String toJuce(const std::string& s)
{
    juce::String out;
    out.preallocateBytes(s.size());
    // Each byte becomes the code point of the same value, so byte 0xE9 becomes U+00E9.
    for (unsigned char c : s) out += static_cast<juce::juce_wchar>(c);
    return out;
}

std::string fromJuce(const juce::String& s)
{
    std::string out;
    for (auto p = s.getCharPointer(); !p.isEmpty();) {
        juce::juce_wchar c = p.getAndAdvance();
        // Code points above U+00FF turn into '?', so only text within Latin-1 survives a round
        // trip through toJuce.
        out += c < 0x100 ? static_cast<char>(c) : '?';
    }
    return out;
}

std::string lowerCase(std::string s)
{
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string stripMnemonic(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            // "&&" yields one '&', while a lone '&' is dropped, even at the end of the string. For
            // example, "&File" gives "File" and "A&&B" gives "A&B".
            if (i + 1 < s.size() && s[i + 1] == '&') out += '&', ++i;
            continue;
        }
        out += s[i];
    }
    return out;
}

// A null lParam gives an empty string.
std::string textArg(LPARAM lp) { return lp ? reinterpret_cast<const char*>(lp) : ""; }

}  // namespace kst::user
