#include <gtest/gtest.h>

#include "cli/support/CLIComputeRuntimeCheck.hpp"
#include "cli/support/CLIErrors.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

const std::filesystem::path kBuiltFolder = ZANDREL_BINARY_DIR;

std::string validationMessage(const std::function<void()>& body) {
    try {
        body();
    } catch (const ValidationError& error) {
        return error.what();
    }
    return "(no validation error)";
}

TEST(CLIComputeRuntimeCheckTests, VersionsAreNormalisedToThreePieces) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"1.13.0", "1.13.0"},      {" 1.13.0-dev", "1.13.0"}, {"1.13.0.1", "1.13.0"},
        {"v1.13.0", std::nullopt}, {"", std::nullopt},        {"2..1", "2.1"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(CLIComputeRuntimeCheck::normalizedVersion(text), expected) << text;
    }
}

TEST(CLIComputeRuntimeCheckTests, TheBuiltLibraryPasses) {
    EXPECT_NO_THROW(CLIComputeRuntimeCheck::check({kBuiltFolder, {}}, {}, true));
    EXPECT_NO_THROW(CLIComputeRuntimeCheck::ensureAvailable(true));
}

TEST(CLIComputeRuntimeCheckTests, AReportOfAnotherBuildIsRefusedWithRepairGuidance) {
    const ComputeLibraryInfo expected = ComputeLibrary::expectedInfo();
    ComputeLibraryInfo stale = expected;
    stale.buildStamp = "0000";
    stale.libraryVersion = "0.1.0";
    EXPECT_EQ(
        CLIComputeRuntimeCheck::mismatches(stale, expected),
        (std::vector<CLIComputeRuntimeCheck::Mismatch>{{"build-stamp", "0000", expected.buildStamp},
                                                       {"pelio-version", "0.1.0", expected.libraryVersion}}));
    const std::string message = validationMessage(
        [&] { CLIComputeRuntimeCheck::validate(stale, "/opt/pelio/libzandrel_compute.so", {}); });
    EXPECT_TRUE(message.starts_with("Stale compute library.\n\n  build-stamp: 0000\n  required: " +
                                    expected.buildStamp + "\n  pelio-version: 0.1.0\n"))
        << message;
    EXPECT_NE(message.find("\n  location: /opt/pelio/libzandrel_compute.so\n"), std::string::npos);
    EXPECT_NE(message.find("  scripts/run\n"), std::string::npos);
    EXPECT_NO_THROW(
        CLIComputeRuntimeCheck::validate(stale, "/x", {{"ZANDREL_ALLOW_METALLIB_MISMATCH", "1"}}));

    ComputeLibraryInfo otherATen = expected;
    otherATen.atenVersion = "9.9.9+cpu";
    EXPECT_EQ(validationMessage([&] { CLIComputeRuntimeCheck::validateLinkedRuntime(otherATen, expected); }),
              "ATen runtime provenance mismatch.\n\n  linked aten: 9.9.9\n  compiled expectation: " +
                  expected.atenVersion +
                  "\n\nInstall the expected libtorch and rebuild zandrel with scripts/run.");
    otherATen.atenVersion = "unknown";
    EXPECT_EQ(
        validationMessage([&] {
            CLIComputeRuntimeCheck::validate(otherATen, "/x", {{"ZANDREL_ALLOW_METALLIB_MISMATCH", "1"}});
        }),
        "Unable to read the linked ATen version; refusing to load an unvalidatable compute library.");
}

class CLIComputeRuntimeInstallTests : public TemporaryFolderTest {};

TEST_F(CLIComputeRuntimeInstallTests, AMissingLibraryIsInstalledFromAnInstallFolderUnderTheLock) {
    const auto executableFolder = folder_ / "bin";
    std::filesystem::create_directories(executableFolder);
    EXPECT_NE(validationMessage([&] {
                  CLIComputeRuntimeCheck::check({executableFolder, {executableFolder}}, {}, true);
              }).find("neither beside the executable in " + executableFolder.string()),
              std::string::npos);

    CLIComputeRuntimeCheck::check({executableFolder, {folder_ / "elsewhere", kBuiltFolder}}, {}, true);
    EXPECT_TRUE(std::filesystem::is_regular_file(executableFolder / kComputeLibraryFileName));
    EXPECT_TRUE(std::filesystem::exists(executableFolder / ".libzandrel_compute.so.install.lock"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(executableFolder)) {
        ++entries;
    }
    EXPECT_EQ(entries, 2U) << "no temporary copy is left behind";
}

}  // namespace
}  // namespace zandrel
