#pragma once

#include <cerrno>
#include <system_error>

namespace zandrel {

// The reason the last failed system call gave. Read it straight after the call: closing or
// freeing anything first may overwrite errno.
inline std::error_code lastSystemError() noexcept {
    return {errno, std::generic_category()};
}

}  // namespace zandrel
