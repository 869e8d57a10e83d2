#include "weights/ONNXTensorDescriptor.hpp"

namespace zandrel {

std::int64_t ONNXTensorDescriptor::elementCount() const noexcept {
    std::int64_t count = 1;
    for (const std::int64_t dimension : shape) {
        count *= dimension;
    }
    return count;
}

}  // namespace zandrel
