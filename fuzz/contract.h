// What a fuzz target does when the code under test breaks a promise: say which one and
// abort, so that libFuzzer keeps the input as a crash.
#ifndef TOVRIK_FUZZ_CONTRACT_H
#define TOVRIK_FUZZ_CONTRACT_H

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void violated(const char* what)
{
    std::fprintf(stderr, "contract violated: %s\n", what);
    std::abort();
}

inline void require(bool ok, const char* what)
{
    if (!ok) violated(what);
}

#endif
