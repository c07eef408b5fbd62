// The class library's 8-bit string.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// An 8-bit string held in a std::string, with positions and lengths as int. Every constructor,
// assignment, concatenation and comparison takes a null `const char*` as the empty string. The
// search, slice and trim members return new strings or positions and clamp their ranges to the
// text instead of failing, while GetAt and SetAt check their index. Format measures its output
// before writing it, and GetBuffer and ReleaseBuffer let C-style code fill the text in place.
class CString {
public:
    CString() = default;
    CString(const char* s) : s_(s ? s : "") {}
    // Copies exactly n characters from s, zero bytes included, so s must have n readable
    // characters. An n of 0 or below gives the empty string.
    CString(const char* s, int n) : s_(s ? std::string(s, static_cast<size_t>(n > 0 ? n : 0)) : std::string()) {}
    // A repeat of 0 or below gives the empty string, not an error.
    CString(char c, int repeat = 1) : s_(static_cast<size_t>(repeat > 0 ? repeat : 0), c) {}
    CString(const std::string& s) : s_(s) {}

    operator LPCSTR() const { return s_.c_str(); }
    LPCSTR GetString() const { return s_.c_str(); }
    const std::string& str() const { return s_; }

    int GetLength() const { return static_cast<int>(s_.size()); }
    BOOL IsEmpty() const { return s_.empty() ? TRUE : FALSE; }
    void Empty() { s_.clear(); }
    // The index is checked by std::string::at, which throws std::out_of_range. A negative index
    // becomes a huge size_t and throws too.
    char GetAt(int i) const { return s_.at(static_cast<size_t>(i)); }
    char operator[](int i) const { return GetAt(i); }
    void SetAt(int i, char c) { s_.at(static_cast<size_t>(i)) = c; }

    CString& operator=(const char* s)
    {
        s_ = s ? s : "";
        return *this;
    }
    CString& operator+=(const CString& o)
    {
        s_ += o.s_;
        return *this;
    }
    CString& operator+=(const char* o)
    {
        if (o) s_ += o;
        return *this;
    }
    CString& operator+=(char c)
    {
        s_ += c;
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
    friend CString operator+(const CString& a, const char* b) { return CString(a.s_ + (b ? b : "")); }
    friend CString operator+(const char* a, const CString& b) { return CString(std::string(a ? a : "") + b.s_); }
    friend CString operator+(const CString& a, char b) { return CString(a.s_ + b); }
    friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
    friend bool operator==(const CString& a, const char* b) { return a.s_ == (b ? b : ""); }
    friend bool operator!=(const CString& a, const CString& b) { return a.s_ != b.s_; }
    friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
    friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

    int Compare(const char* o) const { return std::strcmp(s_.c_str(), o ? o : ""); }
    int CompareNoCase(const char* o) const { return ::strcasecmp(s_.c_str(), o ? o : ""); }
    int Find(char c, int start = 0) const
    {
        // A negative start counts as 0. A start past the end, like a miss, gives -1.
        auto p = s_.find(c, static_cast<size_t>(start < 0 ? 0 : start));
        return p == std::string::npos ? -1 : static_cast<int>(p);
    }
    int Find(const char* sub, int start = 0) const
    {
        auto p = s_.find(sub ? sub : "", static_cast<size_t>(start < 0 ? 0 : start));
        return p == std::string::npos ? -1 : static_cast<int>(p);
    }
    // A count past the length returns the whole string, because substr clamps it.
    CString Left(int n) const { return CString(s_.substr(0, static_cast<size_t>(n < 0 ? 0 : n))); }
    CString Right(int n) const
    {
        size_t k = static_cast<size_t>(n < 0 ? 0 : n);
        return CString(k >= s_.size() ? s_ : s_.substr(s_.size() - k));
    }
    CString Mid(int first, int count = -1) const
    {
        if (first < 0) first = 0;
        // A first position at or past the end gives the empty string, and a count reaching past
        // the end is cut there.
        if (static_cast<size_t>(first) >= s_.size()) return CString();
        return CString(
            s_.substr(static_cast<size_t>(first), count < 0 ? std::string::npos : static_cast<size_t>(count)));
    }
    CString& MakeUpper()
    {
        for (auto& c : s_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return *this;
    }
    CString& MakeLower()
    {
        for (auto& c : s_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return *this;
    }
    CString& TrimLeft()
    {
        // When the text is all whitespace, find_first_not_of gives npos and the whole string is
        // erased.
        s_.erase(0, s_.find_first_not_of(" \t\r\n"));
        return *this;
    }
    CString& TrimRight()
    {
        auto p = s_.find_last_not_of(" \t\r\n");
        // All whitespace gives npos, so the string is erased from 0.
        s_.erase(p == std::string::npos ? 0 : p + 1);
        return *this;
    }
    CString& Trim() { return TrimRight().TrimLeft(); }

    // printf-style formatting into the string.
    void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, fmt);
        FormatV(fmt, ap);
        va_end(ap);
    }
    void FormatV(const char* fmt, va_list ap)
    {
        va_list copy;
        // The first vsnprintf uses up its va_list, so it measures on a copy and leaves ap for the
        // real write.
        va_copy(copy, ap);
        int n = std::vsnprintf(nullptr, 0, fmt, copy);
        va_end(copy);
        // A formatting error leaves the string empty.
        if (n < 0) {
            s_.clear();
            return;
        }
        // One extra byte for the terminator that vsnprintf writes, dropped again by the resize
        // below.
        std::string out(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(&out[0], out.size(), fmt, ap);
        out.resize(static_cast<size_t>(n));
        s_ = out;
    }
    // String `id` of the program's string table; FALSE (and an empty string) when missing.
    BOOL LoadString(UINT id);

    // A writable buffer of at least minLength characters; ReleaseBuffer takes its text back.
    LPSTR GetBuffer(int minLength = 0)
    {
        // Only grows the text, padding with zero bytes. The pointer is valid until the string next
        // changes.
        if (minLength > GetLength()) s_.resize(static_cast<size_t>(minLength));
        buffer_ = true;
        return &s_[0];
    }
    void ReleaseBuffer(int newLength = -1)
    {
        // The default length ends at the first zero byte. For example, GetBuffer(10) followed by
        // writing "abc" and its terminator makes ReleaseBuffer() keep 3 characters.
        if (newLength < 0) newLength = static_cast<int>(std::strlen(s_.c_str()));
        s_.resize(static_cast<size_t>(newLength));
        buffer_ = false;
    }

private:
    std::string s_;
    bool buffer_ = false;
};
