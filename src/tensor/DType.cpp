#include "tensor/DType.hpp"

#include <stdexcept>
#include <string>

#include "tensor/PackedWords.hpp"

namespace zandrel {

at::ScalarType storageType(DType dtype) noexcept {
    switch (dtype) {
        case DType::boolean:
            return at::kBool;
        case DType::uint8:
            return at::kByte;
        case DType::uint32:
        case DType::int32:
            return at::kInt;
        case DType::int8:
            return at::kChar;
        case DType::int16:
            return at::kShort;
        case DType::int64:
            return at::kLong;
        case DType::float16:
            return at::kHalf;
        case DType::bfloat16:
            return at::kBFloat16;
        case DType::float32:
            return at::kFloat;
    }
    return at::kFloat;
}

std::size_t itemSize(DType dtype) noexcept {
    return c10::elementSize(storageType(dtype));
}

bool isFloatingPoint(DType dtype) noexcept {
    return dtype == DType::float16 || dtype == DType::bfloat16 || dtype == DType::float32;
}

std::string_view dtypeName(DType dtype) noexcept {
    switch (dtype) {
        case DType::boolean:
            return "bool";
        case DType::uint8:
            return "uint8";
        case DType::uint32:
            return "uint32";
        case DType::int8:
            return "int8";
        case DType::int16:
            return "int16";
        case DType::int32:
            return "int32";
        case DType::int64:
            return "int64";
        case DType::float16:
            return "float16";
        case DType::bfloat16:
            return "bfloat16";
        case DType::float32:
            return "float32";
    }
    return "unknown";
}

std::optional<DType> dtypeOf(SafetensorsDataType type) noexcept {
    switch (type) {
        case SafetensorsDataType::boolean:
            return DType::boolean;
        case SafetensorsDataType::uint8:
            return DType::uint8;
        case SafetensorsDataType::uint32:
            return DType::uint32;
        case SafetensorsDataType::int8:
            return DType::int8;
        case SafetensorsDataType::int16:
            return DType::int16;
        case SafetensorsDataType::int32:
            return DType::int32;
        case SafetensorsDataType::int64:
            return DType::int64;
        case SafetensorsDataType::float16:
            return DType::float16;
        case SafetensorsDataType::float32:
            return DType::float32;
        case SafetensorsDataType::bfloat16:
            return DType::bfloat16;
        case SafetensorsDataType::unrecognised:
            break;
    }
    return std::nullopt;
}

at::Tensor astype(const at::Tensor& tensor, DType from, DType to) {
    if (tensor.scalar_type() != storageType(from)) {
        throw std::invalid_argument("astype: a tensor stored as " +
                                    std::string(c10::toString(tensor.scalar_type())) + " is not " +
                                    std::string(dtypeName(from)));
    }
    if (storageType(from) == storageType(to)) {
        return tensor;
    }
    if (from == DType::uint32) {
        const at::Tensor values = widenUnsigned(tensor);
        return to == DType::int64 ? values : values.to(storageType(to));
    }
    if (to == DType::uint32) {
        // Through int64 so that floats above 2^31 keep their value before the low 32 bits are taken.
        return narrowToWords(isFloatingPoint(from) ? tensor.to(at::kLong) : tensor);
    }
    return tensor.to(storageType(to));
}

}  // namespace zandrel
