#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/AtomicFile.hpp"
#include "support/FileInspection.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public TemporaryFolderTest {
protected:
    void SetUp() override { savedUmask_ = ::umask(022); }
    void TearDown() override { ::umask(savedUmask_); }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    mode_t savedUmask_ = 0;
};

TEST_F(AtomicFileTest, CreatesAndReplacesWithoutLeavingTemporaryFiles) {
    const fs::path target = folder_ / "record.json";
    writeFileAtomically(target, "first");
    EXPECT_EQ(fileContents(target), "first");

    // Several chunks' worth, so a partial write would show.
    std::string large(5 * 1024 * 1024 + 3, '\0');
    for (std::size_t index = 0; index < large.size(); ++index) {
        large[index] = static_cast<char>(index * 131 % 251);
    }
    writeFileAtomically(target, large);
    EXPECT_EQ(fileContents(target), large);

    writeFileAtomically(target, "");
    EXPECT_EQ(fileContents(target), "");
    EXPECT_EQ(entries(), std::vector<std::string>{"record.json"});
}

TEST_F(AtomicFileTest, ModeFollowsRequestExistingFileOrUmask) {
    struct Case {
        const char* name;
        mode_t umask;
        std::optional<mode_t> existing;
        std::optional<mode_t> requested;
        mode_t expected;
    };
    const Case cases[] = {
        {"new file, umask 022", 022, std::nullopt, std::nullopt, 0644},
        {"new file, umask 027", 027, std::nullopt, std::nullopt, 0640},
        {"existing mode kept", 022, 0604, std::nullopt, 0604},
        {"secret despite open umask", 0, std::nullopt, 0600, 0600},
        {"secret replaces a readable file", 0, 0644, 0600, 0600},
        {"requested mode not cut by umask", 077, std::nullopt, 0644, 0644},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const fs::path target = folder_ / "file";
        fs::remove(target);
        if (testCase.existing) {
            writeFileAtomically(target, "old", *testCase.existing);
        }
        ::umask(testCase.umask);
        writeFileAtomically(target, "new", testCase.requested);
        ::umask(022);
        EXPECT_EQ(fileMode(target), testCase.expected);
        EXPECT_EQ(fileContents(target), "new");
    }
}

TEST_F(AtomicFileTest, FailureNamesPathLeavesTargetAndRemovesTemporary) {
    struct Case {
        const char* name;
        fs::path target;
        AtomicFileError::Case expectedCase;
        std::string expectedReason;
    };
    // A non-empty folder cannot be replaced by a file, so the rename (the last step) fails
    // even as root, after the temporary file was fully written.
    const fs::path occupied = folder_ / "occupied";
    fs::create_directory(occupied);
    std::ofstream(occupied / "keep") << "kept";

    const Case cases[] = {
        {"missing folder", folder_ / "missing" / "file", AtomicFileError::Case::createTemporary,
         std::generic_category().message(ENOENT)},
        {"target is a folder", occupied, AtomicFileError::Case::rename,
         std::generic_category().message(EISDIR)},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        try {
            writeFileAtomically(testCase.target, "bytes");
            ADD_FAILURE() << "no error";
        } catch (const AtomicFileError& error) {
            EXPECT_EQ(error.errorCase(), testCase.expectedCase);
            EXPECT_EQ(error.path(), testCase.target);
            const std::string text = error.what();
            EXPECT_NE(text.find(testCase.target.string()), std::string::npos) << text;
            EXPECT_NE(text.find(testCase.expectedReason), std::string::npos) << text;
        }
    }
    EXPECT_EQ(fileContents(occupied / "keep"), "kept");
    EXPECT_EQ(entries(), std::vector<std::string>{"occupied"});
}

TEST_F(AtomicFileTest, WriteFailingMidwayKeepsOldContent) {
    const fs::path target = folder_ / "record.json";
    writeFileAtomically(target, "old content");

    // A file size limit makes the kernel cut the write short and then refuse it, which
    // works even where permissions do not stop root.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::optional<AtomicFileError> caught;
    try {
        writeFileAtomically(target, std::string(4096, 'x'));
    } catch (const AtomicFileError& error) {
        caught = error;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->errorCase(), AtomicFileError::Case::write);
    EXPECT_EQ(caught->error(), std::errc::file_too_large);
    EXPECT_NE(std::string(caught->what()).find(target.string()), std::string::npos);
    EXPECT_EQ(fileContents(target), "old content");
    EXPECT_EQ(entries(), std::vector<std::string>{"record.json"});
}

}  // namespace
}  // namespace zandrel
