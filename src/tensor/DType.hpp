#pragma once

#include <ATen/core/Tensor.h>
#include <c10/core/ScalarType.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "weights/SafetensorsDataType.hpp"

namespace zandrel {

// The element type an array stands for, which is not always the type ATen stores: ATen 1.13 has
// no unsigned 32-bit type, so packed quantization words (uint32) live in int32 storage with the
// same bits and this tag says how to read them.
enum class DType { boolean, uint8, uint32, int8, int16, int32, int64, float16, bfloat16, float32 };

// The ATen type that holds the bits (int32 for uint32).
at::ScalarType storageType(DType dtype) noexcept;

// Bytes per element, also the alignment a view of file bytes needs.
std::size_t itemSize(DType dtype) noexcept;

bool isFloatingPoint(DType dtype) noexcept;

// The type's name as the array framework spells it ("bfloat16", "uint32", ...), for messages.
std::string_view dtypeName(DType dtype) noexcept;

// The type a safetensors entry of `type` loads as; nothing for types we do not load.
std::optional<DType> dtypeOf(SafetensorsDataType type) noexcept;

// `tensor` (stored as storageType(from)) converted to `to`, value by value as the tags read:
// uint32 words widen to their unsigned values, never to negative ones, and values narrowing into
// uint32 keep their low 32 bits. Between uint32 and int32 the bits are kept and the same tensor is
// returned, as it is when from == to. Throws std::invalid_argument when the tensor is not stored
// as `from` says.
at::Tensor astype(const at::Tensor& tensor, DType from, DType to);

}  // namespace zandrel
