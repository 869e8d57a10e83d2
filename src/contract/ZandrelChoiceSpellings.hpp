#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zandrel {

// Which spellings besides the canonical one an option's choices accept.
struct ZandrelChoiceSpellings {
    // Typed values are trimmed and lower-cased before they are compared.
    bool ignoresCase = false;
    // Typed spelling to canonical choice. Under `ignoresCase` the typed value is lower-cased before
    // the lookup, so only lower-case keys can ever match.
    std::map<std::string, std::string> aliases;
    // A typed value that reads as a number matches the choice with the same numeric value.
    bool numeric = false;

    static const ZandrelChoiceSpellings& exact();
    static const ZandrelChoiceSpellings& caseInsensitive();
    static const ZandrelChoiceSpellings& number();

    nlohmann::ordered_json toJson() const;
    static ZandrelChoiceSpellings fromJson(const nlohmann::json& object, std::string_view path = {});

    bool operator==(const ZandrelChoiceSpellings&) const = default;
};

}  // namespace zandrel
