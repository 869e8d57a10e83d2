#pragma once

#include <cstdint>
#include <optional>

namespace zandrel {

// The element types an ONNX initializer may have here; the values are the codes of ONNX's
// TensorProto.DataType. Strings (8) and complex numbers (14, 15) have no case.
enum class ONNXTensorDataType : std::int64_t {
    float32 = 1,
    uint8 = 2,
    int8 = 3,
    uint16 = 4,
    int16 = 5,
    int32 = 6,
    int64 = 7,
    boolean = 9,
    float16 = 10,
    float64 = 11,
    uint32 = 12,
    uint64 = 13,
    bfloat16 = 16,
};

std::optional<ONNXTensorDataType> onnxTensorDataType(std::int64_t code) noexcept;
std::int64_t code(ONNXTensorDataType type) noexcept;
// The element size in bytes.
std::int64_t byteCount(ONNXTensorDataType type) noexcept;

}  // namespace zandrel
