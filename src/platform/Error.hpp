#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zandrel {

// Base of every component's error type. Each component derives one error class with an
// `enum class` of its cases; `what()` is the human description shown to users.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An error with a closed set of cases, so that callers branch on the case instead of on the
// wording of the message. The enumeration is declared beside the error and read through it as
// `SomeError::Case`.
template <typename CaseEnumeration>
class CaseError : public Error {
public:
    using Case = CaseEnumeration;

    CaseError(Case errorCase, const std::string& message) : Error(message), case_(errorCase) {}

    Case errorCase() const noexcept { return case_; }

private:
    Case case_;
};

// A failure about one file or folder. The system's reason is kept apart from the message so
// that callers can tell a missing file from a full disk without parsing text.
template <typename CaseEnumeration>
class PathError : public CaseError<CaseEnumeration> {
public:
    PathError(CaseEnumeration errorCase, const std::string& message, const std::filesystem::path& path,
              std::error_code error)
        : CaseError<CaseEnumeration>(errorCase, message), path_(path), error_(error) {}

    const std::filesystem::path& path() const noexcept { return path_; }
    std::error_code error() const noexcept { return error_; }

private:
    std::filesystem::path path_;
    std::error_code error_;
};

}  // namespace zandrel
