#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "cli/tools/ToolDefinition.hpp"
#include "platform/Environment.hpp"
#include "platform/Error.hpp"

namespace zandrel {

// The tools the program itself offers chat models: writing a text file inside a sandbox folder
// and running a shell command. The chat command's tool loop looks names up in `all`, offers the
// definitions with the request, hands each call to the matching executor and returns "Error: "
// plus the description of anything an executor raises to the model as the tool's result.
class BuiltinTools {
public:
    BuiltinTools() = delete;

    enum class ToolErrorCase { unknownTool };

    class ToolError : public CaseError<ToolErrorCase> {
    public:
        static ToolError unknownTool(const std::string& name, const std::vector<std::string>& available);

    private:
        using CaseError::CaseError;
    };

    enum class ToolPathErrorCase { escapesSandbox, absolutePathsDisabled };

    class ToolPathError : public CaseError<ToolPathErrorCase> {
    public:
        static ToolPathError escapesSandbox(const std::string& path, const std::filesystem::path& sandbox);
        static ToolPathError absolutePathsDisabled();

    private:
        using CaseError::CaseError;
    };

    struct ToolExecutionPolicy {
        std::filesystem::path sandboxDir;
        bool allowShellExec = false;
        bool allowAbsolutePaths = false;
        double shellTimeout = 300.0;
        std::int64_t shellOutputLimitBytes = 262144;
    };

    using Arguments = std::map<std::string, std::string>;

    static const ToolDefinition& writeFile();
    static const ToolDefinition& shellExec();
    // Keyed by name, so listing them gives the names sorted.
    static const std::map<std::string, ToolDefinition>& all();

    // The definition of a built-in tool; throws ToolError unknownTool naming every available tool.
    static const ToolDefinition& definition(const std::string& name);

    // The text handed back to the model. Throws ToolPathError for paths outside the rules and
    // the file system's errors when the write fails.
    static std::string executeWriteFile(const Arguments& arguments, const ToolExecutionPolicy& policy);

    // The text handed back to the model. Throws the process runner's errors when the limits are
    // invalid or the shell cannot start, and CancellationError when the stop token fires.
    static std::string executeShellExec(const Arguments& arguments, const ToolExecutionPolicy& policy,
                                        std::stop_token stopToken = {});

    // The environment a shell command sees: this one without any variable the registry marks secret,
    // so a model cannot read credentials by echoing them.
    static EnvironmentMap shellEnvironment(const EnvironmentMap& environment);

    // Where a write goes before links are looked at; absolute paths only when the policy allows.
    static std::filesystem::path resolveWriteTarget(const std::string& path,
                                                    const ToolExecutionPolicy& policy);
    // The target with its folder's links resolved, refused when a link leads out of the sandbox.
    static std::filesystem::path resolveSymlinkSafeWriteTarget(const std::filesystem::path& target,
                                                               const std::string& originalPath,
                                                               const ToolExecutionPolicy& policy);

    static constexpr const char* shellPath = "/usr/bin/zsh";
};

}  // namespace zandrel
