#pragma once

#include <filesystem>
#include <string>

#include "platform/Error.hpp"

namespace zandrel {

enum class SafetensorsSubsetWriterErrorCase {
    outputExists,
    emptySelection,
    unsupportedDType,
    truncatedTensor,
    invalidOutput,
};

class SafetensorsSubsetWriterError : public CaseError<SafetensorsSubsetWriterErrorCase> {
public:
    static SafetensorsSubsetWriterError outputExists(const std::filesystem::path& destination);
    static SafetensorsSubsetWriterError emptySelection(const std::filesystem::path& source);
    // `dtypeName` as the array framework spells the type ("float64").
    static SafetensorsSubsetWriterError unsupportedDType(const std::string& dtypeName);
    static SafetensorsSubsetWriterError truncatedTensor(const std::string& tensorName);
    static SafetensorsSubsetWriterError invalidOutput(const std::filesystem::path& destination);

    // The file, type name or tensor name the error is about.
    const std::string& subject() const noexcept { return subject_; }

private:
    SafetensorsSubsetWriterError(Case errorCase, const std::string& message, std::string subject);

    std::string subject_;
};

}  // namespace zandrel
