#pragma once

#include <stop_token>

#include "platform/Error.hpp"

namespace zandrel {

enum class CancellationErrorCase { cancelled };

// Raised by work that stops early because its stop token was triggered.
class CancellationError : public CaseError<CancellationErrorCase> {
public:
    CancellationError() : CaseError(Case::cancelled, "The operation was cancelled.") {}
};

inline void throwIfCancelled(const std::stop_token& stopToken) {
    if (stopToken.stop_requested()) {
        throw CancellationError();
    }
}

}  // namespace zandrel
