#include "platform/JsonRead.hpp"

#include <cmath>
#include <limits>

#include "platform/JsonEncoder.hpp"

namespace zandrel::json {

namespace {

using Type = nlohmann::json::value_t;
using Case = JsonDecodingError::Case;

// Long strings are not quoted back: they may be whole prompts or encoded images.
constexpr std::size_t longestQuotedString = 40;

std::string describe(const nlohmann::json& value) {
    switch (value.type()) {
        case Type::null:
            return "null";
        case Type::boolean:
            return value.get<bool>() ? "true" : "false";
        case Type::string:
            if (value.get_ref<const std::string&>().size() > longestQuotedString) {
                return "a string";
            }
            return JsonEncoder::encode(value, {.escapeSlashes = false});
        case Type::number_float:
            if (!std::isfinite(value.get<double>())) {
                return "a number that is not finite";
            }
            return JsonEncoder::encode(value);
        case Type::number_integer:
        case Type::number_unsigned:
            return JsonEncoder::encode(value);
        case Type::array:
            return "an array";
        case Type::object:
            return "an object";
        case Type::binary:
        case Type::discarded:
            break;
    }
    return "a value that is not JSON";
}

[[noreturn]] void fail(Case errorCase, std::string_view expected, const nlohmann::json& found,
                       std::string_view path) {
    std::string message = "Expected ";
    message += expected;
    if (!path.empty()) {
        message += " for \"";
        message += path;
        message += '"';
    }
    message += " but found ";
    message += describe(found);
    message += '.';
    throw JsonDecodingError(errorCase, std::string(path), message);
}

bool isIntegral(double value) {
    return std::isfinite(value) && std::trunc(value) == value;
}

std::string joinPath(std::string_view parentPath, std::string_view key) {
    std::string path(parentPath);
    if (!path.empty()) {
        path += '.';
    }
    path += key;
    return path;
}

// Null counts as absent so that writers may spell an unset member either way.
const nlohmann::json* findPresent(const nlohmann::json& object, std::string_view key,
                                  std::string_view parentPath) {
    const auto& members = asObject(object, parentPath);
    const auto it = members.find(key);
    if (it == members.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

const nlohmann::json& findRequired(const nlohmann::json& object, std::string_view key,
                                   std::string_view parentPath) {
    const auto& members = asObject(object, parentPath);
    const auto it = members.find(key);
    if (it == members.end()) {
        const std::string path = joinPath(parentPath, key);
        throw JsonDecodingError(Case::missingKey, path, "Missing required key \"" + path + "\".");
    }
    return *it;
}

template <typename Reader>
auto readOptional(const nlohmann::json& object, std::string_view key, std::string_view parentPath,
                  Reader reader) -> std::optional<decltype(reader(object, std::string_view{}))> {
    const nlohmann::json* value = findPresent(object, key, parentPath);
    if (value == nullptr) {
        return std::nullopt;
    }
    return reader(*value, joinPath(parentPath, key));
}

}  // namespace

nlohmann::json parseJson(std::string_view text) {
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& error) {
        // Drop the library's "[json.exception.parse_error.101] " tag; keep the position and reason.
        std::string_view detail = error.what();
        if (!detail.empty() && detail.front() == '[') {
            if (const auto end = detail.find("] "); end != std::string_view::npos) {
                detail.remove_prefix(end + 2);
            }
        }
        // The library quotes the text it last read, which may be a token or a whole line of a
        // file that holds secrets: only the position and the reason may reach a message.
        if (const auto excerpt = detail.find("; last read"); excerpt != std::string_view::npos) {
            detail = detail.substr(0, excerpt);
        }
        throw JsonDecodingError(Case::invalidSyntax, {},
                                "The data is not valid JSON: " + std::string(detail) + ".");
    }
}

std::string asString(const nlohmann::json& value, std::string_view path) {
    if (!value.is_string()) {
        fail(Case::typeMismatch, "a string", value, path);
    }
    return value.get<std::string>();
}

bool asBool(const nlohmann::json& value, std::string_view path) {
    if (!value.is_boolean()) {
        fail(Case::typeMismatch, "a boolean", value, path);
    }
    return value.get<bool>();
}

std::int64_t asInt64(const nlohmann::json& value, std::string_view path) {
    static constexpr std::string_view inRange =
        "an integer between -9223372036854775808 and 9223372036854775807";
    switch (value.type()) {
        case Type::number_integer:
            return value.get<std::int64_t>();
        case Type::number_unsigned:
            if (value.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                fail(Case::numberOutOfRange, inRange, value, path);
            }
            return value.get<std::int64_t>();
        case Type::number_float: {
            const double number = value.get<double>();
            if (!isIntegral(number)) {
                break;
            }
            if (number < -0x1p63 || number >= 0x1p63) {
                fail(Case::numberOutOfRange, inRange, value, path);
            }
            return static_cast<std::int64_t>(number);
        }
        default:
            break;
    }
    fail(Case::typeMismatch, "an integer", value, path);
}

std::uint64_t asUInt64(const nlohmann::json& value, std::string_view path) {
    static constexpr std::string_view inRange = "an integer between 0 and 18446744073709551615";
    switch (value.type()) {
        case Type::number_unsigned:
            return value.get<std::uint64_t>();
        case Type::number_integer:
            if (value.get<std::int64_t>() < 0) {
                fail(Case::numberOutOfRange, inRange, value, path);
            }
            return value.get<std::uint64_t>();
        case Type::number_float: {
            const double number = value.get<double>();
            if (!isIntegral(number)) {
                break;
            }
            if (number < 0 || number >= 0x1p64) {
                fail(Case::numberOutOfRange, inRange, value, path);
            }
            return static_cast<std::uint64_t>(number);
        }
        default:
            break;
    }
    fail(Case::typeMismatch, "a non-negative integer", value, path);
}

double asDouble(const nlohmann::json& value, std::string_view path) {
    if (!value.is_number()) {
        fail(Case::typeMismatch, "a number", value, path);
    }
    return value.get<double>();
}

const nlohmann::json& asArray(const nlohmann::json& value, std::string_view path) {
    if (!value.is_array()) {
        fail(Case::typeMismatch, "an array", value, path);
    }
    return value;
}

const nlohmann::json& asObject(const nlohmann::json& value, std::string_view path) {
    if (!value.is_object()) {
        fail(Case::typeMismatch, "an object", value, path);
    }
    return value;
}

std::string requireString(const nlohmann::json& object, std::string_view key, std::string_view parentPath) {
    return asString(findRequired(object, key, parentPath), joinPath(parentPath, key));
}

bool requireBool(const nlohmann::json& object, std::string_view key, std::string_view parentPath) {
    return asBool(findRequired(object, key, parentPath), joinPath(parentPath, key));
}

std::int64_t requireInt64(const nlohmann::json& object, std::string_view key, std::string_view parentPath) {
    return asInt64(findRequired(object, key, parentPath), joinPath(parentPath, key));
}

std::uint64_t requireUInt64(const nlohmann::json& object, std::string_view key, std::string_view parentPath) {
    return asUInt64(findRequired(object, key, parentPath), joinPath(parentPath, key));
}

double requireDouble(const nlohmann::json& object, std::string_view key, std::string_view parentPath) {
    return asDouble(findRequired(object, key, parentPath), joinPath(parentPath, key));
}

const nlohmann::json& requireArray(const nlohmann::json& object, std::string_view key,
                                   std::string_view parentPath) {
    return asArray(findRequired(object, key, parentPath), joinPath(parentPath, key));
}

const nlohmann::json& requireObject(const nlohmann::json& object, std::string_view key,
                                    std::string_view parentPath) {
    return asObject(findRequired(object, key, parentPath), joinPath(parentPath, key));
}

std::optional<std::string> optionalString(const nlohmann::json& object, std::string_view key,
                                          std::string_view parentPath) {
    return readOptional(object, key, parentPath, asString);
}

std::optional<bool> optionalBool(const nlohmann::json& object, std::string_view key,
                                 std::string_view parentPath) {
    return readOptional(object, key, parentPath, asBool);
}

std::optional<std::int64_t> optionalInt64(const nlohmann::json& object, std::string_view key,
                                          std::string_view parentPath) {
    return readOptional(object, key, parentPath, asInt64);
}

std::optional<std::uint64_t> optionalUInt64(const nlohmann::json& object, std::string_view key,
                                            std::string_view parentPath) {
    return readOptional(object, key, parentPath, asUInt64);
}

std::optional<double> optionalDouble(const nlohmann::json& object, std::string_view key,
                                     std::string_view parentPath) {
    return readOptional(object, key, parentPath, asDouble);
}

const nlohmann::json* optionalArray(const nlohmann::json& object, std::string_view key,
                                    std::string_view parentPath) {
    const nlohmann::json* value = findPresent(object, key, parentPath);
    return value == nullptr ? nullptr : &asArray(*value, joinPath(parentPath, key));
}

const nlohmann::json* optionalObject(const nlohmann::json& object, std::string_view key,
                                     std::string_view parentPath) {
    const nlohmann::json* value = findPresent(object, key, parentPath);
    return value == nullptr ? nullptr : &asObject(*value, joinPath(parentPath, key));
}

}  // namespace zandrel::json
