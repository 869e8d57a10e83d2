#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "store/DirectoryListing.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

class DirectoryListingTest : public TemporaryFolderTest {
protected:
    std::filesystem::path real_ = std::filesystem::canonical(folder_) / "real";
    std::filesystem::path link_ = folder_ / "link";

    void SetUp() override {
        std::filesystem::create_directories(real_ / "sub");
        std::ofstream(real_ / "a.bin") << "a";
        std::ofstream(real_ / ".hidden") << "h";
        std::ofstream(real_ / "sub" / "b.bin") << "b";
        std::filesystem::create_symlink(real_ / "missing", real_ / "dangling");
        std::filesystem::create_directory_symlink(real_, link_);
    }

    static std::vector<std::filesystem::path> sorted(std::vector<std::filesystem::path> paths) {
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

TEST_F(DirectoryListingTest, EntriesBeginWithTheResolvedFolder) {
    EXPECT_EQ(sorted(contentsOfDirectoryResolvingSymlinks(link_)),
              (std::vector{real_ / ".hidden", real_ / "a.bin", real_ / "dangling", real_ / "sub"}));
    EXPECT_EQ(sorted(contentsOfDirectoryResolvingSymlinks(link_, true)),
              (std::vector{real_ / "a.bin", real_ / "dangling", real_ / "sub"}));

    std::vector<std::filesystem::path> everything;
    for (const auto& entry : enumeratorResolvingSymlinks(link_)) {
        everything.push_back(entry.path());
    }
    EXPECT_EQ(sorted(everything), (std::vector{real_ / ".hidden", real_ / "a.bin", real_ / "dangling",
                                               real_ / "sub", real_ / "sub/b.bin"}));
    EXPECT_THROW(contentsOfDirectoryResolvingSymlinks(folder_ / "absent"), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace zandrel
