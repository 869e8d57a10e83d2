#pragma once

#include "platform/Error.hpp"

namespace zandrel {

enum class QuantizationErrorCase {
    // A bit width the packed layout has no place for.
    unsupportedBits,
    // A group size other than 32, 64 or 128.
    unsupportedGroupSize,
    // A mode whose element coding is not implemented here.
    unsupportedMode,
    // Packed words, scales, biases or inputs whose shapes do not belong together.
    shapeMismatch,
    // An element type the operation cannot take (a float weight to quantize, int32 words).
    unsupportedDType
};

// Failures of quantizing, dequantizing and multiplying by packed weights.
class QuantizationError : public CaseError<QuantizationErrorCase> {
public:
    using CaseError::CaseError;
};

}  // namespace zandrel
