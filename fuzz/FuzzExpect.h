#pragma once

// How a harness states a promise: a broken one aborts with a message, which libFuzzer reports as a crash with
// its input.

#include <cstdio>
#include <cstdlib>

namespace dravik::fuzz {

[[noreturn]] inline void broken(const char* harness, const char* promise)
{
    std::fprintf(stderr, "%s: broken promise: %s\n", harness, promise);
    std::abort();
}

} // namespace dravik::fuzz

// FUZZ_HARNESS names the harness in the message; define it before including this header.
#define FUZZ_EXPECT(condition)                                                                                         \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::dravik::fuzz::broken(FUZZ_HARNESS, #condition);                                                          \
    } while (false)
