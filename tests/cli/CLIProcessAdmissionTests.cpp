#include <gtest/gtest.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "admission/MachineInferenceLease.hpp"
#include "cli/ZandrelCLI.hpp"
#include "cli/support/CLICommand.hpp"
#include "cli/support/CLIErrors.hpp"
#include "cli/support/CLIProcessAdmissionBootstrap.hpp"
#include "cli/support/CLIStderr.hpp"
#include "support/PelioProcess.hpp"
#include "support/ScopedEnvironmentVariable.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

constexpr std::uint64_t GiB = 1ULL << 30;

// A leaf under the "audio" group, which admission classifies as small work: it stands in for the
// real audio commands, whose subsystem the entry does not need to know.
class AudioProbe : public CLICommand {
public:
    void configure(CLI::App& app) override { app.add_flag("--refuse", refuse_); }
    void validate() override {
        if (refuse_) {
            throw ValidationError("The probe refuses.");
        }
    }
    void run() override { CLIStdout::write("ran\n"); }

private:
    bool refuse_ = false;
};

void installProbe(CLICommandTree& tree, CLI::App& group) {
    tree.addCommand(group, "probe", "Probe the entry.", std::make_unique<AudioProbe>());
}

const std::vector<CommandGroup>& probeGroups() {
    static const std::vector<CommandGroup> groups = {{"audio", "Audio.", installProbe}, {"video", "Video."}};
    return groups;
}

struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
};

class CLIProcessAdmissionTests : public TemporaryFolderTest {
protected:
    void TearDown() override { CLIProcessAdmissionBootstrap::release(); }

    // A coordinator whose host is the largest machine there is, so that a large permit outnumbers
    // any real host's capacity and no decision depends on this machine's memory or disk. Tickets of
    // processes that ended stay unless `pruneEnded` is set, so a test sees what a process left.
    MachineInferenceCoordinator coordinator(std::filesystem::path stateFolder = {},
                                            bool pruneEnded = true) const {
        return MachineInferenceCoordinator(
            stateFolder.empty() ? folder_ / "admission" : std::move(stateFolder),
            static_cast<std::int32_t>(::getpid()), MachineInferenceCoordinator::currentBootSessionID(),
            nullptr,
            [] {
                return MachineInferenceHostSnapshot{256 * GiB, 256 * GiB, RuntimeMemoryPressureLevel::nominal,
                                                    1024 * GiB};
            },
            pruneEnded ? MachineInferenceCoordinator::LivenessTest{} : [](std::int32_t) { return true; });
    }

    // The entry in this process over the probe groups, with admission on `stateFolder`.
    Outcome execute(const std::vector<std::string>& words, std::filesystem::path stateFolder = {}) {
        std::vector<std::string> arguments = {"pelio"};
        arguments.insert(arguments.end(), words.begin(), words.end());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = ZandrelCLI::execute(arguments, probeGroups(), [&] {
            ++coordinatorsMade_;
            return coordinator(stateFolder);
        });
        return {status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    }

    int coordinatorsMade_ = 0;

private:
    // Keep the user's own settings and store out of the entry's start-up.
    const ScopedEnvironmentVariable configHome_{"XDG_CONFIG_HOME", folder_.string()};
    const ScopedEnvironmentVariable modelsFolder_{"ZANDREL_MODELS_DIR", std::nullopt};
};

TEST_F(CLIProcessAdmissionTests, OnlyACommandThatWillRunTakesAPermit) {
    struct Case {
        std::vector<std::string> words;
        int status;
    };
    const std::vector<Case> withoutPermit = {
        {{"audio"}, 0},
        {{"video"}, 0},
        {{"audio", "probe", "--help"}, 0},
        {{"--version"}, 0},
        {{"--generate-completion-script", "bash"}, 0},
        {{"audio", "probe", "--bogus"}, 64},
        {{"audio", "--bogus"}, 64},
        {{"audio", "probe", "--refuse"}, 64},
    };
    for (std::size_t index = 0; index < withoutPermit.size(); ++index) {
        const Case& testCase = withoutPermit[index];
        const std::string label = testing::PrintToString(testCase.words);
        const auto stateFolder = folder_ / ("admission-" + std::to_string(index));
        coordinatorsMade_ = 0;
        const Outcome outcome = execute(testCase.words, stateFolder);
        CLIProcessAdmissionBootstrap::release();
        EXPECT_EQ(outcome.status, testCase.status) << label << "\n" << outcome.err;
        EXPECT_EQ(coordinatorsMade_, 0) << label;
        EXPECT_FALSE(std::filesystem::exists(stateFolder)) << label;
        EXPECT_EQ(outcome.err.find("admission"), std::string::npos) << label << "\n" << outcome.err;
    }

    const Outcome ran = execute({"audio", "probe"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "ran\n");
    const auto active = coordinator().snapshot().active;
    ASSERT_EQ(active.size(), 1U);
    EXPECT_EQ(active[0].label, "audio probe");
    EXPECT_EQ(active[0].resourceClass, MachineInferenceClass::small);
}

TEST_F(CLIProcessAdmissionTests, AQueuedCommandSaysSoAndRunsOnceAdmitted) {
    auto held = coordinator().acquireBlocking({"holder", MachineInferenceClass::large});
    auto run = std::async(std::launch::async, [&] { return execute({"audio", "probe"}); });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (coordinator().snapshot().queued.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(coordinator().snapshot().queued.size(), 1U) << "the command never queued";
    held->release();

    const Outcome outcome = run.get();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "ran\n");
    EXPECT_NE(outcome.err.find("Queued by machine admission: audio probe (6/6 permits active, 1 queued).\n"
                               "Machine admission granted: audio probe.\n"),
              std::string::npos)
        << outcome.err;
}

TEST_F(CLIProcessAdmissionTests, ThePermitGoesBackWhenTheProcessExits) {
    // The forked process takes its permit through the entry and ends through exit, as pelio does.
    EXPECT_EXIT(
        {
            const int status = ZandrelCLI::execute({"pelio", "audio", "probe"}, probeGroups(),
                                                   [&] { return coordinator(); });
            CLIStderr::write(std::to_string(coordinator().snapshot().active.size()) + " permit held\n");
            std::exit(status);
        },
        testing::ExitedWithCode(0), "1 permit held");
    const auto left = coordinator({}, false).snapshot();
    EXPECT_TRUE(left.active.empty()) << "the exit handler returns the permit";
    EXPECT_TRUE(left.queued.empty());
}

TEST_F(CLIProcessAdmissionTests, AnAdmissionFailureIsNamedAndTheCommandNeverRuns) {
    const auto blocker = folder_ / "data-is-a-file";
    std::ofstream(blocker).close();
    const Outcome unreachable = execute({"audio", "probe"}, blocker / "admission");
    EXPECT_EQ(unreachable.status, 1);
    EXPECT_EQ(unreachable.err.rfind("Error: ", 0), 0U) << unreachable.err;
    EXPECT_NE(unreachable.err.find((blocker / "admission").string()), std::string::npos) << unreachable.err;
    EXPECT_EQ(unreachable.out, "");

    // The folder comes from the environment (the data home), so its name reaches the terminal escaped.
    const auto hostile = folder_ / "data\x1b]0;owned\x07";
    std::ofstream(hostile).close();
    const Outcome escaped = execute({"audio", "probe"}, hostile / "admission");
    EXPECT_EQ(escaped.status, 1);
    EXPECT_NE(escaped.err.find((folder_ / "data\u241b]0;owned\u2407" / "admission").string()),
              std::string::npos)
        << escaped.err;
    EXPECT_EQ(escaped.err.find_first_of("\x1b\x07"), std::string::npos) << escaped.err;

    std::filesystem::create_directories(folder_ / "admission");
    std::ofstream(folder_ / "admission" / "state.json") << "{not json";
    const Outcome corrupt = execute({"audio", "probe"});
    EXPECT_EQ(corrupt.status, 1);
    EXPECT_NE(corrupt.err.find("Machine inference admission state is invalid: "), std::string::npos)
        << corrupt.err;
    EXPECT_NE(corrupt.err.find((folder_ / "admission" / "state.json").string()), std::string::npos);
    EXPECT_EQ(corrupt.out, "");
}

// The built program: help, a group on its own and command lines it cannot take leave the
// machine's admission state alone, whatever the host's free memory.
TEST_F(CLIProcessAdmissionTests, CommandsWithoutAPermitNeverTouchTheStateFolder) {
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string outputHolds;
    };
    const std::vector<Case> cases = {
        {{"video"}, 0, "Usage: zandrel video"},
        {{"text"}, 0, "Usage: zandrel text"},
        {{"world"}, 0, "Usage: zandrel world"},
        {{"video", "--help"}, 0, "Usage: zandrel video"},
        {{"text", "--help"}, 0, "Usage: zandrel text"},
        {{"--generate-completion-script", "bash"}, 0, "zandrel"},
        {{"video", "generate", "--prompt", "a cat"}, 64, ""},
        {{"audio", "--no-such-option"}, 64, ""},
    };
    for (const Case& testCase : cases) {
        const std::string label = testing::PrintToString(testCase.words);
        const TemporaryFolder home;
        const auto result = runPelio(testCase.words, home.path());
        EXPECT_EQ(result.terminationStatus, testCase.status) << label << "\n" << result.standardError.text;
        EXPECT_NE(result.standardOutput.text.find(testCase.outputHolds), std::string::npos) << label;
        EXPECT_FALSE(std::filesystem::exists(home.path() / ".local" / "share" / "zandrel" / "admission"))
            << label;
    }
}

TEST_F(CLIProcessAdmissionTests, OneProcessHoldsOnePermit) {
    int made = 0;
    const auto factory = [&] {
        ++made;
        return coordinator();
    };
    CLIProcessAdmissionBootstrap::acquireIfNeeded({"pelio", "guide"}, factory);
    EXPECT_EQ(made, 0) << "no coordinator for a command line without a permit";
    CLIProcessAdmissionBootstrap::acquireIfNeeded({"pelio", "image", "generate"}, factory);
    CLIProcessAdmissionBootstrap::acquireIfNeeded({"pelio", "video", "generate"}, factory);
    EXPECT_EQ(made, 1);
    const auto active = coordinator().snapshot().active;
    ASSERT_EQ(active.size(), 1U);
    EXPECT_EQ(active[0].label, "image generate");

    CLIProcessAdmissionBootstrap::release();
    CLIProcessAdmissionBootstrap::release();
    EXPECT_TRUE(coordinator().snapshot().active.empty());
}

}  // namespace
}  // namespace zandrel
