#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <cstdlib>

#include "cli/ZandrelCLI.hpp"
#include "cli/support/CLICommand.hpp"
#include "cli/support/CLIErrors.hpp"
#include "cli/support/CLIStderr.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

// A command whose behaviour is chosen by its one option, to drive every exit path of the entry.
class ScriptedCommand : public CLICommand {
public:
    void configure(CLI::App& app) override { app.add_option("--outcome", outcome_); }
    void validate() override {
        if (outcome_ == "invalid-early") {
            throw ValidationError("The value of --outcome is not allowed here.");
        }
    }
    void run() override {
        if (outcome_ == "exit-2") {
            throw ExitCodeError(2);
        }
        if (outcome_ == "clean") {
            throw CleanExit("clean message");
        }
        if (outcome_ == "invalid") {
            throw ValidationError("first problem\nsecond problem");
        }
        if (outcome_ == "fail") {
            throw std::runtime_error("The model could not be loaded.");
        }
        CLIStdout::write("result\n");
    }

private:
    std::string outcome_;
};

void installScripted(CLICommandTree& tree, CLI::App& group) {
    tree.addCommand(group, "act", "Act as told.", std::make_unique<ScriptedCommand>());
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class ZandrelCLIEntry : public testing::Test {
protected:
    void SetUp() override {
        // Keep the user's real defaults out of the bootstrap.
        ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
        ::unsetenv("ZANDREL_MODELS_DIR");
    }

    Outcome run(std::vector<std::string> words) {
        words.insert(words.begin(), "pelio");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = ZandrelCLI::execute(words, {{"tools", "Test tools.", installScripted}, {"empty", "Empty."}});
        Outcome outcome{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
        return outcome;
    }

    TemporaryFolder folder;
};

TEST_F(ZandrelCLIEntry, StatusAndChannelOfEveryOutcome) {
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string out;
        std::string errStart;  // empty: nothing at all on standard error
    };
    const Case cases[] = {
        {{"tools", "act"}, 0, "result\n", ""},
        {{"tools", "act", "--outcome", "exit-2"}, 2, "", ""},
        {{"tools", "act", "--outcome", "clean"}, 0, "clean message\n", ""},
        {{"tools", "act", "--outcome", "invalid"}, 64, "", "Error: first problem\nsecond problem\nUsage: zandrel tools act"},
        {{"tools", "act", "--outcome", "invalid-early"}, 64, "", "Error: The value of --outcome is not allowed here.\n"},
        {{"tools", "act", "--outcome", "fail"}, 1, "", "Error: The model could not be loaded.\n"},
        {{"tools", "act", "--unknown"}, 64, "", "Error: "},
        {{"tools", "act", "--outcome"}, 64, "", "Error: "},
        {{"nowhere"}, 64, "", "Error: "},
    };
    for (const auto& c : cases) {
        const Outcome outcome = run(c.words);
        const std::string label = testing::PrintToString(c.words);
        EXPECT_EQ(outcome.status, c.status) << label;
        EXPECT_EQ(outcome.out, c.out) << label;
        if (c.errStart.empty()) {
            EXPECT_EQ(outcome.err, "") << label;
        } else {
            EXPECT_EQ(outcome.err.rfind(c.errStart, 0), 0u) << label << "\n" << outcome.err;
        }
        if (c.status == 64) {
            EXPECT_NE(outcome.err.find("Usage: zandrel"), std::string::npos) << label;
        }
    }
}

TEST_F(ZandrelCLIEntry, GroupAloneShowsItsHelp) {
    const Outcome outcome = run({"tools"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("Usage: zandrel tools"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("act"), std::string::npos);
    EXPECT_EQ(outcome.err, "");
}

TEST_F(ZandrelCLIEntry, ModelsRootOptionIsExportedBeforeTheCommandRuns) {
    const Outcome outcome = run({"--models-root", "/x", "tools", "act"});
    EXPECT_EQ(outcome.status, 0);
    ASSERT_NE(std::getenv("ZANDREL_MODELS_DIR"), nullptr);
    EXPECT_STREQ(std::getenv("ZANDREL_MODELS_DIR"), "/x");
}

}  // namespace
}  // namespace zandrel
