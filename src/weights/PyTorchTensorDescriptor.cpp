#include "weights/PyTorchTensorDescriptor.hpp"

namespace zandrel {

std::int64_t PyTorchTensorDescriptor::elementCount() const noexcept {
    std::int64_t count = 1;
    for (const std::int64_t dimension : shape) {
        count *= dimension;
    }
    return count;
}

}  // namespace zandrel
