#include "weights/PyTorchTensorDataType.hpp"

#include <array>

namespace zandrel {

namespace {

struct TypeRow {
    PyTorchTensorDataType type;
    std::int64_t byteCount;
    std::string_view name;
    std::string_view storageClass;
};

constexpr std::array<TypeRow, 9> rows = {{
    {PyTorchTensorDataType::bfloat16, 2, "bfloat16", "BFloat16Storage"},
    {PyTorchTensorDataType::boolean, 1, "bool", "BoolStorage"},
    {PyTorchTensorDataType::float16, 2, "float16", "HalfStorage"},
    {PyTorchTensorDataType::float32, 4, "float32", "FloatStorage"},
    {PyTorchTensorDataType::int8, 1, "int8", "CharStorage"},
    {PyTorchTensorDataType::int16, 2, "int16", "ShortStorage"},
    {PyTorchTensorDataType::int32, 4, "int32", "IntStorage"},
    {PyTorchTensorDataType::int64, 8, "int64", "LongStorage"},
    {PyTorchTensorDataType::uint8, 1, "uint8", "ByteStorage"},
}};

const TypeRow& rowOf(PyTorchTensorDataType type) noexcept {
    return rows[static_cast<std::size_t>(type)];
}

}  // namespace

std::int64_t byteCount(PyTorchTensorDataType type) noexcept {
    return rowOf(type).byteCount;
}

std::string_view name(PyTorchTensorDataType type) noexcept {
    return rowOf(type).name;
}

std::string_view storageClassName(PyTorchTensorDataType type) noexcept {
    return rowOf(type).storageClass;
}

std::optional<PyTorchTensorDataType> pyTorchTensorDataTypeForStorageClass(
    std::string_view className) noexcept {
    for (const TypeRow& row : rows) {
        if (row.storageClass == className) {
            return row.type;
        }
    }
    return std::nullopt;
}

}  // namespace zandrel
