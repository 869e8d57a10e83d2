#pragma once

#include <string>

#include "platform/Error.hpp"

namespace zandrel {

enum class M5NativeErrorCase { bufferView, incompatibleWeights, allocation, threadgroupGeometry };

// The failures of the native buffers and kernels that callers handle; broken preconditions are
// programming errors and throw std::invalid_argument instead.
class M5NativeError : public CaseError<M5NativeErrorCase> {
public:
    using CaseError::CaseError;
};

}  // namespace zandrel
