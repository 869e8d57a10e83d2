#pragma once

#include <stop_token>

#include "platform/Error.hpp"

namespace zandrel {

// Raised by work that stops early because its stop token was triggered.
class CancellationError : public Error {
public:
    enum class Code { cancelled };

    CancellationError() : Error("The operation was cancelled.") {}

    Code code() const { return Code::cancelled; }
};

inline void throwIfCancelled(const std::stop_token& stopToken) {
    if (stopToken.stop_requested()) {
        throw CancellationError();
    }
}

}  // namespace zandrel
