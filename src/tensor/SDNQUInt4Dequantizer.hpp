#pragma once

#include <ATen/core/Tensor.h>

namespace zandrel {

// The two steps shared by the SDNQ 4-bit layers. Codes are unsigned 4-bit values packed two to a
// byte, the first in the low half; scales and zero points hold one value per group.
class SDNQUInt4Dequantizer {
public:
    SDNQUInt4Dequantizer() = delete;

    // The packed bytes (any shape, read flat in row-major order) as int32 codes in
    // `quantizedShape`. Raises QuantizationError (shapeMismatch) when the bytes do not hold exactly
    // that many codes.
    static at::Tensor unpack(const at::Tensor& packed, at::IntArrayRef quantizedShape);

    // [a, b, 1, ..., 1] → [a, b]; any other shape unchanged.
    static at::Tensor squeezedGroupParameter(const at::Tensor& parameter);
};

}  // namespace zandrel
