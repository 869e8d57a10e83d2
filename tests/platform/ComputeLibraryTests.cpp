#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ComputeLibrary.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

const std::filesystem::path kBuiltLibrary =
    std::filesystem::path(ZANDREL_BINARY_DIR) / kComputeLibraryFileName;

TEST(ComputeLibrary, OpensTheBuiltLibraryAndReportsItsVersions) {
    const ComputeRegistry registry = ComputeLibrary::open(kBuiltLibrary);
    ASSERT_TRUE(registry.info);
    const ComputeLibraryInfo info = registry.info();
    EXPECT_EQ(info.libraryVersion, "0.80.1");
    EXPECT_EQ(info.atenVersion.rfind("1.", 0), 0u) << info.atenVersion;
}

TEST(ComputeLibrary, SharedLibraryIsFoundBesideTheExecutable) {
    // Test binaries are built into the same folder as pelio and the library.
    EXPECT_EQ(ComputeLibrary::defaultLocation(), kBuiltLibrary);
    EXPECT_EQ(ComputeLibrary::shared().info().libraryVersion, "0.80.1");
    EXPECT_TRUE(ComputeLibrary::isOpen());
}

TEST(ComputeLibrary, IsLookedForBesideTheExecutableOnly) {
    EXPECT_EQ(ComputeLibrary::defaultLocation([] { return std::filesystem::path("/opt/zandrel/bin/pelio"); }),
              "/opt/zandrel/bin/libzandrel_compute.so");

    // Were the working folder a stand-in, a library planted there would be loaded into the process.
    const TemporaryFolder workingFolder;
    std::ofstream(workingFolder.path() / kComputeLibraryFileName) << "planted";
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(workingFolder.path());
    const std::vector<std::pair<std::string, ComputeLibrary::ExecutablePathReader>> unreadable = {
        {"unreadable", [] { return std::optional<std::filesystem::path>(); }},
        {"empty", [] { return std::filesystem::path(); }},
        {"relative", [] { return std::filesystem::path("pelio"); }},
    };
    for (const auto& [name, reader] : unreadable) {
        SCOPED_TRACE(name);
        try {
            const auto location = ComputeLibrary::defaultLocation(reader);
            ADD_FAILURE() << "located at " << location;
        } catch (const ComputeLibraryError& error) {
            EXPECT_EQ(error.errorCase(), ComputeLibraryError::Case::executableUnknown);
            EXPECT_STREQ(error.what(),
                         "The compute library cannot be located: the path of the running program could not "
                         "be read from /proc/self/exe.");
        }
    }
    std::filesystem::current_path(previous);
}

TEST(ComputeLibrary, MissingLibraryIsReportedWithItsPath) {
    try {
        ComputeLibrary::open("/nonexistent/libzandrel_compute.so");
        FAIL() << "expected an error";
    } catch (const ComputeLibraryError& error) {
        EXPECT_EQ(error.errorCase(), ComputeLibraryError::Case::notFound);
        EXPECT_NE(std::string(error.what()).find("/nonexistent/libzandrel_compute.so"), std::string::npos);
    }
}

TEST(ComputeLibrary, FileThatIsNotALibraryIsRefused) {
    const TemporaryFolder folder;
    const auto path = folder.path() / "libzandrel-not-a-library.so";
    std::ofstream(path) << "not an ELF file";
    EXPECT_THROW(
        {
            try {
                ComputeLibrary::open(path);
            } catch (const ComputeLibraryError& error) {
                EXPECT_EQ(error.errorCase(), ComputeLibraryError::Case::openFailed);
                throw;
            }
        },
        ComputeLibraryError);
}

}  // namespace
}  // namespace zandrel
