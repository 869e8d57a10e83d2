#pragma once

#include "platform/Error.hpp"

namespace zandrel {

enum class AttentionErrorCase {
    // Queries, keys or values of the wrong rank, or sizes that do not fit together.
    invalidShape,
    // An element type attention does not compute in (it needs floating point).
    unsupportedDtype,
    // A mask that does not broadcast to the scores, or whose type does not promote to theirs.
    invalidMask,
    // Sinks that are not one logit per query head.
    invalidSinks,
};

class AttentionError : public CaseError<AttentionErrorCase> {
public:
    using CaseError::CaseError;
};

}  // namespace zandrel
