#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/BoundedProcessRunner.hpp"
#include "platform/CancellationError.hpp"
#include "support/ScopedEnvironmentVariable.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

using Runner = BoundedProcessRunner;

constexpr std::string_view marker = "\n[output truncated]";

// Every run gets a time limit as a safety net, so a fault shows as a failure rather than a hang.
Runner::RunParameters shellScript(std::string script, std::vector<std::string> extraArguments = {}) {
    Runner::RunParameters parameters;
    parameters.executable = "/bin/sh";
    parameters.arguments = {"-c", std::move(script)};
    parameters.arguments.insert(parameters.arguments.end(), extraArguments.begin(), extraArguments.end());
    parameters.timeoutSeconds = 5;
    parameters.outputLimitBytes = 65536;
    return parameters;
}

bool processIsGone(pid_t processID) {
    return ::kill(processID, 0) == -1 && errno == ESRCH;
}

// Orphans of the children under test are handed to this process, so it can reap them and tell
// "killed" from "still running" without depending on how the machine's init reaps zombies.
class ChildSubreaper {
public:
    ChildSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ChildSubreaper(const ChildSubreaper&) = delete;
    ChildSubreaper& operator=(const ChildSubreaper&) = delete;
    ~ChildSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

// Returns the wait status once the orphan has ended, or nothing if it still runs at the deadline.
std::optional<int> reapOrphan(pid_t processID, std::chrono::seconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t result = ::waitpid(processID, &status, WNOHANG);
        if (result == processID) {
            return status;
        }
        if (result < 0 && errno != EINTR) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

std::string seqOutputPrefix(std::size_t length) {
    std::string text;
    for (int number = 1; text.size() < length; ++number) {
        text += std::to_string(number) + "\n";
    }
    return text.substr(0, length);
}

TEST(BoundedProcessRunner, KeepsTheFirstBytesUpToTheLimitWhileTheHandlerSeesEverything) {
    constexpr std::size_t written = 100 * 1024;
    auto parameters = shellScript("seq 1 100000 | head -c " + std::to_string(written));
    parameters.outputLimitBytes = 1024;
    std::string seen;
    parameters.standardOutputHandler = [&](std::string_view chunk) { seen += chunk; };

    const auto result = Runner::run(parameters);

    const std::string expected = seqOutputPrefix(written);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(result.standardOutput.text, expected.substr(0, 1024) + std::string(marker));
    EXPECT_TRUE(result.standardOutput.truncated);
    EXPECT_EQ(result.terminationStatus, 0);
    EXPECT_FALSE(result.timedOut);
}

TEST(BoundedProcessRunner, CapturesAsUTF8WithinTheLimit) {
    struct Case {
        std::string script;
        std::int64_t limit;
        std::string text;
        bool truncated;
    };
    const std::vector<Case> cases = {
        {"printf x", 0, std::string(marker), true},
        {"true", 0, "", false},
        {"printf abc", 3, "abc", false},
        {"printf 'a\\377b'", 16, "a\uFFFDb", false},
        // The limit cuts the two bytes of "é" apart.
        {"printf 'a\\303\\251'", 2, "a\uFFFD" + std::string(marker), true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.script);
        auto parameters = shellScript(testCase.script);
        parameters.outputLimitBytes = testCase.limit;

        const auto result = Runner::run(parameters);

        EXPECT_EQ(result.standardOutput, (Runner::Output::Capture{testCase.text, testCase.truncated}));
    }
}

TEST(BoundedProcessRunner, RefusesInvalidLimitsWithoutLaunching) {
    struct Case {
        std::optional<double> timeout;
        std::int64_t limit;
    };
    const std::vector<Case> cases = {
        {0.0, 16},
        {-1.0, 16},
        {std::numeric_limits<double>::infinity(), 16},
        {std::numeric_limits<double>::quiet_NaN(), 16},
        {1.0, -1},
    };
    TemporaryFolder folder;
    const auto launchedMarker = folder.path() / "launched";
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.timeout ? std::to_string(*testCase.timeout) : "no timeout");
        auto parameters = shellScript("touch \"$1\"", {"sh", launchedMarker.string()});
        parameters.timeoutSeconds = testCase.timeout;
        parameters.outputLimitBytes = testCase.limit;
        bool hookCalled = false;
        parameters.launchHook = [&](pid_t) { hookCalled = true; };

        try {
            Runner::run(parameters);
            ADD_FAILURE() << "run did not refuse the limits";
        } catch (const Runner::RunError& error) {
            EXPECT_EQ(error.errorCase(), Runner::RunError::Case::invalidLimits);
            EXPECT_STREQ(
                error.what(),
                "Process timeout must be positive and finite, and output limit must be nonnegative.");
        }
        EXPECT_FALSE(hookCalled);
        EXPECT_FALSE(std::filesystem::exists(launchedMarker));
    }
}

TEST(BoundedProcessRunner, ReportsExitStatusesAndSignalDeathsAs128PlusTheSignal) {
    struct Case {
        std::string script;
        bool stopWhenReady;
        std::int32_t status;
    };
    const std::vector<Case> cases = {
        {"exit 3", false, 3},
        {"kill -9 $$", false, 128 + SIGKILL},
        {"echo ready; sleep 10", true, 128 + SIGTERM},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.script);
        auto parameters = shellScript(testCase.script);
        std::string seen;
        parameters.standardOutputHandler = [&](std::string_view chunk) { seen += chunk; };
        if (testCase.stopWhenReady) {
            parameters.stopCondition = [&] { return seen.find("ready") != std::string::npos; };
        }

        const auto result = Runner::run(parameters);

        EXPECT_EQ(result.terminationStatus, testCase.status);
        EXPECT_FALSE(result.timedOut);
    }
}

TEST(BoundedProcessRunner, KillsAChildThatIgnoresSigtermAfterTheGrace) {
    // The trap is in place before "ready" is written, so the stop surely meets an ignoring child.
    auto parameters = shellScript("trap '' TERM; echo ready; sleep 10");
    std::string seen;
    parameters.standardOutputHandler = [&](std::string_view chunk) { seen += chunk; };
    parameters.stopCondition = [&] { return seen.find("ready") != std::string::npos; };
    pid_t child = 0;
    parameters.launchHook = [&](pid_t processID) { child = processID; };

    const auto result = Runner::run(parameters);

    EXPECT_EQ(result.terminationStatus, 128 + SIGKILL);
    EXPECT_GE(result.elapsedSeconds, 0.2);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(processIsGone(child));
}

TEST(BoundedProcessRunner, StopsATimedOutChildTogetherWithItsGrandchild) {
    ChildSubreaper subreaper;
    auto parameters = shellScript("sleep 30 & echo $!; wait");
    parameters.timeoutSeconds = 1.0;
    pid_t child = 0;
    parameters.launchHook = [&](pid_t processID) { child = processID; };

    const auto result = Runner::run(parameters);

    EXPECT_TRUE(result.timedOut);
    EXPECT_GE(result.elapsedSeconds, 1.0);
    EXPECT_EQ(result.terminationStatus, 128 + SIGTERM);
    EXPECT_TRUE(processIsGone(child));
    const pid_t grandchild = static_cast<pid_t>(std::stol(result.standardOutput.text));
    const auto grandchildStatus = reapOrphan(grandchild, std::chrono::seconds(3));
    ASSERT_TRUE(grandchildStatus.has_value()) << "the grandchild still runs";
    EXPECT_TRUE(WIFSIGNALED(*grandchildStatus));
    EXPECT_TRUE(processIsGone(grandchild));
}

TEST(BoundedProcessRunner, ATimeoutKillsAGrandchildThatIgnoresSigtermThroughTheProcessGroup) {
    ChildSubreaper subreaper;
    const TemporaryFolder folder;
    const auto pidFile = folder.path() / "grandchild.pid";
    // An ignored SIGTERM stays ignored in the grandchild, so only the SIGKILL to the whole group can
    // end it; the child's own SIGKILL leaves it running. The limit only has to outlast starting it.
    auto parameters =
        shellScript("trap '' TERM; sleep 1000 & echo $! > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; wait",
                    {"runner-test", pidFile.string()});
    parameters.timeoutSeconds = 3.0;

    const auto result = Runner::run(parameters);

    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.terminationStatus, 128 + SIGKILL);
    std::ifstream pidText(pidFile);
    pid_t grandchild = 0;
    ASSERT_TRUE(pidText >> grandchild) << "the grandchild never started within the time limit";
    ASSERT_GT(grandchild, 0);
    const auto grandchildStatus = reapOrphan(grandchild, std::chrono::seconds(60));
    if (!grandchildStatus) {
        ::kill(grandchild, SIGKILL);
        ::waitpid(grandchild, nullptr, 0);
    }
    ASSERT_TRUE(grandchildStatus.has_value()) << "the grandchild still runs";
    EXPECT_TRUE(WIFSIGNALED(*grandchildStatus));
    EXPECT_EQ(WTERMSIG(*grandchildStatus), SIGKILL);
    EXPECT_TRUE(processIsGone(grandchild));
}

TEST(BoundedProcessRunner, KeepsReadingWhileAGrandchildHoldsThePipeOpen) {
    struct Case {
        std::string script;
        std::optional<double> timeout;
        std::string output;
        bool timedOut;
    };
    const std::vector<Case> cases = {
        {"(sleep 0.3; echo late) & echo early", 5.0, "early\nlate\n", false},
        {"sleep 10 & echo early", 0.5, "early\n", true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.script);
        auto parameters = shellScript(testCase.script);
        parameters.timeoutSeconds = testCase.timeout;

        const auto result = Runner::run(parameters);

        EXPECT_EQ(result.standardOutput.text, testCase.output);
        EXPECT_EQ(result.timedOut, testCase.timedOut);
        // The child itself exited normally in both cases; only the grandchild kept the run going.
        EXPECT_EQ(result.terminationStatus, 0);
    }
}

TEST(BoundedProcessRunner, CapturesStandardErrorSeparatelyOrMerged) {
    for (const bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merged" : "separate");
        auto parameters = shellScript("echo out; echo err >&2");
        parameters.mergeStandardError = merge;
        std::string seenOutput;
        std::string seenError;
        parameters.standardOutputHandler = [&](std::string_view chunk) { seenOutput += chunk; };
        parameters.standardErrorHandler = [&](std::string_view chunk) { seenError += chunk; };

        const auto result = Runner::run(parameters);

        EXPECT_EQ(result.standardOutput.text, merge ? "out\nerr\n" : "out\n");
        EXPECT_EQ(result.standardError, (Runner::Output::Capture{merge ? "" : "err\n", false}));
        EXPECT_EQ(seenOutput, result.standardOutput.text);
        EXPECT_EQ(seenError, result.standardError.text);
    }
}

TEST(BoundedProcessRunner, PassesTheGivenEnvironmentAndWorkingFolder) {
    TemporaryFolder folder;
    auto parameters =
        shellScript(R"sh(printf '%s|%s|%s' "$ZANDREL_PROBE" "${ZANDREL_INHERITED-unset}" "$(pwd -P)")sh");
    parameters.environment = EnvironmentMap{{"ZANDREL_PROBE", "a b=c"}};
    parameters.workingDirectory = folder.path();
    const ScopedEnvironmentVariable inherited("ZANDREL_INHERITED", "from parent");

    const auto result = Runner::run(parameters);

    EXPECT_EQ(result.standardOutput.text,
              "a b=c|unset|" + std::filesystem::canonical(folder.path()).string());
}

TEST(BoundedProcessRunner, InheritsTheEnvironmentWhenNoneIsGiven) {
    const ScopedEnvironmentVariable inherited("ZANDREL_INHERITED", "from parent");
    const auto result = Runner::run(shellScript(R"(printf '%s' "$ZANDREL_INHERITED")"));

    EXPECT_EQ(result.standardOutput.text, "from parent");
}

TEST(BoundedProcessRunner, GivesTheChildAnEmptyStandardInputByDefault) {
    const auto result = Runner::run(shellScript("cat; echo done"));

    EXPECT_EQ(result.standardOutput.text, "done\n");
    EXPECT_FALSE(result.timedOut);
}

TEST(BoundedProcessRunner, FeedsTheGivenInputBytes) {
    struct Case {
        std::string name;
        std::string input;
        std::string script;
        std::string output;
    };
    const std::string large(200 * 1024, 'z');
    const std::vector<Case> cases = {
        {"text", "line one\nline two\n", "cat", "line one\nline two\n"},
        {"empty", "", "cat; echo end", "end\n"},
        // More than a pipe holds, so feeding has to go on while the child reads.
        {"larger than a pipe", large, "wc -c | tr -d ' '", "204800\n"},
        // The child leaves without reading: feeding stops quietly instead of raising SIGPIPE here.
        {"unread", large, "echo gone", "gone\n"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto parameters = shellScript(testCase.script);
        parameters.standardInput = testCase.input;

        const auto result = Runner::run(parameters);

        EXPECT_EQ(result.standardOutput.text, testCase.output);
        EXPECT_EQ(result.terminationStatus, 0);
    }
}

TEST(BoundedProcessRunner, CancellationStopsTheChildAndThrows) {
    std::stop_source stopSource;
    auto parameters = shellScript("echo ready; sleep 10");
    parameters.stopToken = stopSource.get_token();
    parameters.standardOutputHandler = [&](std::string_view) { stopSource.request_stop(); };
    pid_t child = 0;
    parameters.launchHook = [&](pid_t processID) { child = processID; };

    EXPECT_THROW(Runner::run(parameters), CancellationError);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(processIsGone(child));
}

TEST(BoundedProcessRunner, AnEarlierCancellationLaunchesNothing) {
    TemporaryFolder folder;
    const auto launchedMarker = folder.path() / "launched";
    std::stop_source stopSource;
    stopSource.request_stop();
    auto parameters = shellScript("touch \"$1\"", {"sh", launchedMarker.string()});
    parameters.stopToken = stopSource.get_token();

    EXPECT_THROW(Runner::run(parameters), CancellationError);
    EXPECT_FALSE(std::filesystem::exists(launchedMarker));
}

TEST(BoundedProcessRunner, ACallbackFailureStopsTheChildAndPassesThrough) {
    for (const bool failInHook : {true, false}) {
        SCOPED_TRACE(failInHook ? "launch hook" : "output handler");
        auto parameters = shellScript("echo ready; sleep 10");
        pid_t child = 0;
        parameters.launchHook = [&](pid_t processID) {
            child = processID;
            if (failInHook) {
                throw std::runtime_error("hook failed");
            }
        };
        parameters.standardOutputHandler = [&](std::string_view) { throw std::runtime_error("hook failed"); };

        EXPECT_THROW(Runner::run(parameters), std::runtime_error);
        ASSERT_GT(child, 0);
        EXPECT_TRUE(processIsGone(child));
    }
}

TEST(BoundedProcessRunner, PassesHostileArgumentsUnchanged) {
    TemporaryFolder folder;
    const auto injected = folder.path() / "injected";
    const std::string target = injected.string();
    const std::vector<std::string> hostile = {
        "-n",
        "--help",
        R"("double" 'single')",
        "$(touch " + target + ")",
        "`touch " + target + "`",
        "a; touch " + target,
        "",
        "line\nbreak",
        "*",
        R"(\back\slash)",
        "$HOME",
    };
    std::vector<std::string> extra = {"sh"};
    extra.insert(extra.end(), hostile.begin(), hostile.end());

    const auto result = Runner::run(shellScript(R"(printf '%s\0' "$@")", extra));

    std::vector<std::string> received;
    std::string_view rest = result.standardOutput.text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        ASSERT_NE(end, std::string_view::npos);
        received.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    EXPECT_EQ(received, hostile);
    EXPECT_FALSE(std::filesystem::exists(injected));
}

TEST(BoundedProcessRunner, ReportsALaunchFailureNamingTheExecutable) {
    TemporaryFolder folder;
    const auto notExecutable = folder.path() / "not-executable";
    std::filesystem::copy_file("/bin/sh", notExecutable);
    std::filesystem::permissions(notExecutable,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    struct Case {
        std::filesystem::path executable;
        int errnoValue;
    };
    const std::vector<Case> cases = {
        {folder.path() / "missing-program", ENOENT},
        {notExecutable, EACCES},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.executable.string());
        Runner::RunParameters parameters;
        parameters.executable = testCase.executable;
        bool hookCalled = false;
        parameters.launchHook = [&](pid_t) { hookCalled = true; };

        try {
            Runner::run(parameters);
            ADD_FAILURE() << "the launch did not fail";
        } catch (const Runner::RunError& error) {
            EXPECT_EQ(error.errorCase(), Runner::RunError::Case::launchFailed);
            EXPECT_EQ(error.errnoValue(), testCase.errnoValue);
            EXPECT_EQ(std::string(error.what()), "Could not launch " + testCase.executable.string() + ": " +
                                                     std::generic_category().message(testCase.errnoValue) +
                                                     ".");
        }
        EXPECT_FALSE(hookCalled);
    }
}

TEST(BoundedProcessRunnerOutput, DrainsWithoutBlockingAndReportsTheEnd) {
    Runner::Output output(4);
    std::string seen;
    const auto handler = [&](std::string_view chunk) { seen += chunk; };

    EXPECT_FALSE(output.drain(handler));
    EXPECT_FALSE(output.atEnd());

    ASSERT_EQ(::write(output.writeDescriptor(), "abcdef", 6), 6);
    EXPECT_TRUE(output.drain(handler));
    output.closeWriter();
    EXPECT_FALSE(output.drain(handler));
    EXPECT_TRUE(output.atEnd());

    EXPECT_EQ(seen, "abcdef");
    EXPECT_EQ(output.capture(), (Runner::Output::Capture{"abcd" + std::string(marker), true}));
    output.close();
}

TEST(BoundedProcessRunnerRunError, DescribesOutputFailuresWithTheErrorNumber) {
    const auto error = Runner::RunError::outputIO(5);

    EXPECT_EQ(error.errorCase(), Runner::RunError::Case::outputIO);
    EXPECT_STREQ(error.what(), "Could not read child process output (errno 5).");
}

}  // namespace
}  // namespace zandrel
