#pragma once

#include <cstddef>

namespace zandrel {

// A half-open range [begin, end) of absolute byte positions in a file. Readers hand these out
// instead of copies, so a caller can view the bytes straight in the memory mapping.
struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;

    std::size_t size() const noexcept { return end - begin; }

    bool operator==(const ByteRange&) const = default;
};

}  // namespace zandrel
