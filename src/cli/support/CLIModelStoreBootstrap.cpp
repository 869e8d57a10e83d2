#include "cli/support/CLIModelStoreBootstrap.hpp"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/UserDefaults.hpp"
#include "store/ZandrelModelPaths.hpp"

namespace zandrel {
namespace {

constexpr std::string_view kOption = "--models-root";

std::filesystem::path expandTilde(const std::string& path) {
    if (path == "~" || path.starts_with("~/")) {
        return homeFolder(currentEnvironment()) / path.substr(std::min<std::size_t>(path.size(), 2));
    }
    return path;
}

std::filesystem::path standardized(const std::filesystem::path& path) {
    std::filesystem::path location = path.is_absolute() ? path : std::filesystem::current_path() / path;
    location = location.lexically_normal();
    // "/x/y/" and "/x/y" name one folder; keep the form without the trailing separator.
    if (!location.has_filename() && location != location.root_path()) {
        location = location.parent_path();
    }
    return location;
}

std::optional<std::string> nonEmpty(const std::optional<std::string>& value) {
    if (value && !value->empty()) {
        return value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> CLIModelStoreBootstrap::modelsRootArgument(const std::vector<std::string>& words) {
    for (std::size_t index = 0; index < words.size(); ++index) {
        const std::string& word = words[index];
        if (word == kOption && index + 1 < words.size()) {
            return words[index + 1];
        }
        if (word.starts_with(std::string(kOption) + "=")) {
            return word.substr(kOption.size() + 1);
        }
    }
    return std::nullopt;
}

void CLIModelStoreBootstrap::applyOverridePath(const std::string& path, bool includeRegisteredLocations) {
    const std::filesystem::path location = standardized(expandTilde(path));
    ZandrelModelPaths::setProcessModelsDirOverride(location, includeRegisteredLocations);
    ::setenv(std::string(ZandrelModelPaths::modelsDirEnvironmentKey).c_str(), location.c_str(), 1);
}

void CLIModelStoreBootstrap::bootstrap(const std::vector<std::string>& arguments, const EnvironmentMap& environment,
                                       const UserDefaults& defaults) {
    if (auto fromArguments = nonEmpty(modelsRootArgument(arguments))) {
        applyOverridePath(*fromArguments, false);
        return;
    }
    const auto variable = environment.find(std::string(ZandrelModelPaths::modelsDirEnvironmentKey));
    if (variable != environment.end() && !variable->second.empty()) {
        applyOverridePath(variable->second, false);
        return;
    }
    if (auto stored = nonEmpty(defaults.string(std::string(ZandrelModelPaths::modelStorageActivePathDefaultsKey)))) {
        applyOverridePath(*stored, true);
    }
}

void CLIModelStoreBootstrap::bootstrapOnce(const std::vector<std::string>& arguments) {
    static std::once_flag once;
    std::call_once(once, [&] { bootstrap(arguments, currentEnvironment(), UserDefaults::standard()); });
}

}  // namespace zandrel
