#include "weights/SafetensorsTensorMetadata.hpp"

namespace zandrel {

std::int64_t SafetensorsTensorMetadata::elementCount() const noexcept {
    std::int64_t count = 1;
    for (const std::int64_t dimension : shape) {
        count *= dimension;
    }
    return count;
}

}  // namespace zandrel
