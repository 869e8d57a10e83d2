#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/Error.hpp"

namespace zandrel {

enum class JsonEncodingErrorCase { nonFiniteNumber, unsupportedValue };

// Raised when a value has no JSON text: JSON has no spelling for NaN or the infinities, and
// binary or discarded nlohmann values are never part of a document.
class JsonEncodingError : public CaseError<JsonEncodingErrorCase> {
public:
    using CaseError::CaseError;
};

// The one writer of every JSON document the program produces, so that all of them share a
// single, stable text format (key order, indentation, number and string spelling).
class JsonEncoder {
public:
    struct Options {
        bool sortedKeys = false;
        bool prettyPrinted = false;
        bool escapeSlashes = true;

        static constexpr Options prettySorted() { return {.sortedKeys = true, .prettyPrinted = true}; }
        // Paths and URLs stay readable as written.
        static constexpr Options prettySortedPlainSlashes() {
            return {.sortedKeys = true, .prettyPrinted = true, .escapeSlashes = false};
        }
    };

    static std::string encode(const nlohmann::json& value);
    static std::string encode(const nlohmann::json& value, const Options& options);
    // Without sortedKeys, objects keep their insertion order.
    static std::string encode(const nlohmann::ordered_json& value);
    static std::string encode(const nlohmann::ordered_json& value, const Options& options);
};

}  // namespace zandrel
