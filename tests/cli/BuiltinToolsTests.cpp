#include <gtest/gtest.h>

#include <fstream>

#include "cli/tools/BuiltinTools.hpp"
#include "platform/BoundedProcessRunner.hpp"
#include "support/FileInspection.hpp"
#include "support/ScopedEnvironmentVariable.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

using Tools = BuiltinTools;

TEST(BuiltinToolDefinitions, AreSortedByNameWithObjectSchemas) {
    std::vector<std::string> names;
    for (const auto& entry : Tools::all()) {
        names.push_back(entry.first);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"shell_exec", "write_file"}));
    const auto expected = nlohmann::json::parse(R"json({
        "type": "object",
        "properties": {
            "path": {"type": "string", "description": "The file path to write to (relative to sandbox directory)"},
            "content": {"type": "string", "description": "The content to write to the file"}},
        "required": ["path", "content"]})json");
    EXPECT_EQ(Tools::writeFile().parametersJSONSchema(), expected);
    EXPECT_EQ(Tools::shellExec().parametersJSONSchema()["required"], nlohmann::json::array({"command"}));
    try {
        Tools::definition("read_file");
        FAIL() << "an unknown tool was accepted";
    } catch (const Tools::ToolError& error) {
        EXPECT_EQ(error.errorCase(), Tools::ToolErrorCase::unknownTool);
        EXPECT_STREQ(error.what(), "Unknown tool 'read_file'. Available: shell_exec, write_file");
    }
}

class BuiltinToolsTest : public TemporaryFolderTest {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder_ / "sandbox");
        std::filesystem::create_directories(folder_ / "outside");
        policy.sandboxDir = folder_ / "sandbox";
    }

    Tools::ToolPathErrorCase writeFailure(const std::string& path, std::string* message = nullptr) {
        try {
            Tools::executeWriteFile({{"path", path}, {"content", "x"}}, policy);
        } catch (const Tools::ToolPathError& error) {
            if (message != nullptr) {
                *message = error.what();
            }
            return error.errorCase();
        }
        ADD_FAILURE() << path << " was written";
        return {};
    }

    std::filesystem::path sandbox() const { return std::filesystem::canonical(folder_ / "sandbox"); }

    Tools::ToolExecutionPolicy policy;
};

TEST_F(BuiltinToolsTest, WritesCountUTF8BytesAndCreateFoldersInsideTheSandbox) {
    // The path as given, the content, and where the file lands inside the sandbox.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"notes/a.txt", "hi", "notes/a.txt"},
        {"./deep/er/../b.txt", "\u00e9", "deep/b.txt"},
        {"empty.txt", "", "empty.txt"},
    };
    for (const auto& [path, content, landed] : cases) {
        EXPECT_EQ(Tools::executeWriteFile({{"path", path}, {"content", content}}, policy),
                  "Wrote " + std::to_string(content.size()) + " bytes to " + (sandbox() / landed).string());
        EXPECT_EQ(fileContents(sandbox() / landed), content) << path;
    }
    EXPECT_EQ(std::string("\u00e9").size(), 2u);
    EXPECT_EQ(Tools::executeWriteFile({{"content", "x"}}, policy), "Error: 'path' argument is required");
    EXPECT_EQ(Tools::executeWriteFile({{"path", ""}, {"content", "x"}}, policy),
              "Error: 'path' argument is required");
    EXPECT_EQ(Tools::executeWriteFile({{"path", "a.txt"}}, policy), "Error: 'content' argument is required");
}

TEST_F(BuiltinToolsTest, PathsOutsideTheSandboxAreRefused) {
    std::string message;
    EXPECT_EQ(writeFailure("../x.txt", &message), Tools::ToolPathErrorCase::escapesSandbox);
    EXPECT_EQ(message, "Path '../x.txt' escapes sandbox '" + sandbox().string() + "'.");
    EXPECT_EQ(writeFailure("a/../../sandbox-sibling/x.txt"), Tools::ToolPathErrorCase::escapesSandbox);

    const auto absolute = (folder_ / "outside" / "x.txt").string();
    EXPECT_EQ(writeFailure(absolute, &message), Tools::ToolPathErrorCase::absolutePathsDisabled);
    EXPECT_EQ(message,
              "Absolute paths are disabled for tool writes. Use a relative path inside the sandbox.");
    policy.allowAbsolutePaths = true;
    EXPECT_EQ(Tools::executeWriteFile({{"path", absolute}, {"content", "abc"}}, policy),
              "Wrote 3 bytes to " + absolute);
    EXPECT_EQ(fileContents(absolute), "abc");
}

TEST_F(BuiltinToolsTest, LinksLeadingOutOfTheSandboxAreRefusedBeforeAnythingIsCreated) {
    std::filesystem::create_directory_symlink(folder_ / "outside", folder_ / "sandbox" / "out");
    EXPECT_EQ(writeFailure("out/sub/x.txt"), Tools::ToolPathErrorCase::escapesSandbox);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "outside" / "sub"));
    EXPECT_EQ(writeFailure("out/x.txt"), Tools::ToolPathErrorCase::escapesSandbox);

    std::ofstream(folder_ / "outside" / "target.txt") << "keep";
    std::filesystem::create_symlink(folder_ / "outside" / "target.txt", folder_ / "sandbox" / "leak.txt");
    EXPECT_EQ(writeFailure("leak.txt"), Tools::ToolPathErrorCase::escapesSandbox);
    EXPECT_EQ(fileContents(folder_ / "outside" / "target.txt"), "keep");

    std::ofstream(folder_ / "sandbox" / "inner.txt") << "old";
    std::filesystem::create_symlink(folder_ / "sandbox" / "inner.txt", folder_ / "sandbox" / "alias.txt");
    EXPECT_EQ(Tools::executeWriteFile({{"path", "alias.txt"}, {"content", "new"}}, policy),
              "Wrote 3 bytes to " + (sandbox() / "alias.txt").string());
}

TEST_F(BuiltinToolsTest, ShellCommandsReportTheirOutcome) {
    policy.allowShellExec = true;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"echo hi", "hi\n"},
        {"true", "(no output)"},
        {"exit 3", "Exit code 3\n"},
        {"echo out; echo err >&2; exit 2", "Exit code 2\nout\nerr\n"},
        {"cat", "(no output)"},
        {"pwd -P", sandbox().string() + "\n"},
        {"echo $ZSH_VERSION | cut -c1", "5\n"},
    };
    for (const auto& [command, expected] : cases) {
        EXPECT_EQ(Tools::executeShellExec({{"command", command}}, policy), expected) << command;
    }
    EXPECT_EQ(Tools::executeShellExec({}, policy), "Error: 'command' argument is required");
    EXPECT_EQ(Tools::executeShellExec({{"command", ""}}, policy), "Error: 'command' argument is required");
}

TEST_F(BuiltinToolsTest, ShellIsDeniedUnlessAllowed) {
    const auto marker = folder_ / "sandbox" / "ran";
    EXPECT_EQ(Tools::executeShellExec({{"command", "touch ran"}}, policy),
              "Denied: 'shell_exec' requires --allow-shell-exec.");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(BuiltinToolsTest, ShellSeesNoSecretVariables) {
    policy.allowShellExec = true;
    const ScopedEnvironmentVariable secret("ZANDREL_API_KEY", "sk-test-secret");
    const ScopedEnvironmentVariable family("ZANDREL_SECRET_GUIDE_TEST", "family-secret");
    const ScopedEnvironmentVariable plain("ZANDREL_GUIDE_TOOLS_PLAIN", "visible");
    EXPECT_EQ(Tools::executeShellExec({{"command",
                                        "echo ${ZANDREL_API_KEY-unset} ${ZANDREL_SECRET_GUIDE_TEST-unset} "
                                        "$ZANDREL_GUIDE_TOOLS_PLAIN"}},
                                      policy),
              "unset unset visible\n");
}

TEST_F(BuiltinToolsTest, ShellLimitsStopTheCommandAndCutTheOutput) {
    policy.allowShellExec = true;
    policy.shellTimeout = 0.5;
    EXPECT_EQ(Tools::executeShellExec({{"command", "echo before; sleep 20"}}, policy),
              "Timed out after 0.5 seconds.\nbefore\n");
    policy.shellTimeout = 300.0;
    policy.shellOutputLimitBytes = 10;
    EXPECT_EQ(Tools::executeShellExec({{"command", "printf 0123456789abcdef"}}, policy),
              "0123456789\n[output truncated]");
    policy.shellTimeout = 0;
    EXPECT_THROW(Tools::executeShellExec({{"command", "true"}}, policy), BoundedProcessRunner::RunError);
}

}  // namespace
}  // namespace zandrel
