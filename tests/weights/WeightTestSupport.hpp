#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/BoundedProcessRunner.hpp"

namespace zandrel::fixtures {

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string text(std::span<const std::byte> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The error a call raised, or nothing when it raised none.
template <typename Error, typename Call>
std::optional<Error> errorOf(Call&& call) {
    try {
        std::forward<Call>(call)();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

// Independent producers of weight files, run as child processes: Debian's python3 with its torch
// and onnx packages. The reason a producer cannot run, or nothing when it can.
inline constexpr const char* systemPython = "/usr/bin/python3";

inline BoundedProcessRunner::RunResult runPython(const std::string& script,
                                                 std::vector<std::string> arguments) {
    BoundedProcessRunner::RunParameters parameters;
    parameters.executable = systemPython;
    parameters.arguments = {"-c", script};
    parameters.arguments.insert(parameters.arguments.end(), arguments.begin(), arguments.end());
    parameters.timeoutSeconds = 120;
    parameters.outputLimitBytes = 1 << 20;
    return BoundedProcessRunner::run(parameters);
}

inline std::optional<std::string> pythonModuleUnavailable(const std::string& module) {
    if (!std::filesystem::exists(systemPython)) {
        return std::string(systemPython) + " is not installed";
    }
    const auto result = runPython("import " + module, {});
    if (result.terminationStatus != 0) {
        return std::string(systemPython) + " cannot import " + module + " (scripts/install-deps installs it)";
    }
    return std::nullopt;
}

}  // namespace zandrel::fixtures
