#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/JsonEncoder.hpp"

namespace zandrel {

// The one form of every machine-readable command result: pretty-printed, keys sorted, forward
// slashes escaped, dates as whole-second UTC ISO-8601 texts (records write their dates that way).
struct StructuredRunOutput {
    // A fresh value each call, so a caller may adjust its copy without affecting anyone else.
    static JsonEncoder::Options encoder();

    // The document without a trailing line feed. Encoder errors pass through unchanged; text that
    // is not UTF-8 fails with ValidationError.
    static std::string encode(const nlohmann::ordered_json& value);
    static std::string encode(const nlohmann::json& value);

    template <typename Record>
    requires requires(const Record& record) { record.toJson(); }
    static std::string encode(const Record& record) {
        return encode(nlohmann::ordered_json(record.toJson()));
    }

    // Strict: overlong forms, surrogates and truncated sequences are ill-formed.
    static bool isValidUTF8(std::string_view bytes) noexcept;
};

}  // namespace zandrel
