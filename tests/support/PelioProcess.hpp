#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/BoundedProcessRunner.hpp"
#include "platform/Environment.hpp"

namespace zandrel {

inline const std::filesystem::path& builtPelio() {
    static const std::filesystem::path path = std::filesystem::path(ZANDREL_BINARY_DIR) / "pelio";
    return path;
}

// The built program run as a user runs it, in a home folder of the test's own (so the test sees
// everything it writes), with a plain PATH and only the variables the test adds.
inline BoundedProcessRunner::RunResult runPelio(const std::vector<std::string>& arguments,
                                                const std::filesystem::path& home, EnvironmentMap variables = {}) {
    variables["HOME"] = home.string();
    variables["PATH"] = "/usr/bin:/bin";
    BoundedProcessRunner::RunParameters parameters;
    parameters.executable = builtPelio();
    parameters.arguments = arguments;
    parameters.environment = std::move(variables);
    parameters.workingDirectory = home;
    parameters.timeoutSeconds = 30;
    parameters.outputLimitBytes = 1 << 20;
    return BoundedProcessRunner::run(parameters);
}

}  // namespace zandrel
