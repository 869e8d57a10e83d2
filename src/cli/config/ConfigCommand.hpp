#pragma once

#include <optional>
#include <string>

#include "catalog/ZandrelConfig.hpp"
#include "platform/Environment.hpp"

namespace CLI {
class App;
}

namespace zandrel {

class CLICommandTree;

// `config`: the command-line face of the user configuration file.
struct ConfigCommand {
    static void install(CLICommandTree& tree, CLI::App& group);

    // Throws ValidationError naming the valid keys for anything but an exact key name.
    static ZandrelConfig::Key resolveKey(const std::string& text);

    // The value `set` stores: the positional value or the named environment variable, never both.
    static std::string resolvedValue(const std::optional<std::string>& explicitValue,
                                     const std::optional<std::string>& environmentKey,
                                     const EnvironmentMap& environment);
};

}  // namespace zandrel
