#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/ZandrelCommandCapability.hpp"

namespace zandrel {

// A command line split against one command's declared options, driven by the contract's data alone.
// Nothing is rejected here: unknown words are collected for the caller to judge.
struct ZandrelCommandInvocation {
    // One entry per declared option that occurs, keyed by its primary flag (never by an alias), with
    // the values given to it in order; empty for a switch and for an option that never got a value.
    std::map<std::string, std::vector<std::string>> values;
    // The arguments that are not options, in order; the end-of-options marker itself is never one.
    std::vector<std::string> positionals;
    // Option-looking words that name no option of the command, in order.
    std::vector<std::string> undeclared;

    ZandrelCommandInvocation() = default;
    // `arguments` are the words after the command path.
    ZandrelCommandInvocation(const ZandrelCommandCapability& capability,
                             const std::vector<std::string>& arguments);
    ZandrelCommandInvocation(std::map<std::string, std::vector<std::string>> values,
                             std::vector<std::string> positionals);

    // Asks by primary flag only: an alias is never a key.
    bool contains(std::string_view flag) const;
    // The last value recorded for the flag; absent for a switch or an option that got no value.
    std::optional<std::string> value(std::string_view flag) const;

    bool operator==(const ZandrelCommandInvocation&) const = default;
};

}  // namespace zandrel
