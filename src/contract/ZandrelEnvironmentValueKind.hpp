#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel {

// The kind of value a registered environment variable takes, and how a value is checked against
// it. Only a choice carries data: its options, in registered order.
class ZandrelEnvironmentValueKind {
public:
    enum class Case { boolean, flag, integer, number, choice, string, path, secret };

    static ZandrelEnvironmentValueKind boolean() { return ZandrelEnvironmentValueKind(Case::boolean); }
    // Strictly "0" or "1", unlike boolean.
    static ZandrelEnvironmentValueKind flag() { return ZandrelEnvironmentValueKind(Case::flag); }
    static ZandrelEnvironmentValueKind integer() { return ZandrelEnvironmentValueKind(Case::integer); }
    static ZandrelEnvironmentValueKind number() { return ZandrelEnvironmentValueKind(Case::number); }
    static ZandrelEnvironmentValueKind choice(std::vector<std::string> options) {
        return ZandrelEnvironmentValueKind(Case::choice, std::move(options));
    }
    static ZandrelEnvironmentValueKind string() { return ZandrelEnvironmentValueKind(Case::string); }
    static ZandrelEnvironmentValueKind path() { return ZandrelEnvironmentValueKind(Case::path); }
    static ZandrelEnvironmentValueKind secret() { return ZandrelEnvironmentValueKind(Case::secret); }

    // "off" followed by "0" through "40": the stride ladder of the Laguna prefill.
    static const ZandrelEnvironmentValueKind& lagunaAsyncLadderStride();

    // The words a boolean accepts, compared after trimming and lower-casing.
    static const std::set<std::string, std::less<>>& acceptedBoolTokens();

    Case kind() const noexcept { return case_; }
    // Empty for every kind but choice.
    const std::vector<std::string>& options() const noexcept { return options_; }

    // For people, e.g. "boolean", "flag(0|1)" or "choice(macos|linux)".
    std::string label() const;
    // The word written under "kind" in JSON.
    std::string_view jsonKind() const;

    // Nothing when the value fits; otherwise what was expected. A value that is empty after
    // trimming fits every kind, since an empty variable is how users switch an override off.
    std::optional<std::string> validate(std::string_view value) const;

    // {"kind": word} plus "choices" for a choice only.
    nlohmann::ordered_json toJson() const;
    // Throws JsonDecodingError: an unknown kind word, a missing key or a value of the wrong type.
    static ZandrelEnvironmentValueKind fromJson(const nlohmann::json& value, std::string_view path = {});

    bool operator==(const ZandrelEnvironmentValueKind&) const = default;

private:
    explicit ZandrelEnvironmentValueKind(Case kind, std::vector<std::string> options = {})
        : case_(kind), options_(std::move(options)) {}

    Case case_;
    std::vector<std::string> options_;
};

}  // namespace zandrel
