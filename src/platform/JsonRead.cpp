#include "platform/JsonRead.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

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

enum class RepeatedKeys { lastWins, refused };

// Builds the document from the parser's events as nlohmann's own builder does, with the nesting
// bound and, on request, the refusal of repeated keys added. nlohmann's callback parser would
// give both too, but it scans the enclosing container at the end of every object, which makes
// an array of many objects quadratic.
class DocumentBuilder {
public:
    using Json = nlohmann::json;

    explicit DocumentBuilder(RepeatedKeys repeatedKeys) : repeatedKeys_(repeatedKeys) {}

    Json take() { return std::move(root_); }

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(Json::number_integer_t value) { return add(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
    bool string(Json::string_t& value) { return add(std::move(value)); }
    bool binary(Json::binary_t& value) { return add(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& key) {
        Frame& frame = open_.back();
        auto& members = frame.container->get_ref<Json::object_t&>();
        auto [member, added] = members.try_emplace(std::move(key));
        if (!added && repeatedKeys_ == RepeatedKeys::refused) {
            failRepeated(member->first);
        }
        frame.key = &member->first;
        frame.member = &member->second;
        return true;
    }

    // The error the parser would have thrown without a handler of its own.
    template <typename Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }

private:
    struct Frame {
        Json* container;
        const std::string* key = nullptr;  // objects: the member being read
        Json* member = nullptr;
    };

    // Where the next value goes: the root, the end of the open array or the member just named.
    Json* place(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Frame& frame = open_.back();
        if (frame.container->is_array()) {
            auto& elements = frame.container->get_ref<Json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        *frame.member = std::move(value);
        return frame.member;
    }

    bool add(Json value) {
        place(std::move(value));
        return true;
    }

    bool open(Json container) {
        if (open_.size() >= maximumNestingDepth) {
            throw JsonDecodingError(
                Case::nestedTooDeep, {},
                "The data is nested more than " + std::to_string(maximumNestingDepth) + " levels deep.");
        }
        open_.push_back({place(std::move(container))});
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    // The path of the container being read, in the form the typed readers use in messages.
    std::string openPath() const {
        std::string path;
        for (std::size_t level = 0; level + 1 < open_.size(); ++level) {
            const Frame& frame = open_[level];
            if (frame.container->is_array()) {
                path += '[' + std::to_string(frame.container->size() - 1) + ']';
            } else {
                path = joinPath(path, *frame.key);
            }
        }
        return path;
    }

    [[noreturn]] void failRepeated(const std::string& key) const {
        const std::string where = openPath();
        std::string message = "The key " + JsonEncoder::encode(Json(key), {.escapeSlashes = false}) +
                              " occurs more than once in ";
        message += where.empty() ? "the document." : '"' + where + "\".";
        throw JsonDecodingError(Case::duplicateKey, joinPath(where, key), message);
    }

    RepeatedKeys repeatedKeys_;
    Json root_;
    std::vector<Frame> open_;
};

nlohmann::json parseDocument(std::string_view text, RepeatedKeys repeatedKeys) {
    DocumentBuilder builder(repeatedKeys);
    try {
        nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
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
    return builder.take();
}

}  // namespace

nlohmann::json parseJson(std::string_view text) {
    return parseDocument(text, RepeatedKeys::lastWins);
}

nlohmann::json parseJsonWithUniqueKeys(std::string_view text) {
    return parseDocument(text, RepeatedKeys::refused);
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
