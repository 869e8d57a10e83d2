#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

#include "platform/CurrentExecutable.hpp"
#include "store/ModelLocationAccess.hpp"
#include "store/StoreTestSupport.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

using namespace std::chrono_literals;
using Problem = ModelLocationProblem;
using Issues = std::vector<ModelLocationIssue>;

// A probe whose answer per path the test chooses, and which it can hold until released. It keeps
// its state behind a shared pointer because probe threads outlive the question that started them.
class ScriptedProbe {
public:
    ScriptedProbe() : state_(std::make_shared<State>()) {}
    ~ScriptedProbe() { release(); }
    ScriptedProbe(const ScriptedProbe&) = delete;
    ScriptedProbe& operator=(const ScriptedProbe&) = delete;

    void answer(const std::string& path, std::optional<Problem> problem, bool held = false) {
        std::lock_guard lock(state_->mutex);
        state_->answers[path] = {problem, held};
    }

    void release() {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

    int calls(const std::string& path) const {
        std::lock_guard lock(state_->mutex);
        return state_->calls[path];
    }

    // Waits (bounded) until the probe of `path` has been entered `count` times.
    bool awaitCalls(const std::string& path, int count) const {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, 10s, [&] { return state_->calls[path] >= count; });
    }

    ModelLocationAccess::Probe probe() const {
        return [state = state_](const std::filesystem::path& folder) {
            std::unique_lock lock(state->mutex);
            ++state->calls[folder.string()];
            state->changed.notify_all();
            const auto [problem, held] = state->answers[folder.string()];
            if (held) {
                state->changed.wait(lock, [&] { return state->released; });
            }
            return problem;
        };
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::map<std::string, std::pair<std::optional<Problem>, bool>> answers;
        std::map<std::string, int> calls;
        bool released = false;
    };
    std::shared_ptr<State> state_;
};

class ModelLocationAccessTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    ScriptedProbe probe_;
    ModelLocationAccess access_{3s, 30s, probe_.probe(), clock_};

    // Asks on another thread, so that the test can move the clock while the question waits.
    std::future<Issues> ask(std::vector<std::filesystem::path> roots) {
        return std::async(std::launch::async,
                          [this, roots = std::move(roots)] { return access_.issues(roots); });
    }

    static Issues answer(std::future<Issues>& pending) {
        if (pending.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "the question did not come back";
            return {};
        }
        return pending.get();
    }
};

TEST_F(ModelLocationAccessTest, NoRootsNoIssues) {
    EXPECT_EQ(access_.issues({}), Issues{});
}

TEST_F(ModelLocationAccessTest, DeniedIsReportedAndReusedForTheRecheckInterval) {
    probe_.answer("/d", Problem::denied);
    EXPECT_EQ(access_.issues({"/d", "/d/"}), (Issues{{"/d", Problem::denied}}));
    clock_->advance(29s);
    EXPECT_EQ(access_.issues({"/d"}), (Issues{{"/d", Problem::denied}}));
    EXPECT_EQ(probe_.calls("/d"), 1);

    probe_.answer("/d", std::nullopt);
    clock_->advance(2s);
    EXPECT_EQ(access_.issues({"/d"}), Issues{});
    EXPECT_EQ(probe_.calls("/d"), 2);
}

TEST_F(ModelLocationAccessTest, AHungRootCostsOneDeadlineAndIsNeverProbedTwice) {
    probe_.answer("/slow", std::nullopt, true);
    probe_.answer("/fast", std::nullopt);
    auto pending = ask({"/fast", "/slow"});
    ASSERT_TRUE(probe_.awaitCalls("/slow", 1));
    // Asking about the fast root alone joins its running probe, so it has surely finished before
    // the clock passes the deadline.
    EXPECT_EQ(access_.issues({"/fast"}), Issues{});
    EXPECT_EQ(pending.wait_for(50ms), std::future_status::timeout) << "gave up before the deadline";
    clock_->advance(3s);
    EXPECT_EQ(answer(pending), (Issues{{"/slow", Problem::unresponsive}}));

    clock_->advance(1s);
    EXPECT_EQ(access_.issues({"/slow"}), (Issues{{"/slow", Problem::unresponsive}}));
    clock_->advance(60s);
    EXPECT_EQ(access_.issues({"/slow"}), (Issues{{"/slow", Problem::unresponsive}}));
    EXPECT_EQ(probe_.calls("/slow"), 1);

    probe_.release();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!access_.issues({"/slow"}).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(access_.issues({"/slow"}), Issues{});
    EXPECT_EQ(probe_.calls("/slow"), 1);
}

TEST_F(ModelLocationAccessTest, AProbeThatFinishesEndsTheWaitAtOnce) {
    probe_.answer("/late", std::nullopt, true);
    auto pending = ask({"/late"});
    ASSERT_TRUE(probe_.awaitCalls("/late", 1));
    probe_.release();
    // The clock never reaches the deadline, so only the probe's end can have ended the wait.
    EXPECT_EQ(answer(pending), Issues{});
}

TEST_F(ModelLocationAccessTest, UnresponsivePathsLeaveDeniedRootsOut) {
    probe_.answer("/denied", Problem::denied);
    probe_.answer("/slow", std::nullopt, true);
    const ModelLocationSnapshot snapshot("/denied", {"/slow/", "/ok"}, {});
    auto pending = std::async(std::launch::async, [&] { return access_.unresponsivePaths(snapshot); });
    ASSERT_TRUE(probe_.awaitCalls("/slow", 1));
    EXPECT_EQ(access_.issues({"/denied", "/ok"}), (Issues{{"/denied", Problem::denied}}));
    clock_->advance(3s);
    ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(pending.get(), std::set<std::string>{"/slow"});
    EXPECT_EQ(access_.issues(snapshot),
              (Issues{{"/denied", Problem::denied}, {"/slow", Problem::unresponsive}}));
}

TEST(ModelLocationIssue, EncodesBothKeys) {
    const ModelLocationIssue issue{"/v/m", Problem::unresponsive};
    EXPECT_EQ(issue.toJson(), nlohmann::json::parse(R"({"path": "/v/m", "problem": "unresponsive"})"));
    EXPECT_EQ(ModelLocationIssue::fromJson(issue.toJson()), issue);
    EXPECT_THROW(ModelLocationIssue::fromJson(nlohmann::json{{"path", "/v"}}), JsonDecodingError);
}

constexpr const char* kProbeFolderVariable = "ZANDREL_STORE_PROBE_FOLDER";

// Run only as a child of the test below, as an unprivileged user; it reports the standard
// probe's verdict on the named folder.
TEST(ModelLocationAccessProbeChild, DISABLED_PrintsTheVerdictOnTheNamedFolder) {
    const char* folder = std::getenv(kProbeFolderVariable);
    ASSERT_NE(folder, nullptr);
    const auto problem = ModelLocationAccess::readDirectory(folder);
    std::cout << "verdict=" << (problem ? toString(*problem) : "none") << std::endl;
}

class ModelLocationAccessProbeTest : public TemporaryFolderTest {
protected:
    // The verdict of the standard probe run as user "nobody", or nothing when this machine cannot
    // run the test binary that way.
    std::optional<std::string> verdictAsNobody(const std::filesystem::path& folder, std::string& why) {
        const auto result = storetest::runProgram(
            "/usr/bin/setpriv",
            {"--reuid=65534", "--regid=65534", "--clear-groups", CurrentExecutable::path().string(),
             "--gtest_also_run_disabled_tests", "--gtest_filter=ModelLocationAccessProbeChild.*"},
            EnvironmentMap{{kProbeFolderVariable, folder.string()}});
        const auto& text = result.standardOutput.text;
        const auto marker = text.find("verdict=");
        if (marker == std::string::npos) {
            why = text + result.standardError.text;
            return std::nullopt;
        }
        return text.substr(marker + 8, text.find('\n', marker) - marker - 8);
    }
};

TEST_F(ModelLocationAccessProbeTest, MissingAndReadableFoldersHaveNoProblem) {
    EXPECT_EQ(ModelLocationAccess::readDirectory(folder_ / "missing"), std::nullopt);
    EXPECT_EQ(ModelLocationAccess::readDirectory(folder_), std::nullopt);
    std::filesystem::create_directory_symlink(folder_, folder_ / "link");
    EXPECT_EQ(ModelLocationAccess::readDirectory(folder_ / "link"), std::nullopt);
}

TEST_F(ModelLocationAccessProbeTest, AFolderTheUserMayNotListIsDenied) {
    ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
    const auto locked = folder_ / "locked";
    const auto open = folder_ / "open";
    std::filesystem::create_directory(locked);
    std::filesystem::create_directory(open);
    ASSERT_EQ(::chmod(locked.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    std::string why;
    const auto lockedVerdict = verdictAsNobody(locked, why);
    if (!lockedVerdict) {
        GTEST_SKIP() << "the test binary cannot run as an unprivileged user here (permission checks pass "
                        "trivially for root): "
                     << why;
    }
    EXPECT_EQ(*lockedVerdict, "denied");
    EXPECT_EQ(verdictAsNobody(open, why), "none") << why;
}

}  // namespace
}  // namespace zandrel
