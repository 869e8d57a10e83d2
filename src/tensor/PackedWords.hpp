#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>

namespace zandrel {

// Packed quantization words are unsigned 32-bit values held in int32 tensors (see DType). ATen
// shifts signed words arithmetically, spreading the high bit into the result; these shift them as
// the unsigned words they are. Each takes an int32 tensor and throws std::invalid_argument for
// another type, or for a shift or offset outside [0, 32] or a width outside [1, 32] given as a
// number (per-element shifts and offsets must lie in [0, 32] too, but are not checked).

// words >> bits with zeros shifted in; 32 gives zeros.
at::Tensor shiftRightLogical(const at::Tensor& words, std::int64_t bits);

// The same with a shift per element (broadcast against `words`).
at::Tensor shiftRightLogical(const at::Tensor& words, const at::Tensor& bits);

// The `width` bits of each word starting at bit `offset` (0 = least significant), as int32 values
// in [0, 2^width) (or the word's bits as they are when width is 32). A field running past bit 31
// holds only the bits the word has.
at::Tensor extractBits(const at::Tensor& words, std::int64_t offset, std::int64_t width);

// The same with an offset per element (broadcast against `words`), e.g. all nibbles of each word
// with `words.unsqueeze(-1)` and offsets {0, 4, ..., 28}.
at::Tensor extractBits(const at::Tensor& words, const at::Tensor& offsets, std::int64_t width);

// The unsigned values of the words, as int64 in [0, 2^32).
at::Tensor widenUnsigned(const at::Tensor& words);

// The low 32 bits of integer values, as words (the reverse of widenUnsigned).
at::Tensor narrowToWords(const at::Tensor& values);

}  // namespace zandrel
