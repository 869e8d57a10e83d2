#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FileSystemHelper.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;
using Usage = FileSystemHelper::DirectoryUsage;

void writeFile(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

Usage measure(const fs::path& folder) {
    return FileSystemHelper::DirectoryUsageScanner().usage(folder);
}

// A shared cache that model folders link into, as a hub download leaves it.
struct SharedCache {
    explicit SharedCache(const fs::path& root) : root(root) {
        writeFile(root / "blobs/weights", 100);
        writeFile(root / "blobs/config", 250);
        writeFile(root / "tokenizer/vocab", 5);
        writeFile(root / "tokenizer/merges", 6);
    }
    fs::path root;
};

TEST(DirectoryUsageScanner, FolderOfLinksIntoASharedCacheHoldsNothingLocally) {
    TemporaryFolder folder;
    const SharedCache cache(folder.path() / "cache");
    const fs::path model = folder.path() / "model";
    fs::create_directories(model);
    fs::create_symlink(cache.root / "blobs/weights", model / "model.safetensors");
    fs::create_symlink(cache.root / "blobs/config", model / "config.json");

    const Usage usage = measure(model);

    EXPECT_EQ(usage, (Usage{.resolvedBytes = 350,
                            .localBytes = 0,
                            .rootIsSymbolicLink = false,
                            .symlinkCount = 2,
                            .symlinkedDirectoryCount = 0,
                            .symlinkedFileCount = 2}));
    EXPECT_EQ(usage.layoutDescription(), "directory with symlinked files");
}

TEST(DirectoryUsageScanner, FolderThatLinksToItselfIsMeasuredOnce) {
    TemporaryFolder folder;
    const fs::path model = folder.path() / "model";
    writeFile(model / "weights", 10);
    writeFile(model / "nested/extra", 20);
    fs::create_directory_symlink(".", model / "loop");
    fs::create_directory_symlink("..", model / "nested/up");

    const Usage usage = measure(model);

    EXPECT_EQ(usage, (Usage{.resolvedBytes = 30,
                            .localBytes = 30,
                            .rootIsSymbolicLink = false,
                            .symlinkCount = 2,
                            .symlinkedDirectoryCount = 2,
                            .symlinkedFileCount = 0}));
    EXPECT_EQ(usage.layoutDescription(), "directory with symlinked directories");
}

TEST(DirectoryUsageScanner, SymlinkedRootIsResolvedAndCountsAsReachedThroughALink) {
    TemporaryFolder folder;
    const SharedCache cache(folder.path() / "cache");
    writeFile(folder.path() / "plain/weights", 40);
    writeFile(folder.path() / "linking/weights", 40);
    fs::create_symlink(cache.root / "blobs/config", folder.path() / "linking/config.json");
    fs::create_directory_symlink(folder.path() / "plain", folder.path() / "plain-root");
    fs::create_directory_symlink("linking", folder.path() / "linking-root");

    const Usage plain = measure(folder.path() / "plain-root");
    const Usage linking = measure(folder.path() / "linking-root");

    EXPECT_EQ(plain, (Usage{.resolvedBytes = 40, .localBytes = 0, .rootIsSymbolicLink = true}));
    EXPECT_EQ(plain.layoutDescription(), "symlinked root");
    EXPECT_EQ(linking, (Usage{.resolvedBytes = 290,
                              .localBytes = 0,
                              .rootIsSymbolicLink = true,
                              .symlinkCount = 1,
                              .symlinkedDirectoryCount = 0,
                              .symlinkedFileCount = 1}));
    EXPECT_EQ(linking.layoutDescription(), "symlinked root with symlinked entries");
}

TEST(DirectoryUsageScanner, MixedFolderCountsEachFileOnceAndIgnoresDanglingLinks) {
    TemporaryFolder folder;
    const SharedCache cache(folder.path() / "cache");
    const fs::path model = folder.path() / "model";
    writeFile(model / "README.md", 7);
    writeFile(model / ".hidden/notes", 3);
    fs::create_symlink(cache.root / "blobs/weights", model / "weights");
    fs::create_symlink(cache.root / "blobs/weights", model / "weights-again");
    fs::create_directory_symlink(cache.root / "tokenizer", model / "tokenizer");
    fs::create_symlink(folder.path() / "nowhere", model / "dangling");

    const Usage usage = measure(model);

    EXPECT_EQ(usage, (Usage{.resolvedBytes = 7 + 3 + 100 + 5 + 6,
                            .localBytes = 7 + 3,
                            .rootIsSymbolicLink = false,
                            .symlinkCount = 4,
                            .symlinkedDirectoryCount = 1,
                            .symlinkedFileCount = 2}));
    EXPECT_EQ(usage.layoutDescription(), "directory with symlinked entries");
}

TEST(DirectoryUsageScanner, MissingFolderAndDanglingLinksMeasureNothing) {
    TemporaryFolder folder;
    const fs::path onlyDangling = folder.path() / "only-dangling";
    fs::create_directories(onlyDangling);
    fs::create_symlink(folder.path() / "nowhere", onlyDangling / "dangling");

    EXPECT_EQ(measure(folder.path() / "missing"), Usage{});
    EXPECT_EQ(measure(folder.path() / "missing").layoutDescription(), "direct directory");
    EXPECT_EQ(measure(onlyDangling), (Usage{.symlinkCount = 1}));
    EXPECT_EQ(measure(onlyDangling).layoutDescription(), "directory with symlinks");
}

TEST(DirectoryUsage, LayoutDescriptionTakesTheFirstMatchingRow) {
    struct Case {
        Usage usage;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{.rootIsSymbolicLink = true,
          .symlinkCount = 1,
          .symlinkedDirectoryCount = 1,
          .symlinkedFileCount = 1},
         "symlinked root with symlinked entries"},
        {{.rootIsSymbolicLink = true}, "symlinked root"},
        {{.symlinkCount = 2, .symlinkedDirectoryCount = 1, .symlinkedFileCount = 1},
         "directory with symlinked entries"},
        {{.symlinkCount = 1, .symlinkedDirectoryCount = 1}, "directory with symlinked directories"},
        {{.symlinkCount = 1, .symlinkedFileCount = 1}, "directory with symlinked files"},
        {{.symlinkCount = 1}, "directory with symlinks"},
        {{.resolvedBytes = 10, .localBytes = 10}, "direct directory"},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(testCase.usage.layoutDescription(), testCase.text);
    }
}

}  // namespace
}  // namespace zandrel
