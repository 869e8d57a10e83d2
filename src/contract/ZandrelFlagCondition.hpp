#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel {

// A condition on one flag of the same command, used by family selectors, default-model rules,
// per-family option rules and the conditions that override an option. Without `values` and
// `minimum` and with `absent` false it holds when the flag is present.
struct ZandrelFlagCondition {
    // The primary flag of an option.
    std::string flag;
    // Holds when the flag's effective value is one of these as the option's choice spellings read
    // it; a switch's effective value is "true" when it is present and "false" when not.
    std::optional<std::vector<std::string>> values;
    // Holds when the effective value reads as a number at least this large.
    std::optional<double> minimum;
    // Holds when the flag is not present.
    bool absent = false;

    ZandrelFlagCondition() = default;
    explicit ZandrelFlagCondition(std::string flag,
                                  std::optional<std::vector<std::string>> values = std::nullopt);

    // Named apart from the `absent` member, which C++ cannot share with a function.
    static ZandrelFlagCondition whenAbsent(std::string flag);
    static ZandrelFlagCondition atLeast(std::string flag, double minimum);

    bool testsValue() const;
    // Whether the two conditions can never hold together.
    bool excludes(const ZandrelFlagCondition& other) const;

    nlohmann::ordered_json toJson() const;
    static ZandrelFlagCondition fromJson(const nlohmann::json& object, std::string_view path = {});

    bool operator==(const ZandrelFlagCondition&) const = default;
};

}  // namespace zandrel
