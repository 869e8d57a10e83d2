#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zandrel {

// The element types of safetensors files that the program reads as arrays. Any other stored
// name is `unrecognised`: it is never reported as one of these, so that a reader or a writer
// cannot mistake, say, F64 data for F32.
enum class SafetensorsDataType {
    boolean,
    uint8,
    uint32,
    int8,
    int16,
    int32,
    int64,
    float16,
    float32,
    bfloat16,
    unrecognised,
};

// From the header's "dtype" text: "BOOL", "U8", "U32", "I8", "I16", "I32", "I64", "F16", "F32",
// "BF16", compared exactly.
SafetensorsDataType safetensorsDataType(std::string_view storedName) noexcept;
// The element size in bytes; nothing for `unrecognised`.
std::optional<std::int64_t> elementByteCount(SafetensorsDataType type) noexcept;

}  // namespace zandrel
