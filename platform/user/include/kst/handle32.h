// A handle stored in 4 bytes, as a 32-bit process lays a record out (NOTIFYICONDATAA).
#pragma once

#include <cstdint>

template <class H>
struct KstHandle32 {
    uint32_t value;
    KstHandle32& operator=(H h)
    {
        value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h));
        return *this;
    }
    operator H() const { return reinterpret_cast<H>(static_cast<uintptr_t>(value)); }
};
