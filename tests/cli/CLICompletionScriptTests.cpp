#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cli/enumerations/LTXSamplerMode.hpp"
#include "cli/enumerations/LagunaDFlashRoutingMode.hpp"
#include "cli/support/CLICompletionScript.hpp"
#include "cli/support/CLIEnumerationArgument.hpp"
#include "contract/LTXVideoVariant.hpp"
#include "platform/BoundedProcessRunner.hpp"
#include "store/ManagedModelID.hpp"
#include "support/PelioProcess.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

using Words = std::vector<std::string>;

const Words kSamplers = {"euler", "res2s", "euler-ancestral", "cfg-plus-plus", "gradient-estimating-euler"};

// A small tree shaped like the real one: groups, commands, flags, value options of every kind.
struct TestTree {
    CLI::App root{"Test root.", "zandrel"};
    std::string modelsRoot;
    LTXSamplerMode sampler = LTXSamplerMode::euler;
    std::optional<LTXVideoVariant> variant;
    std::optional<LagunaDFlashRoutingMode> dflash;
    std::optional<ManagedModelID> model;
    std::string output;
    bool quiet = false;

    TestTree() {
        root.add_option("--models-root", modelsRoot, "Models root.");
        CLI::App* video = root.add_subcommand("video", "Video.");
        root.add_subcommand("config", "Config.")->add_subcommand("path", "Path.");
        CLI::App* generate = video->add_subcommand("generate", "Generate.");
        CLIEnumerationArgument::addOption(*generate, "-s,--sampler", sampler, "Sampler.");
        CLIEnumerationArgument::addOption(*generate, "--variant", variant, "Variant.");
        CLIEnumerationArgument::addOption(*generate, "--dflash", dflash, "Drafting.");
        CLIEnumerationArgument::addOption(*generate, "model", model, "Model.");
        generate->add_option("--output", output, "Output file.");
        generate->add_flag("--quiet", quiet, "Quiet.");
    }
};

BoundedProcessRunner::RunResult runShell(const std::string& shell,
                                         const std::vector<std::string>& arguments) {
    BoundedProcessRunner::RunParameters parameters;
    parameters.executable = "/usr/bin/" + shell;
    parameters.arguments = arguments;
    parameters.environment = EnvironmentMap{{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}};
    parameters.timeoutSeconds = 30;
    parameters.outputLimitBytes = 1 << 20;
    return BoundedProcessRunner::run(parameters);
}

std::string lines(const Words& words) {
    std::string text;
    for (const auto& word : words) {
        text += word + "\n";
    }
    return text;
}

class CompletionScript : public testing::Test {
protected:
    std::string write(const std::string& name, const std::string& script) {
        const auto file = folder.path() / name;
        std::ofstream(file) << script;
        return file.string();
    }

    // Sources the bash script, sets the line the user typed and prints what completion offers.
    std::string bashOffers(const std::string& scriptFile, const Words& typed) {
        std::string words;
        for (const auto& word : typed) {
            words += " '" + word + "'";
        }
        const std::string program =
            "source '" + scriptFile + "'; COMP_WORDS=(" + words +
            "); COMP_CWORD=" + std::to_string(typed.size() - 1) +
            "; _zandrel; [[ ${#COMPREPLY[@]} -eq 0 ]] || printf '%s\\n' \"${COMPREPLY[@]}\"";
        const auto result = runShell("bash", {"-c", program});
        EXPECT_EQ(result.terminationStatus, 0) << result.standardError.text;
        EXPECT_EQ(result.standardError.text, "");
        return result.standardOutput.text;
    }

    // The zsh script run outside the line editor: the completion builtins are replaced by stand-ins
    // that print what they are handed, and "<default>" marks the shell's default completion.
    std::string zshOffers(const std::string& scriptFile, const Words& typed) {
        std::string words;
        for (const auto& word : typed) {
            words += " '" + word + "'";
        }
        const std::string program =
            "compdef() { :; }; compset() { [[ $1 == -P ]] && PREFIX=${PREFIX#*=}; }; "
            "compadd() { shift; print -rl -- \"$@\"; }; _default() { print -r -- '<default>'; }; "
            "source '" +
            scriptFile + "'; words=(" + words + "); CURRENT=" + std::to_string(typed.size()) + "; _zandrel";
        const auto result = runShell("zsh", {"-f", "-c", program});
        EXPECT_EQ(result.standardError.text, "");
        return result.standardOutput.text;
    }

    TemporaryFolder folder;
};

TEST_F(CompletionScript, BothScriptsPassTheirShellsSyntaxCheck) {
    TestTree tree;
    for (const auto shell : allCases<CLICompletionShell>()) {
        const std::string name(toString(shell));
        const auto file = write("completion." + name, CLICompletionScript::generate(tree.root, shell));
        const auto result = runShell(name, {"-n", file});
        EXPECT_EQ(result.terminationStatus, 0) << name << ": " << result.standardError.text;
        EXPECT_EQ(result.standardError.text, "") << name;
    }
}

TEST_F(CompletionScript, BashOffersTheEnumerationValuesCommandsAndOptions) {
    TestTree tree;
    const auto script =
        write("zandrel.bash", CLICompletionScript::generate(tree.root, CLICompletionShell::bash));
    struct Case {
        Words typed;
        std::string offered;
    };
    const Case cases[] = {
        {{"zandrel", "video", "generate", "--sampler", ""}, lines(kSamplers)},
        {{"zandrel", "video", "generate", "-s", "euler"}, lines({"euler", "euler-ancestral"})},
        // Bash splits "--sampler=e" at the equals sign.
        {{"zandrel", "video", "generate", "--sampler", "=", "e"}, lines({"euler", "euler-ancestral"})},
        {{"zandrel", "video", "generate", "--sampler", "="}, lines(kSamplers)},
        {{"zandrel", "video", "generate", "--variant", ""}, lines({"unified-av", "distilled"})},
        {{"zandrel", "video", "generate", "--dflash", ""}, ""},
        {{"zandrel", "video", "generate", "--output", ""}, ""},
        {{"zandrel", "video", "generate", "--quiet", "--dflash", "target-only", "--sampler", "r"},
         lines({"res2s"})},
        {{"zandrel", "video", "generate", "text-chat-gemma4-"},
         lines({"text-chat-gemma4-nano", "text-chat-gemma4-max", "text-chat-gemma4-turbo",
                "text-chat-gemma4-26b-a4b-bf16", "text-chat-gemma4-12b", "text-chat-gemma4-12b-4bit",
                "text-chat-gemma4-12b-mtp"})},
        {{"zandrel", "video", "generate", "--quiet", "text-chat-gemma4-1"},
         lines({"text-chat-gemma4-12b", "text-chat-gemma4-12b-4bit", "text-chat-gemma4-12b-mtp"})},
        {{"zandrel", "video", "generate", "--v"}, lines({"--variant"})},
        {{"zandrel", ""}, lines({"video", "config"})},
        {{"zandrel", "--models-root", "/x", "v"}, lines({"video"})},
        {{"zandrel", "config", ""}, lines({"path"})},
        {{"zandrel", "--"}, lines({"--help", "--models-root"})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bashOffers(script, c.typed), c.offered) << testing::PrintToString(c.typed);
    }
}

TEST_F(CompletionScript, ZshOffersTheSameValuesAndDefersTheRest) {
    TestTree tree;
    const auto script = write("_zandrel", CLICompletionScript::generate(tree.root, CLICompletionShell::zsh));
    EXPECT_EQ(zshOffers(script, {"zandrel", "video", "generate", "--sampler", ""}), lines(kSamplers));
    EXPECT_EQ(zshOffers(script, {"zandrel", "video", "generate", "--sampler=e"}), lines(kSamplers));
    EXPECT_EQ(zshOffers(script, {"zandrel", "video", "generate", "--dflash", ""}), "<default>\n");
    EXPECT_EQ(zshOffers(script, {"zandrel", "video", "generate", "--variant=distilled", "--output", ""}),
              "<default>\n");
    EXPECT_EQ(zshOffers(script, {"zandrel", ""}), lines({"video", "config"}));
}

TEST_F(CompletionScript, TheProgramPrintsItsScriptsAndRefusesOtherShells) {
    for (const auto shell : allCases<CLICompletionShell>()) {
        const std::string name(toString(shell));
        const auto result = runPelio({"--generate-completion-script", name}, folder.path());
        ASSERT_EQ(result.terminationStatus, 0) << name << ": " << result.standardError.text;
        EXPECT_EQ(result.standardError.text, "") << name;
        const auto file = write("pelio." + name, result.standardOutput.text);
        EXPECT_EQ(runShell(name, {"-n", file}).terminationStatus, 0) << name;
        if (shell == CLICompletionShell::bash) {
            EXPECT_EQ(bashOffers(file, {"pelio", "con"}), lines({"config"}));
        }
    }

    const auto refused = runPelio({"--generate-completion-script", "fish"}, folder.path());
    EXPECT_EQ(refused.terminationStatus, 64);
    EXPECT_EQ(refused.standardOutput.text, "");
    EXPECT_NE(refused.standardError.text.find("'fish' is not a valid value; expected one of: bash, zsh"),
              std::string::npos)
        << refused.standardError.text;
}

}  // namespace
}  // namespace zandrel
