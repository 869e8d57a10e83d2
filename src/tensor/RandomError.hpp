#pragma once

#include "platform/Error.hpp"

namespace zandrel {

enum class RandomErrorCase {
    // A bit width other than 1, 2 or 4 bytes.
    invalidBitWidth,
    // An element type the draw cannot produce or read (an integer uniform, a float randint).
    unsupportedDType,
    // A negative dimension, or a shape that does not fit the other arguments.
    invalidShape,
    // An axis outside the array it names.
    invalidAxis,
    // A negative number of keys or samples.
    invalidCount,
    // An integer range with no value in it, or bounds the element type cannot hold.
    invalidRange
};

// Failures of the key-based random number functions: arguments no draw can be made from.
class RandomError : public CaseError<RandomErrorCase> {
public:
    using CaseError::CaseError;
};

}  // namespace zandrel
