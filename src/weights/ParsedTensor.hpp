#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "weights/PyTorchTensorDataType.hpp"

namespace zandrel {

// One storage as a checkpoint's pickle references it; its bytes are the archive member named by
// the key.
struct ParsedStorage {
    // The storage member's key: ASCII decimal digits.
    std::string key;
    PyTorchTensorDataType dataType = PyTorchTensorDataType::float32;
    // Elements in the whole storage, which several tensors may view.
    std::int64_t elementCount = 0;

    bool operator==(const ParsedStorage&) const = default;
};

// One tensor of a state dictionary as the pickle describes it, before any of it is checked
// against the storages; the archive does that.
struct ParsedTensor {
    // The state-dictionary key ("__tensor__" for a file holding one bare tensor).
    std::string name;
    ParsedStorage storage;
    // In elements from the start of the storage.
    std::int64_t storageOffset = 0;
    std::vector<std::int64_t> shape;
    // In elements.
    std::vector<std::int64_t> stride;
    bool requiresGradient = false;

    bool operator==(const ParsedTensor&) const = default;
};

}  // namespace zandrel
