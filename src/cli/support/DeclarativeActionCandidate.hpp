#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

// A command line of this program that a client may run on the user's behalf.
struct DeclarativeCommand {
    // Starts with the root command name, then the command path, options and values.
    std::vector<std::string> argv;
    std::string cwd;
    std::vector<std::string> commandPath;

    nlohmann::ordered_json toJson() const;
    static DeclarativeCommand fromJson(const nlohmann::json& object, std::string_view path = {});

    bool operator==(const DeclarativeCommand&) const = default;
};

enum class DeclarativePatchOperation { replace };

template <>
struct RawValues<DeclarativePatchOperation> {
    static constexpr std::array table{
        std::pair{DeclarativePatchOperation::replace, std::string_view("replace")},
    };
};

// An edit of the client's copy of the document, named by a dotted key path ("request.data").
struct DeclarativePatch {
    DeclarativePatchOperation op = DeclarativePatchOperation::replace;
    std::string path;
    std::string value;

    nlohmann::ordered_json toJson() const;
    static DeclarativePatch fromJson(const nlohmann::json& object, std::string_view path = {});

    bool operator==(const DeclarativePatch&) const = default;
};

// One choice of a select action: choosing it applies its patches, in order, then offers its command.
struct DeclarativeActionCandidate {
    std::string id;
    std::string label;
    std::string value;
    std::optional<std::string> path;
    std::optional<std::string> status;
    std::optional<std::string> description;
    std::optional<DeclarativeCommand> command;
    std::vector<DeclarativePatch> patches;

    nlohmann::ordered_json toJson() const;
    static DeclarativeActionCandidate fromJson(const nlohmann::json& object, std::string_view path = {});

    bool operator==(const DeclarativeActionCandidate&) const = default;
};

}  // namespace zandrel
