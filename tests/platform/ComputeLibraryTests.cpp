#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ComputeLibrary.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

const std::filesystem::path kBuiltLibrary = std::filesystem::path(ZANDREL_BINARY_DIR) / kComputeLibraryFileName;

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
