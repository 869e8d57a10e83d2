#include "platform/JsonEncoder.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace zandrel {

namespace {

void appendEscaped(std::string& out, std::string_view text, bool escapeSlashes) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += escapeSlashes ? "\\/" : "/";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x20) {
                    out += "\\u00";
                    out += hexDigits[byte >> 4];
                    out += hexDigits[byte & 0xf];
                } else {
                    // Non-ASCII stays raw UTF-8: documents are read by people as well as programs.
                    out += c;
                }
            }
        }
    }
    out += '"';
}

template <typename Integer>
void appendInteger(std::string& out, Integer value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Shortest digits that read back to the same double, laid out in plain decimal for the
// magnitudes people read comfortably and in exponent form ("1e+16", "1.5e-07") elsewhere.
void appendDouble(std::string& out, double value) {
    if (std::isnan(value)) {
        throw JsonEncodingError(JsonEncodingError::Case::nonFiniteNumber,
                                "Unable to encode NaN (not a number) directly in JSON.");
    }
    if (std::isinf(value)) {
        throw JsonEncodingError(JsonEncodingError::Case::nonFiniteNumber,
                                value > 0 ? "Unable to encode infinity directly in JSON."
                                          : "Unable to encode negative infinity directly in JSON.");
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));

    const double magnitude = std::fabs(value);
    if (magnitude != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16)) {
        out += scientific;
        return;
    }

    const bool negative = scientific.front() == '-';
    const std::size_t exponentMark = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(negative ? 1 : 0, exponentMark - (negative ? 1 : 0))) {
        if (c != '.') {
            digits += c;
        }
    }
    std::string_view exponentText = scientific.substr(exponentMark + 1);
    const bool negativeExponent = exponentText.front() == '-';
    int exponent = 0;
    std::from_chars(exponentText.data() + 1, exponentText.data() + exponentText.size(), exponent);
    if (negativeExponent) {
        exponent = -exponent;
    }

    if (negative) {
        out += '-';
    }
    const int integralDigits = exponent + 1;
    const auto digitCount = static_cast<int>(digits.size());
    if (integralDigits <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-integralDigits), '0');
        out += digits;
    } else if (integralDigits >= digitCount) {
        out += digits;
        out.append(static_cast<std::size_t>(integralDigits - digitCount), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(integralDigits));
        out += '.';
        out.append(digits, static_cast<std::size_t>(integralDigits));
    }
}

template <typename Json>
class Writer {
public:
    Writer(const JsonEncoder::Options& options, std::string& out) : options_(options), out_(out) {}

    void write(const Json& value, int depth) {
        switch (value.type()) {
            case nlohmann::json::value_t::null:
                out_ += "null";
                break;
            case nlohmann::json::value_t::boolean:
                out_ += value.template get<bool>() ? "true" : "false";
                break;
            case nlohmann::json::value_t::number_integer:
                appendInteger(out_, value.template get<std::int64_t>());
                break;
            case nlohmann::json::value_t::number_unsigned:
                appendInteger(out_, value.template get<std::uint64_t>());
                break;
            case nlohmann::json::value_t::number_float:
                appendDouble(out_, value.template get<double>());
                break;
            case nlohmann::json::value_t::string:
                appendEscaped(out_, value.template get_ref<const std::string&>(), options_.escapeSlashes);
                break;
            case nlohmann::json::value_t::array:
                writeArray(value, depth);
                break;
            case nlohmann::json::value_t::object:
                writeObject(value, depth);
                break;
            case nlohmann::json::value_t::binary:
            case nlohmann::json::value_t::discarded:
                throw JsonEncodingError(JsonEncodingError::Case::unsupportedValue,
                                        "Unable to encode a binary or discarded value in JSON.");
        }
    }

private:
    void writeArray(const Json& array, int depth) {
        if (array.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const auto& element : array) {
            separate(first, depth + 1);
            write(element, depth + 1);
        }
        close(']', depth);
    }

    void writeObject(const Json& object, int depth) {
        if (object.empty()) {
            out_ += "{}";
            return;
        }
        std::vector<std::pair<const std::string*, const Json*>> members;
        members.reserve(object.size());
        for (auto it = object.begin(); it != object.end(); ++it) {
            members.emplace_back(&it.key(), &it.value());
        }
        if (options_.sortedKeys) {
            // std::string compares as unsigned bytes, which for UTF-8 is code-point order.
            std::sort(members.begin(), members.end(),
                      [](const auto& a, const auto& b) { return *a.first < *b.first; });
        }
        out_ += '{';
        bool first = true;
        for (const auto& [key, value] : members) {
            separate(first, depth + 1);
            appendEscaped(out_, *key, options_.escapeSlashes);
            out_ += options_.prettyPrinted ? " : " : ":";
            write(*value, depth + 1);
        }
        close('}', depth);
    }

    void separate(bool& first, int depth) {
        if (!first) {
            out_ += ',';
        }
        first = false;
        if (options_.prettyPrinted) {
            newline(depth);
        }
    }

    void close(char bracket, int depth) {
        if (options_.prettyPrinted) {
            newline(depth);
        }
        out_ += bracket;
    }

    void newline(int depth) {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    const JsonEncoder::Options& options_;
    std::string& out_;
};

template <typename Json>
std::string encodeValue(const Json& value, const JsonEncoder::Options& options) {
    std::string out;
    Writer<Json>(options, out).write(value, 0);
    return out;
}

}  // namespace

std::string JsonEncoder::encode(const nlohmann::json& value) {
    return encodeValue(value, Options{});
}

std::string JsonEncoder::encode(const nlohmann::json& value, const Options& options) {
    return encodeValue(value, options);
}

std::string JsonEncoder::encode(const nlohmann::ordered_json& value) {
    return encodeValue(value, Options{});
}

std::string JsonEncoder::encode(const nlohmann::ordered_json& value, const Options& options) {
    return encodeValue(value, options);
}

}  // namespace zandrel
