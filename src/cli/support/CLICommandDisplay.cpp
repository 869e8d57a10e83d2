#include "cli/support/CLICommandDisplay.hpp"

#include "catalog/ManagedModelCatalog.hpp"
#include "platform/CurrentExecutable.hpp"

namespace zandrel {
namespace CLICommandDisplay {

std::string executable(std::string_view invokedAs) {
    const bool inBuildTree =
        invokedAs.starts_with(".build/") || invokedAs.find("/.build/") != std::string_view::npos;
    if (!inBuildTree) {
        return "zandrel";
    }
    // An absolute path into a build tree is machine-specific; the repository's run script builds
    // and starts the same program from any checkout.
    return invokedAs.starts_with("/") ? "scripts/run" : std::string(invokedAs);
}

std::string modelPullCommand(std::string_view modelID) {
    return modelPullCommand(modelID, CurrentExecutable::firstArgument());
}

std::string modelPullCommand(std::string_view modelID, const std::optional<std::string>& invokedAs) {
    std::string command = executable(invokedAs.value_or("zandrel")) + " model pull " + std::string(modelID);
    const auto spec = ManagedModelCatalog::spec(modelID);
    if (spec && spec->usageRestriction()) {
        command += " --accept-model-license";
    }
    return command;
}

}  // namespace CLICommandDisplay

}  // namespace zandrel
