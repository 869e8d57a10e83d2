#pragma once

#include <string>

#include "platform/Error.hpp"

namespace zandrel {

// A problem with what the user typed: printed with the error label and the command's
// usage, and the process ends with status 64.
class ValidationError : public Error {
public:
    using Error::Error;
};

// The parser's clean exit: the message goes to standard output and the status is 0.
class CleanExit : public Error {
public:
    using Error::Error;
};

// Ends the process with this status and prints nothing: the command printed its own report.
class ExitCodeError : public Error {
public:
    explicit ExitCodeError(int code) : Error("exit status " + std::to_string(code)), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

}  // namespace zandrel
