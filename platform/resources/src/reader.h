// Bounds-checked little-endian reader over a byte range. Every read past the end fails and
// leaves the reader failed; callers check ok() once after a group of reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kst/resources.h"

namespace kst::res::detail {

// Resource type numbers (RT_* are pointers in C++).
constexpr uint16_t kRtBitmap = 2;
constexpr uint16_t kRtIcon = 3;
constexpr uint16_t kRtMenu = 4;
constexpr uint16_t kRtDialog = 5;
constexpr uint16_t kRtString = 6;
constexpr uint16_t kRtGroupIcon = 14;
constexpr uint16_t kRtDlgInit = 240;

class Reader {
public:
    Reader(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), size_(size) {}

    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    size_t size() const { return size_; }
    size_t left() const { return ok_ ? size_ - pos_ : 0; }
    const uint8_t* here() const { return p_ + pos_; }

    uint8_t u8()
    {
        if (!need(1)) return 0;
        return p_[pos_++];
    }
    uint16_t u16()
    {
        if (!need(2)) return 0;
        uint16_t v = static_cast<uint16_t>(p_[pos_] | (p_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    uint32_t u32()
    {
        if (!need(4)) return 0;
        uint32_t v = static_cast<uint32_t>(p_[pos_]) | (static_cast<uint32_t>(p_[pos_ + 1]) << 8) |
                     (static_cast<uint32_t>(p_[pos_ + 2]) << 16) | (static_cast<uint32_t>(p_[pos_ + 3]) << 24);
        pos_ += 4;
        return v;
    }
    int16_t s16() { return static_cast<int16_t>(u16()); }
    int32_t s32() { return static_cast<int32_t>(u32()); }

    bool skip(size_t n)
    {
        if (!need(n)) return false;
        pos_ += n;
        return true;
    }
    // Moves to the next multiple of `a` from the start of the range. Running out of bytes
    // there is not an error by itself (the range may end exactly at an item); the next read is.
    void align(size_t a)
    {
        if (!ok_) return;
        size_t next = (pos_ + a - 1) / a * a;
        pos_ = next > size_ ? size_ : next;
    }
    // Zero-terminated UTF-16 string, converted to UTF-8.
    std::string wstr()
    {
        std::vector<uint16_t> units;
        for (;;) {
            uint16_t c = u16();
            if (!ok_) return {};
            if (c == 0) break;
            units.push_back(c);
        }
        return utf16ToUtf8(units.data(), units.size());
    }
    // A name-or-ordinal field: 0x0000 (none), 0xFFFF + ordinal, or a zero-terminated string.
    NameOrId nameOrId()
    {
        uint16_t first = u16();
        if (!ok_) return {};
        if (first == 0) return NameOrId::ordinal(0);
        if (first == 0xFFFF) return NameOrId::ordinal(u16());
        pos_ -= 2;
        return NameOrId::named(wstr());
    }
    void fail() { ok_ = false; }

private:
    bool need(size_t n)
    {
        if (!ok_ || n > size_ - pos_) {
            ok_ = false;
            return false;
        }
        return true;
    }

    const uint8_t* p_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

inline bool setError(std::string* error, const std::string& text)
{
    if (error) *error = text;
    return false;
}

}  // namespace kst::res::detail
