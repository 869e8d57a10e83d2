#pragma once

#include <cstdio>
#include <cstdlib>

namespace zandrel {

// The draft path's arguments come from the draft model's own configuration and arrays, never from
// a user; a violation is a bug in the caller, and going on would draft from garbage, so the process
// stops with the reason on standard error.
inline void dflash2Require(bool condition, const char* violation) noexcept {
    if (!condition) {
        std::fprintf(stderr, "DFlash2 precondition failed: %s\n", violation);
        std::abort();
    }
}

}  // namespace zandrel
