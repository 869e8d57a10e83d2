#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zandrel {

// The element type of a PyTorch storage. There is deliberately no 64-bit float: checkpoints with
// such storages are refused rather than narrowed.
enum class PyTorchTensorDataType { bfloat16, boolean, float16, float32, int8, int16, int32, int64, uint8 };

// The element size in bytes.
std::int64_t byteCount(PyTorchTensorDataType type) noexcept;
// The type's name: "bfloat16", "bool", "float16", "float32", "int8", "int16", "int32", "int64", "uint8".
std::string_view name(PyTorchTensorDataType type) noexcept;
// The class under "torch" that names the type in a pickle ("FloatStorage", "BFloat16Storage"...).
std::string_view storageClassName(PyTorchTensorDataType type) noexcept;
std::optional<PyTorchTensorDataType> pyTorchTensorDataTypeForStorageClass(
    std::string_view className) noexcept;

}  // namespace zandrel
