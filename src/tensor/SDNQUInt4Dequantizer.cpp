#include "tensor/SDNQUInt4Dequantizer.hpp"

#include <ATen/ops/stack.h>
#include <c10/util/accumulate.h>

#include <string>

#include "tensor/QuantizationError.hpp"

namespace zandrel {

at::Tensor SDNQUInt4Dequantizer::unpack(const at::Tensor& packed, at::IntArrayRef quantizedShape) {
    const std::int64_t codeCount = c10::multiply_integers(quantizedShape);
    if (packed.numel() * 2 != codeCount) {
        throw QuantizationError(QuantizationError::Case::shapeMismatch,
                                std::to_string(packed.numel()) + " packed bytes do not hold the " +
                                    std::to_string(codeCount) + " codes of the layer");
    }
    // Bytes may arrive as int8 storage; the mask keeps each half unsigned.
    const at::Tensor bytes = packed.to(at::kInt).flatten();
    const at::Tensor low = bytes.bitwise_and(15);
    const at::Tensor high = bytes.bitwise_right_shift(4).bitwise_and(15);
    return at::stack({low, high}, -1).reshape(quantizedShape);
}

at::Tensor SDNQUInt4Dequantizer::squeezedGroupParameter(const at::Tensor& parameter) {
    if (parameter.dim() < 3) {
        return parameter;
    }
    for (std::int64_t axis = 2; axis < parameter.dim(); ++axis) {
        if (parameter.size(axis) != 1) {
            return parameter;
        }
    }
    return parameter.reshape({parameter.size(0), parameter.size(1)});
}

}  // namespace zandrel
