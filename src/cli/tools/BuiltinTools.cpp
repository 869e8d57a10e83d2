#include "cli/tools/BuiltinTools.hpp"

#include <charconv>
#include <system_error>

#include "contract/ContractText.hpp"
#include "contract/ZandrelEnvironmentRegistry.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/BoundedProcessRunner.hpp"

namespace zandrel {
namespace {

bool isInside(const std::filesystem::path& path, const std::filesystem::path& sandbox) {
    const std::string text = path.string();
    const std::string root = sandbox.string();
    return text == root || text.starts_with(root + "/");
}

std::filesystem::path resolvedSandbox(const BuiltinTools::ToolExecutionPolicy& policy) {
    return std::filesystem::weakly_canonical(policy.sandboxDir.lexically_normal());
}

// Paths are compared as text, so a standardised form must not keep the trailing separator that
// "a/b/.." style paths leave behind.
std::filesystem::path standardized(const std::filesystem::path& path) {
    auto normal = path.lexically_normal();
    if (normal.has_relative_path() && !normal.has_filename()) {
        normal = normal.parent_path();
    }
    return normal;
}

void requireInside(const std::filesystem::path& path, const std::string& originalPath,
                   const std::filesystem::path& sandbox) {
    if (!isInside(standardized(path), sandbox)) {
        throw BuiltinTools::ToolPathError::escapesSandbox(originalPath, sandbox);
    }
}

std::filesystem::path deepestExistingFolder(std::filesystem::path folder) {
    std::error_code error;
    while (!std::filesystem::exists(folder, error) && folder.has_relative_path()) {
        folder = folder.parent_path();
    }
    return folder;
}

// The shortest text that reads back as the same double; whole numbers keep a ".0" so a limit reads as
// seconds, not a count.
std::string secondsText(double seconds) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".eEn") == std::string::npos) {
        text += ".0";
    }
    return text;
}

}  // namespace

BuiltinTools::ToolError BuiltinTools::ToolError::unknownTool(const std::string& name,
                                                             const std::vector<std::string>& available) {
    return ToolError(Case::unknownTool,
                     "Unknown tool '" + name + "'. Available: " + contract_text::joined(available, ", "));
}

BuiltinTools::ToolPathError BuiltinTools::ToolPathError::escapesSandbox(
    const std::string& path, const std::filesystem::path& sandbox) {
    return ToolPathError(Case::escapesSandbox,
                         "Path '" + path + "' escapes sandbox '" + sandbox.string() + "'.");
}

BuiltinTools::ToolPathError BuiltinTools::ToolPathError::absolutePathsDisabled() {
    return ToolPathError(
        Case::absolutePathsDisabled,
        "Absolute paths are disabled for tool writes. Use a relative path inside the sandbox.");
}

const ToolDefinition& BuiltinTools::writeFile() {
    static const ToolDefinition definition = ToolDefinition::make(
        "write_file", "Write content to a file at the given path. Creates parent directories if needed.",
        {{"path", {"string", "The file path to write to (relative to sandbox directory)"}},
         {"content", {"string", "The content to write to the file"}}},
        std::vector<std::string>{"path", "content"});
    return definition;
}

const ToolDefinition& BuiltinTools::shellExec() {
    static const ToolDefinition definition = ToolDefinition::make(
        "shell_exec", "Execute a shell command and return its combined stdout and stderr output.",
        {{"command", {"string", "The shell command to execute"}}}, std::vector<std::string>{"command"});
    return definition;
}

const std::map<std::string, ToolDefinition>& BuiltinTools::all() {
    static const std::map<std::string, ToolDefinition> tools = {{writeFile().name, writeFile()},
                                                                {shellExec().name, shellExec()}};
    return tools;
}

const ToolDefinition& BuiltinTools::definition(const std::string& name) {
    const auto found = all().find(name);
    if (found == all().end()) {
        std::vector<std::string> available;
        for (const auto& entry : all()) {
            available.push_back(entry.first);
        }
        throw ToolError::unknownTool(name, available);
    }
    return found->second;
}

std::filesystem::path BuiltinTools::resolveWriteTarget(const std::string& path,
                                                       const ToolExecutionPolicy& policy) {
    if (path.starts_with("/")) {
        if (!policy.allowAbsolutePaths) {
            throw ToolPathError::absolutePathsDisabled();
        }
        return standardized(path);
    }
    const auto sandbox = resolvedSandbox(policy);
    const auto target = standardized(sandbox / path);
    requireInside(target, path, sandbox);
    return target;
}

std::filesystem::path BuiltinTools::resolveSymlinkSafeWriteTarget(const std::filesystem::path& target,
                                                                  const std::string& originalPath,
                                                                  const ToolExecutionPolicy& policy) {
    if (originalPath.starts_with("/")) {
        return target;
    }
    const auto sandbox = resolvedSandbox(policy);
    const auto folder = std::filesystem::canonical(target.parent_path());
    requireInside(folder, originalPath, sandbox);
    std::error_code error;
    if (std::filesystem::exists(target, error)) {
        requireInside(std::filesystem::canonical(target), originalPath, sandbox);
    }
    return folder / target.filename();
}

std::string BuiltinTools::executeWriteFile(const Arguments& arguments, const ToolExecutionPolicy& policy) {
    const auto path = arguments.find("path");
    if (path == arguments.end() || path->second.empty()) {
        return "Error: 'path' argument is required";
    }
    const auto content = arguments.find("content");
    if (content == arguments.end()) {
        return "Error: 'content' argument is required";
    }
    const auto target = resolveWriteTarget(path->second, policy);
    if (!path->second.starts_with("/")) {
        // A link inside the sandbox could lead the folder creation out of it.
        const auto existing = std::filesystem::canonical(deepestExistingFolder(target.parent_path()));
        requireInside(existing, path->second, resolvedSandbox(policy));
    }
    std::filesystem::create_directories(target.parent_path());
    const auto finalTarget = resolveSymlinkSafeWriteTarget(target, path->second, policy);
    writeFileAtomically(finalTarget, content->second);
    return "Wrote " + std::to_string(content->second.size()) + " bytes to " + finalTarget.string();
}

EnvironmentMap BuiltinTools::shellEnvironment(const EnvironmentMap& environment) {
    EnvironmentMap kept;
    for (const auto& [name, value] : environment) {
        const auto* variable = ZandrelEnvironmentRegistry::variable(name);
        const auto* family = variable == nullptr ? ZandrelEnvironmentRegistry::matchingPrefix(name) : nullptr;
        const bool secret =
            (variable != nullptr && variable->isSecret) || (family != nullptr && family->isSecret);
        if (!secret) {
            kept.emplace(name, value);
        }
    }
    return kept;
}

std::string BuiltinTools::executeShellExec(const Arguments& arguments, const ToolExecutionPolicy& policy,
                                           std::stop_token stopToken) {
    const auto command = arguments.find("command");
    if (command == arguments.end() || command->second.empty()) {
        return "Error: 'command' argument is required";
    }
    if (!policy.allowShellExec) {
        return "Denied: 'shell_exec' requires --allow-shell-exec.";
    }
    BoundedProcessRunner::RunParameters parameters;
    parameters.executable = shellPath;
    parameters.arguments = {"-c", command->second};
    parameters.workingDirectory = policy.sandboxDir;
    parameters.environment = shellEnvironment(currentEnvironment());
    parameters.timeoutSeconds = policy.shellTimeout;
    parameters.outputLimitBytes = policy.shellOutputLimitBytes;
    parameters.mergeStandardError = true;
    parameters.stopToken = std::move(stopToken);
    const auto result = BoundedProcessRunner::run(parameters);
    const std::string& output = result.standardOutput.text;
    if (result.timedOut) {
        return "Timed out after " + secondsText(policy.shellTimeout) + " seconds.\n" + output;
    }
    if (result.terminationStatus == 0) {
        return output.empty() ? "(no output)" : output;
    }
    return "Exit code " + std::to_string(result.terminationStatus) + "\n" + output;
}

}  // namespace zandrel
