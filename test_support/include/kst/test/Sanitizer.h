// The sanitizer a test program is built with; header-only, for every test program.
#pragma once

namespace kst::test {

// "AddressSanitizer" or "ThreadSanitizer" when this program is built with one, else nullptr.
// Under a sanitizer the resident memory is mostly the sanitizer's own (shadow memory, freed
// blocks kept aside) and everything runs several times slower, so figures such as memory peaks
// and wake-up counts say nothing about the code: tests that measure them skip, naming it.
// Shell tests see the same as $KESTRUN_SANITIZE, which scripts/test.sh sets for the run.
constexpr const char* sanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return "AddressSanitizer";
#elif defined(__SANITIZE_THREAD__)
    return "ThreadSanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return "AddressSanitizer";
#elif __has_feature(thread_sanitizer)
    return "ThreadSanitizer";
#else
    return nullptr;
#endif
#else
    return nullptr;
#endif
}

}  // namespace kst::test
