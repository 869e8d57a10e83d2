#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/BoundedProcessRunner.hpp"
#include "store/ZandrelModelManifest.hpp"

namespace zandrel::storetest {

// A model folder, with a manifest naming `manifestID` when one is given.
inline std::filesystem::path makeModelFolder(const std::filesystem::path& folder,
                                             const std::optional<std::string>& manifestID,
                                             std::optional<bool> usageTermsAcknowledged = std::nullopt) {
    std::filesystem::create_directories(folder);
    if (manifestID) {
        ZandrelModelManifest manifest{ZandrelModelManifest::currentSchemaVersion, *manifestID};
        manifest.usageTermsAcknowledged = usageTermsAcknowledged;
        manifest.write(folder);
    }
    return folder;
}

// Runs another program, bounded in time and output, standard error kept apart.
inline BoundedProcessRunner::RunResult runProgram(const std::filesystem::path& executable,
                                                  std::vector<std::string> arguments,
                                                  std::optional<EnvironmentMap> environment = std::nullopt) {
    BoundedProcessRunner::RunParameters parameters;
    parameters.executable = executable;
    parameters.arguments = std::move(arguments);
    parameters.environment = std::move(environment);
    parameters.timeoutSeconds = 60;
    parameters.outputLimitBytes = 1 << 20;
    return BoundedProcessRunner::run(parameters);
}

}  // namespace zandrel::storetest
