#pragma once

#include <stdexcept>
#include <string>

namespace zandrel {

// Base of every component's error type. Each component derives one error class with an
// `enum class` of its cases; `what()` is the human description shown to users.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace zandrel
