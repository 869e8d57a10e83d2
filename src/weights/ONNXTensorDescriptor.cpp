#include "weights/ONNXTensorDescriptor.hpp"

#include <algorithm>

namespace zandrel {

std::int64_t ONNXTensorDescriptor::elementCount() const noexcept {
    // A zero anywhere makes the count 0, however large the dimensions before it: multiplying in
    // order would overflow on the way there.
    if (std::find(shape.begin(), shape.end(), 0) != shape.end()) {
        return 0;
    }
    std::int64_t count = 1;
    for (const std::int64_t dimension : shape) {
        count *= dimension;
    }
    return count;
}

}  // namespace zandrel
