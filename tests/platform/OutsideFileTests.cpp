#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/FifoTestSupport.hpp"
#include "platform/OutsideFile.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;
using Case = OutsideFileErrorCase;

OutsideFileRules capped(std::uint64_t maximumBytes, std::optional<fs::path> confinedTo = std::nullopt) {
    return {maximumBytes, std::move(confinedTo)};
}

// The case the call failed with, or nothing when it succeeded.
std::optional<Case> failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const OutsideFileError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const OutsideFileError& error) {
        return error.what();
    }
    return "(no error)";
}

class OutsideFileTest : public TemporaryFolderTest {
protected:
    fs::path write(const fs::path& relative, const std::string& bytes) {
        const fs::path path = folder_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }

    void append(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
    }
};

TEST_F(OutsideFileTest, ReadsRegularFilesUpToTheCapAndRefusesOneByteMore) {
    // Past the 64 KiB the reader takes at a time, so that the limit is checked across reads too.
    const std::string large(200'000, 'x');
    struct Row {
        std::string bytes;
        std::uint64_t cap;
        bool admitted;
    };
    const std::vector<Row> rows = {
        {"a small document", 1000, true}, {"", 0, true},   {"", 10, true},         {"0123456789", 10, true},
        {"0123456789", 9, false},         {"x", 0, false}, {large, 200'000, true}, {large, 199'999, false},
        {large, 65'536, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.bytes.size()) + " bytes, cap " + std::to_string(row.cap));
        const fs::path path = write("document", row.bytes);
        if (row.admitted) {
            EXPECT_EQ(readOutsideFile(path, capped(row.cap)), row.bytes);
        } else {
            EXPECT_EQ(failureOf([&] { (void)readOutsideFile(path, capped(row.cap)); }), Case::tooLarge);
            EXPECT_EQ(failureOf([&] { (void)openOutsideFile(path, capped(row.cap)); }), Case::tooLarge)
                << "the size from fstat alone refuses it";
        }
    }
}

TEST_F(OutsideFileTest, TheOpenedDescriptorBlocksClosesOnExecAndKnowsWhereItPoints) {
    const fs::path target = write("models/weights.bin", "12345");
    const fs::path link = folder_ / "link";
    fs::create_symlink("models/weights.bin", link);

    const OpenedOutsideFile file = openOutsideFile(link, capped(5));
    EXPECT_EQ(file.size, 5u);
    EXPECT_EQ(file.resolvedPath, fs::canonical(target));
    const int flags = ::fcntl(file.descriptor.get(), F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
    EXPECT_NE(::fcntl(file.descriptor.get(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(OutsideFileTest, AFifoWithoutAWriterIsRefusedWithoutWaiting) {
    const fs::path fifo = folder_ / "weights.safetensors";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::optional<Case> failure;
    fifotest::callWithoutWaitingOnFifo(
        fifo, [&] { failure = failureOf([&] { (void)readOutsideFile(fifo, capped(1 << 20)); }); });
    EXPECT_EQ(failure, Case::notRegularFile);
}

TEST_F(OutsideFileTest, DevicesFoldersAndLinksToThemAreNotRegularFiles) {
    fs::create_symlink("/dev/zero", folder_ / "zero-link");
    fs::create_directory(folder_ / "folder");
    fs::create_directory_symlink(folder_ / "folder", folder_ / "folder-link");
    for (const fs::path& path : std::vector<fs::path>{"/dev/zero", "/dev/null", folder_ / "zero-link",
                                                      folder_ / "folder", folder_ / "folder-link"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(failureOf([&] { (void)readOutsideFile(path, capped(1 << 20)); }), Case::notRegularFile);
    }
    EXPECT_EQ(messageOf([&] { (void)readOutsideFile("/dev/zero", capped(1)); }),
              "/dev/zero is not a regular file.");
}

TEST_F(OutsideFileTest, ReadingIfPresentGivesNothingOnlyForWhatIsMissing) {
    const fs::path plain = write("plain", "text");
    fs::create_symlink(folder_ / "gone", folder_ / "dangling");
    fs::create_directory(folder_ / "folder");
    EXPECT_EQ(readOutsideFileIfPresent(plain, capped(100)), "text");
    EXPECT_EQ(readOutsideFileIfPresent(folder_ / "absent", capped(100)), std::nullopt);
    EXPECT_EQ(readOutsideFileIfPresent(folder_ / "dangling", capped(100)), std::nullopt);
    EXPECT_EQ(failureOf([&] { (void)readOutsideFileIfPresent(folder_ / "folder", capped(100)); }),
              Case::notRegularFile);
    EXPECT_EQ(failureOf([&] { (void)readOutsideFileIfPresent(plain, capped(3)); }), Case::tooLarge);
}

TEST_F(OutsideFileTest, MissingFilesAndDanglingLinksAreMissingAndLoopsUnreadable) {
    const fs::path plain = write("plain", "text");
    fs::create_symlink(folder_ / "gone", folder_ / "dangling");
    fs::create_symlink(folder_ / "loop-b", folder_ / "loop-a");
    fs::create_symlink(folder_ / "loop-a", folder_ / "loop-b");
    struct Row {
        fs::path path;
        Case expected;
    };
    const std::vector<Row> rows = {
        {folder_ / "absent", Case::missing},
        {folder_ / "dangling", Case::missing},
        {plain / "below-a-file", Case::missing},
        {folder_ / "loop-a", Case::unreadable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(failureOf([&] { (void)readOutsideFile(row.path, capped(100)); }), row.expected);
    }
    const fs::path absent = folder_ / "absent";
    EXPECT_EQ(messageOf([&] { (void)readOutsideFile(absent, capped(100)); }),
              absent.string() + " does not exist.");
    const fs::path loop = folder_ / "loop-a";
    EXPECT_EQ(messageOf([&] { (void)readOutsideFile(loop, capped(100)); }),
              "Could not read " + loop.string() + ": Too many levels of symbolic links.");
}

TEST_F(OutsideFileTest, ConfinementFollowsLinksAndComparesWholeComponents) {
    const fs::path root = folder_ / "model";
    const fs::path inside = write("model/sub/config.json", "{}");
    write("outside.json", "{}");
    write("model-extra/config.json", "{}");
    fs::create_symlink("sub/config.json", root / "relative-link");
    fs::create_symlink(inside, root / "absolute-link");
    fs::create_symlink("../outside.json", root / "leaving-link");
    fs::create_symlink(folder_ / "model-extra" / "config.json", root / "prefix-link");
    fs::create_directory_symlink(root, folder_ / "model-alias");

    struct Row {
        fs::path path;
        fs::path folder;
        bool admitted;
    };
    const std::vector<Row> rows = {
        {inside, root, true},
        {root / "relative-link", root, true},
        {root / "absolute-link", root, true},
        {root / "sub" / ".." / "sub" / "config.json", root, true},
        {folder_ / "model-alias" / "sub" / "config.json", root, true},
        {inside, folder_ / "model-alias", true},
        {root / "leaving-link", root, false},
        {root / ".." / "outside.json", root, false},
        {root / "sub" / ".." / ".." / "outside.json", root, false},
        {root / "prefix-link", root, false},
        {folder_ / "model-extra" / "config.json", root, false},
        {inside, root / "sub" / "config.json" / "not-a-folder", false},
        {inside, folder_ / "no-such-folder", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.string() + " in " + row.folder.string());
        if (row.admitted) {
            const OpenedOutsideFile file = openOutsideFile(row.path, capped(100, row.folder));
            EXPECT_EQ(file.resolvedPath, fs::canonical(inside));
            EXPECT_EQ(readOutsideFile(row.path, capped(100, row.folder)), "{}");
        } else {
            EXPECT_EQ(failureOf([&] { (void)readOutsideFile(row.path, capped(100, row.folder)); }),
                      Case::outsideFolder);
        }
    }
    const fs::path leaving = root / "leaving-link";
    EXPECT_EQ(messageOf([&] { (void)readOutsideFile(leaving, capped(100, root)); }),
              leaving.string() + " leads outside " + root.string() + ".");
}

TEST_F(OutsideFileTest, AFileThatGrowsAfterOpeningIsCutOffAtTheCap) {
    const fs::path path = write("growing.json", "0123456789");
    {
        OpenedOutsideFile file = openOutsideFile(path, capped(16));
        append(path, "abcdef");
        EXPECT_EQ(readOpenedOutsideFile(file, path, 16), "0123456789abcdef");
    }
    write("growing.json", "0123456789");
    OpenedOutsideFile file = openOutsideFile(path, capped(16));
    append(path, std::string(1'000'000, 's'));
    EXPECT_EQ(failureOf([&] { (void)readOpenedOutsideFile(file, path, 16); }), Case::tooLarge);
}

TEST_F(OutsideFileTest, MessagesNameThePathAndLimitButNeverTheContent) {
    const fs::path path = write("secret.json", "{\"token\": \"hunter2-hunter2\"}");
    const std::string message = messageOf([&] { (void)readOutsideFile(path, capped(10)); });
    EXPECT_EQ(message, path.string() + " is larger than the 10-byte limit.");
    EXPECT_EQ(message.find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace zandrel
