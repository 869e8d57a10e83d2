#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/ZandrelCapabilityArgument.hpp"
#include "contract/ZandrelCapabilityOption.hpp"
#include "contract/ZandrelCapabilityOutput.hpp"
#include "contract/ZandrelCapabilityRouting.hpp"

namespace zandrel {

// The machine-readable record of one command.
struct ZandrelCommandCapability {
    // Dotted, such as "text.chat".
    std::string id;
    // The command path as words after the program name, such as "text" then "chat".
    std::vector<std::string> command;
    std::string title;
    std::string summary;
    std::vector<ZandrelCapabilityArgument> arguments;
    std::vector<ZandrelCapabilityOption> options;
    ZandrelCapabilityOutput output;
    std::optional<ZandrelCapabilityRouting> routing;

    // Leaves every field empty; reading from JSON starts here so that options keep exactly what the
    // document says, without presentation filled in.
    ZandrelCommandCapability() = default;

    // The catalog's constructor: every option gets its display group and tier, so each record of
    // the program's own document carries both.
    ZandrelCommandCapability(std::string id, std::vector<std::string> command, std::string title,
                             std::string summary, std::vector<ZandrelCapabilityArgument> arguments,
                             std::vector<ZandrelCapabilityOption> options, ZandrelCapabilityOutput output,
                             std::optional<ZandrelCapabilityRouting> routing = std::nullopt);

    nlohmann::ordered_json toJson() const;
    static ZandrelCommandCapability fromJson(const nlohmann::json& object, std::string_view path = {});

    bool operator==(const ZandrelCommandCapability&) const = default;
};

}  // namespace zandrel
