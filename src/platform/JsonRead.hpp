#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Error.hpp"

namespace zandrel {

enum class JsonDecodingErrorCase {
    invalidSyntax,
    nestedTooDeep,
    duplicateKey,
    missingKey,
    typeMismatch,
    numberOutOfRange
};

// Raised when a document does not parse or a value is not of the kind its reader expects.
class JsonDecodingError : public CaseError<JsonDecodingErrorCase> {
public:
    JsonDecodingError(Case errorCase, std::string path, const std::string& message)
        : CaseError(errorCase, message), path_(std::move(path)) {}

    // The dotted key path of the offending value; empty for the document itself.
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

// Strict readers for decoding documents. nlohmann converts 1.5 to 1 and true to 1 when asked
// for an integer; documents are refused for such values instead, so a typo in a hand-edited
// file surfaces as an error rather than as a silently different setting.
//
// Integer readers take JSON integers and exactly integral numbers (1.0) in range; the double
// reader takes any number; the bool reader only true and false; the string reader only
// strings. `optional...` readers give nothing for a missing key or a null value. `parentPath`
// names the enclosing object in messages ("messages[2]" makes the key "messages[2].role").
namespace json {

// Arrays and objects nested deeper than this are refused while parsing: readers of ours walk
// documents recursively, and no document of any format we read comes near it.
inline constexpr std::size_t maximumNestingDepth = 128;

// Refuses trailing content after the value and nesting beyond maximumNestingDepth. A key that
// occurs twice in one object keeps its last value, as other readers of the formats that others
// write (downloaded configurations, a model's own output) do.
nlohmann::json parseJson(std::string_view text);

// The same, refusing a key that occurs twice in one object (duplicateKey, with the key's path).
// For our own formats and request bodies, where a repeated key is a mistake or an attempt to
// have two readers see different documents, and never intended. Values are never quoted.
nlohmann::json parseJsonWithUniqueKeys(std::string_view text);

std::string asString(const nlohmann::json& value, std::string_view path = {});
bool asBool(const nlohmann::json& value, std::string_view path = {});
std::int64_t asInt64(const nlohmann::json& value, std::string_view path = {});
std::uint64_t asUInt64(const nlohmann::json& value, std::string_view path = {});
double asDouble(const nlohmann::json& value, std::string_view path = {});
const nlohmann::json& asArray(const nlohmann::json& value, std::string_view path = {});
const nlohmann::json& asObject(const nlohmann::json& value, std::string_view path = {});

std::string requireString(const nlohmann::json& object, std::string_view key,
                          std::string_view parentPath = {});
bool requireBool(const nlohmann::json& object, std::string_view key, std::string_view parentPath = {});
std::int64_t requireInt64(const nlohmann::json& object, std::string_view key,
                          std::string_view parentPath = {});
std::uint64_t requireUInt64(const nlohmann::json& object, std::string_view key,
                            std::string_view parentPath = {});
double requireDouble(const nlohmann::json& object, std::string_view key, std::string_view parentPath = {});
const nlohmann::json& requireArray(const nlohmann::json& object, std::string_view key,
                                   std::string_view parentPath = {});
const nlohmann::json& requireObject(const nlohmann::json& object, std::string_view key,
                                    std::string_view parentPath = {});

std::optional<std::string> optionalString(const nlohmann::json& object, std::string_view key,
                                          std::string_view parentPath = {});
std::optional<bool> optionalBool(const nlohmann::json& object, std::string_view key,
                                 std::string_view parentPath = {});
std::optional<std::int64_t> optionalInt64(const nlohmann::json& object, std::string_view key,
                                          std::string_view parentPath = {});
std::optional<std::uint64_t> optionalUInt64(const nlohmann::json& object, std::string_view key,
                                            std::string_view parentPath = {});
std::optional<double> optionalDouble(const nlohmann::json& object, std::string_view key,
                                     std::string_view parentPath = {});
// Arrays and objects are handed out in place, not copied: nullptr stands for "absent".
const nlohmann::json* optionalArray(const nlohmann::json& object, std::string_view key,
                                    std::string_view parentPath = {});
const nlohmann::json* optionalObject(const nlohmann::json& object, std::string_view key,
                                     std::string_view parentPath = {});

}  // namespace json
}  // namespace zandrel
