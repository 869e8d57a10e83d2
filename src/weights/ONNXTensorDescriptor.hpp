#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "weights/ByteRange.hpp"
#include "weights/ONNXTensorDataType.hpp"

namespace zandrel {

// One initializer of an ONNX model whose raw_data length matches its dims and element type.
struct ONNXTensorDescriptor {
    std::string name;
    // In file order; empty for a scalar, and a dimension may be 0.
    std::vector<std::int64_t> shape;
    ONNXTensorDataType dataType = ONNXTensorDataType::float32;
    // Where raw_data lies in the file; exactly byteCount() long.
    ByteRange rawDataRange;

    // The product of the shape (1 for a scalar); cannot overflow for an opened archive's tensors.
    std::int64_t elementCount() const noexcept;
    std::int64_t byteCount() const noexcept { return elementCount() * zandrel::byteCount(dataType); }

    bool operator==(const ONNXTensorDescriptor&) const = default;
};

}  // namespace zandrel
