#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "weights/PyTorchTensorDataType.hpp"

namespace zandrel {

// One tensor of an opened PyTorch checkpoint, checked against its storage: C-contiguous, every
// dimension at least 0, and lying wholly inside the storage member.
struct PyTorchTensorDescriptor {
    // The state-dictionary key ("__tensor__" for a bare tensor).
    std::string name;
    // At most 32 dimensions, each at least 0; a 0 makes an empty tensor, which views no bytes.
    std::vector<std::int64_t> shape;
    // In elements; the C-contiguous strides of the shape, except for an empty tensor, whose
    // strides place nothing and are kept as stored.
    std::vector<std::int64_t> stride;
    PyTorchTensorDataType dataType = PyTorchTensorDataType::float32;
    std::string storageKey;
    // In elements from the start of the storage.
    std::int64_t storageOffset = 0;
    std::int64_t storageElementCount = 0;
    bool requiresGradient = false;

    // The product of the shape (1 for rank 0); cannot overflow for an opened archive's tensors.
    std::int64_t elementCount() const noexcept;
    std::int64_t byteCount() const noexcept { return elementCount() * zandrel::byteCount(dataType); }

    bool operator==(const PyTorchTensorDescriptor&) const = default;
};

}  // namespace zandrel
