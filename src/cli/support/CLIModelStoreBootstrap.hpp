#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Environment.hpp"

namespace zandrel {

class UserDefaults;

// Fixes the model store of the process before anything looks at a model: from
// `--models-root`, else ZANDREL_MODELS_DIR, else the user's stored choice. The choice is
// exported to child processes through ZANDREL_MODELS_DIR.
struct CLIModelStoreBootstrap {
    // The value of the first `--models-root VALUE` or `--models-root=VALUE` among all words
    // (the program path included; "--" does not end the scan).
    static std::optional<std::string> modelsRootArgument(const std::vector<std::string>& words);

    static void applyOverridePath(const std::string& path, bool includeRegisteredLocations);

    static void bootstrap(const std::vector<std::string>& arguments, const EnvironmentMap& environment,
                          const UserDefaults& defaults);

    // The bootstrap with this process's environment and the standard defaults, at most once.
    static void bootstrapOnce(const std::vector<std::string>& arguments);
};

}  // namespace zandrel
