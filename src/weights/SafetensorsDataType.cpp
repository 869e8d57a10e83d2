#include "weights/SafetensorsDataType.hpp"

#include <array>
#include <utility>

namespace zandrel {

namespace {

struct TypeRow {
    std::string_view storedName;
    SafetensorsDataType type;
    std::int64_t byteCount;
};

constexpr std::array<TypeRow, 10> rows = {{
    {"BOOL", SafetensorsDataType::boolean, 1},
    {"U8", SafetensorsDataType::uint8, 1},
    {"U32", SafetensorsDataType::uint32, 4},
    {"I8", SafetensorsDataType::int8, 1},
    {"I16", SafetensorsDataType::int16, 2},
    {"I32", SafetensorsDataType::int32, 4},
    {"I64", SafetensorsDataType::int64, 8},
    {"F16", SafetensorsDataType::float16, 2},
    {"F32", SafetensorsDataType::float32, 4},
    {"BF16", SafetensorsDataType::bfloat16, 2},
}};

}  // namespace

SafetensorsDataType safetensorsDataType(std::string_view storedName) noexcept {
    for (const TypeRow& row : rows) {
        if (row.storedName == storedName) {
            return row.type;
        }
    }
    return SafetensorsDataType::unrecognised;
}

std::optional<std::int64_t> elementByteCount(SafetensorsDataType type) noexcept {
    for (const TypeRow& row : rows) {
        if (row.type == type) {
            return row.byteCount;
        }
    }
    return std::nullopt;
}

}  // namespace zandrel
