#include "contract/ZandrelEnvironmentValueKind.hpp"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "contract/ContractJson.hpp"
#include "contract/ContractText.hpp"
#include "platform/JsonRead.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {

namespace {

using Case = ZandrelEnvironmentValueKind::Case;

struct KindWord {
    Case kind;
    std::string_view word;
};

constexpr KindWord kindWords[] = {
    {Case::boolean, "bool"},  {Case::flag, "flag"},     {Case::integer, "integer"}, {Case::number, "number"},
    {Case::choice, "choice"}, {Case::string, "string"}, {Case::path, "path"},       {Case::secret, "secret"},
};

using contract_text::joined;

bool isAsciiDigit(char character) {
    return character >= '0' && character <= '9';
}

bool isInteger(std::string_view value) {
    std::string_view digits = value;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return false;
    }
    for (const char character : digits) {
        if (!isAsciiDigit(character)) {
            return false;
        }
    }
    // Parsing the magnitude with its sign keeps the most negative value in range.
    const std::string_view signedDigits = negative ? value : digits;
    std::int64_t parsed = 0;
    const auto [end, error] =
        std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), parsed, 10);
    return error == std::errc() && end == signedDigits.data() + signedDigits.size();
}

// The C locale, so that a decimal comma in the user's settings never changes what parses.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool isFiniteNumber(std::string_view value) {
    if (value.empty()) {
        return false;
    }
    // strtod would skip leading white space, which the number kind refuses.
    if (std::string_view(" \t\n\v\f\r").find(value.front()) != std::string_view::npos) {
        return false;
    }
    const std::string text(value);
    char* end = nullptr;
    const double parsed = strtod_l(text.c_str(), &end, cLocale());
    return end == text.c_str() + text.size() && std::isfinite(parsed);
}

}  // namespace

const std::set<std::string, std::less<>>& ZandrelEnvironmentValueKind::acceptedBoolTokens() {
    static const std::set<std::string, std::less<>> tokens = {"0",   "1",  "true", "false",
                                                              "yes", "no", "on",   "off"};
    return tokens;
}

std::string ZandrelEnvironmentValueKind::label() const {
    switch (case_) {
        case Case::boolean:
            return "boolean";
        case Case::flag:
            return "flag(0|1)";
        case Case::integer:
            return "integer";
        case Case::number:
            return "number";
        case Case::choice:
            return "choice(" + joined(options_, "|") + ")";
        case Case::string:
            return "string";
        case Case::path:
            return "path";
        case Case::secret:
            return "secret";
    }
    return {};
}

std::string_view ZandrelEnvironmentValueKind::jsonKind() const {
    for (const KindWord& entry : kindWords) {
        if (entry.kind == case_) {
            return entry.word;
        }
    }
    return {};
}

std::optional<std::string> ZandrelEnvironmentValueKind::validate(std::string_view value) const {
    const std::string trimmedValue = trimmed(value);
    if (trimmedValue.empty()) {
        return std::nullopt;
    }
    switch (case_) {
        case Case::boolean:
            if (acceptedBoolTokens().contains(lowercased(trimmedValue))) {
                return std::nullopt;
            }
            return "expected a boolean (0, 1, true, false, yes, no, on, off)";
        case Case::flag:
            if (value == "0" || value == "1") {
                return std::nullopt;
            }
            return "expected 0 or 1";
        case Case::integer:
            if (isInteger(value)) {
                return std::nullopt;
            }
            return "expected an integer";
        case Case::number:
            if (isFiniteNumber(value)) {
                return std::nullopt;
            }
            return "expected a finite number";
        case Case::choice: {
            const std::string wanted = lowercased(trimmedValue);
            for (const std::string& option : options_) {
                if (lowercased(option) == wanted) {
                    return std::nullopt;
                }
            }
            return "expected one of: " + joined(options_, ", ");
        }
        case Case::string:
        case Case::path:
        case Case::secret:
            return std::nullopt;
    }
    return std::nullopt;
}

nlohmann::ordered_json ZandrelEnvironmentValueKind::toJson() const {
    nlohmann::ordered_json object = {{"kind", std::string(jsonKind())}};
    if (case_ == Case::choice) {
        object["choices"] = contract_json::stringsJson(options_);
    }
    return object;
}

ZandrelEnvironmentValueKind ZandrelEnvironmentValueKind::fromJson(const nlohmann::json& value,
                                                                  std::string_view path) {
    const std::string word = json::requireString(value, "kind", path);
    for (const KindWord& entry : kindWords) {
        if (entry.word != word) {
            continue;
        }
        if (entry.kind != Case::choice) {
            return ZandrelEnvironmentValueKind(entry.kind);
        }
        return choice(contract_json::requireStrings(value, "choices", path));
    }
    throw JsonDecodingError(JsonDecodingError::Case::typeMismatch, contract_json::joinedPath(path, "kind"),
                            "Unknown environment value kind '" + word + "'.");
}

}  // namespace zandrel
