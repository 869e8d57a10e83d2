#include "cli/support/CLICommandDisplay.hpp"

#include <fstream>

#include "catalog/ManagedModelCatalog.hpp"

namespace zandrel {
namespace {

// The first argument the process was started with; the kernel keeps the whole vector.
std::optional<std::string> processFirstArgument() {
    std::ifstream commandLine("/proc/self/cmdline", std::ios::binary);
    std::string first;
    if (!commandLine || !std::getline(commandLine, first, '\0') || first.empty()) {
        return std::nullopt;
    }
    return first;
}

}  // namespace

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
    return modelPullCommand(modelID, processFirstArgument());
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
