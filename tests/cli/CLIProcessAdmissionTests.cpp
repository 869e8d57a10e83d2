#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "admission/MachineInferenceLease.hpp"
#include "cli/support/CLIProcessAdmissionBootstrap.hpp"
#include "support/PelioProcess.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

constexpr std::uint64_t GiB = 1ULL << 30;

class CLIProcessAdmissionTests : public TemporaryFolderTest {
protected:
    // The folder a `pelio` run with this test's home uses, and a coordinator on it whose host
    // is the largest machine there is, so that its large permit outnumbers any host's capacity.
    std::filesystem::path stateFolder() const {
        return folder_ / ".local" / "share" / "zandrel" / "admission";
    }

    MachineInferenceCoordinator coordinator() const {
        return MachineInferenceCoordinator(stateFolder(), static_cast<std::int32_t>(::getpid()),
                                           MachineInferenceCoordinator::currentBootSessionID(), nullptr, [] {
                                               return MachineInferenceHostSnapshot{
                                                   256 * GiB, 256 * GiB, RuntimeMemoryPressureLevel::nominal,
                                                   std::nullopt};
                                           });
    }
};

TEST_F(CLIProcessAdmissionTests, AHeavyCommandWaitsForThePermitsHeldElsewhere) {
    auto held = coordinator().acquireBlocking({"holder", MachineInferenceClass::large});
    // A group alone takes its permit, then shows its help.
    auto run = std::async(std::launch::async, [&] { return runPelio({"audio"}, folder_); });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (coordinator().snapshot().queued.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(coordinator().snapshot().queued.size(), 1U) << "pelio never queued";
    held->release();

    const auto result = run.get();
    EXPECT_EQ(result.terminationStatus, 0) << result.standardError.text;
    EXPECT_NE(result.standardError.text.find("Queued by machine admission: audio (6/"), std::string::npos)
        << result.standardError.text;
    EXPECT_NE(
        result.standardError.text.find(" permits active, 1 queued).\nMachine admission granted: audio.\n"),
        std::string::npos)
        << result.standardError.text;
    EXPECT_TRUE(coordinator().snapshot().active.empty()) << "the exit handler returns the permit";
}

TEST_F(CLIProcessAdmissionTests, CommandsWithoutAPermitNeverTouchTheStateFolder) {
    const auto help = runPelio({"text", "--help"}, folder_);
    EXPECT_EQ(help.terminationStatus, 0) << help.standardError.text;
    const auto rejected = runPelio({"audio", "--no-such-option"}, folder_);
    EXPECT_EQ(rejected.terminationStatus, 64) << rejected.standardError.text;
    EXPECT_FALSE(std::filesystem::exists(stateFolder()));
}

TEST_F(CLIProcessAdmissionTests, AnUnreachableStateFolderIsNamedAndFails) {
    const auto blocker = folder_ / "data-is-a-file";
    std::ofstream(blocker).close();
    const auto result = runPelio({"audio"}, folder_, {{"XDG_DATA_HOME", blocker.string()}});
    EXPECT_EQ(result.terminationStatus, 1);
    EXPECT_NE(result.standardError.text.find((blocker / "zandrel" / "admission").string()), std::string::npos)
        << result.standardError.text;
    EXPECT_TRUE(result.standardOutput.text.empty());

    std::filesystem::create_directories(stateFolder());
    std::ofstream(stateFolder() / "state.json") << "{not json";
    const auto corrupt = runPelio({"audio"}, folder_);
    EXPECT_EQ(corrupt.terminationStatus, 1);
    EXPECT_NE(corrupt.standardError.text.find("Machine inference admission state is invalid: "),
              std::string::npos)
        << corrupt.standardError.text;
    EXPECT_NE(corrupt.standardError.text.find((stateFolder() / "state.json").string()), std::string::npos);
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
