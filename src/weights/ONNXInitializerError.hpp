#pragma once

#include <cstdint>
#include <string>

#include "platform/Error.hpp"

namespace zandrel {

enum class ONNXInitializerErrorCase {
    malformed,
    unsupportedTensorType,
    missingRawTensorData,
    duplicateTensorName,
    tensorByteCountMismatch,
    missingGraph,
    missingTensorName,
};

class ONNXInitializerError : public CaseError<ONNXInitializerErrorCase> {
public:
    static ONNXInitializerError malformed(const std::string& detail);
    // -1 when the initializer has no type at all.
    static ONNXInitializerError unsupportedTensorType(std::int64_t code);
    static ONNXInitializerError missingRawTensorData(const std::string& name);
    static ONNXInitializerError duplicateTensorName(const std::string& name);
    static ONNXInitializerError tensorByteCountMismatch(const std::string& name, std::int64_t expected,
                                                        std::int64_t actual);
    static ONNXInitializerError missingGraph();
    static ONNXInitializerError missingTensorName();

    // The detail of malformed, or the initializer's name.
    const std::string& subject() const noexcept { return subject_; }
    // The type code, or the expected byte count.
    std::int64_t value() const noexcept { return value_; }
    // The actual byte count.
    std::int64_t secondValue() const noexcept { return secondValue_; }

    bool operator==(const ONNXInitializerError& other) const {
        return errorCase() == other.errorCase() && subject_ == other.subject_ && value_ == other.value_ &&
               secondValue_ == other.secondValue_;
    }

private:
    ONNXInitializerError(Case errorCase, const std::string& message, std::string subject = {},
                         std::int64_t value = 0, std::int64_t secondValue = 0);

    std::string subject_;
    std::int64_t value_;
    std::int64_t secondValue_;
};

}  // namespace zandrel
