#include "weights/ONNXTensorDataType.hpp"

namespace zandrel {

std::optional<ONNXTensorDataType> onnxTensorDataType(std::int64_t code) noexcept {
    switch (code) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 16:
            return static_cast<ONNXTensorDataType>(code);
        default:
            return std::nullopt;
    }
}

std::int64_t code(ONNXTensorDataType type) noexcept {
    return static_cast<std::int64_t>(type);
}

std::int64_t byteCount(ONNXTensorDataType type) noexcept {
    switch (type) {
        case ONNXTensorDataType::uint8:
        case ONNXTensorDataType::int8:
        case ONNXTensorDataType::boolean:
            return 1;
        case ONNXTensorDataType::uint16:
        case ONNXTensorDataType::int16:
        case ONNXTensorDataType::float16:
        case ONNXTensorDataType::bfloat16:
            return 2;
        case ONNXTensorDataType::float32:
        case ONNXTensorDataType::int32:
        case ONNXTensorDataType::uint32:
            return 4;
        case ONNXTensorDataType::int64:
        case ONNXTensorDataType::float64:
        case ONNXTensorDataType::uint64:
            return 8;
    }
    return 1;
}

}  // namespace zandrel
