#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/FileLock.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;
using Kind = FileLock::Kind;

using FileLockTest = TemporaryFolderTest;

TEST_F(FileLockTest, ConflictsBetweenTwoOpensInOneProcess) {
    struct Case {
        const char* name;
        Kind held;
        Kind wanted;
        bool granted;
    };
    const Case cases[] = {
        {"exclusive blocks exclusive", Kind::exclusive, Kind::exclusive, false},
        {"exclusive blocks shared", Kind::exclusive, Kind::shared, false},
        {"shared blocks exclusive", Kind::shared, Kind::exclusive, false},
        {"shared admits shared", Kind::shared, Kind::shared, true},
    };
    const fs::path path = folder_ / "store.lock";
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        FileLock held = FileLock::acquire(path, testCase.held);
        EXPECT_EQ(FileLock::tryAcquire(path, testCase.wanted).has_value(), testCase.granted);
        held.release();
        EXPECT_TRUE(FileLock::tryAcquire(path, testCase.wanted).has_value());
    }
}

TEST_F(FileLockTest, CreatesMissingFolderAndFile) {
    const fs::path path = folder_ / "a" / "b" / "store.lock";
    const FileLock lock = FileLock::acquire(path);
    EXPECT_TRUE(fs::is_regular_file(path));
}

TEST_F(FileLockTest, MoveTransfersTheLockAndDestructionReleasesIt) {
    const fs::path path = folder_ / "store.lock";
    {
        std::optional<FileLock> first = FileLock::tryAcquire(path);
        ASSERT_TRUE(first.has_value());
        FileLock moved = std::move(*first);
        first.reset();
        EXPECT_FALSE(FileLock::tryAcquire(path).has_value()) << "moved-from guard released the lock";

        FileLock other = FileLock::acquire(folder_ / "other.lock");
        other = std::move(moved);
        EXPECT_TRUE(FileLock::tryAcquire(folder_ / "other.lock").has_value())
            << "assignment kept the overwritten lock";
        EXPECT_FALSE(FileLock::tryAcquire(path).has_value());
    }
    EXPECT_TRUE(FileLock::tryAcquire(path).has_value());
}

TEST_F(FileLockTest, BlockingAcquireWaitsForRelease) {
    const fs::path path = folder_ / "store.lock";
    FileLock held = FileLock::acquire(path);
    std::atomic<bool> acquired = false;
    std::thread waiter([&] {
        const FileLock lock = FileLock::acquire(path);
        acquired = true;
    });
    // Only a lower bound on waiting: a slow machine can make this pass wrongly, never fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(acquired);
    held.release();
    waiter.join();
    EXPECT_TRUE(acquired);
}

TEST_F(FileLockTest, InteroperatesWithTheFlockCommand) {
    if (!fs::exists("/usr/bin/flock")) {
        GTEST_SKIP() << "/usr/bin/flock is not installed";
    }
    const fs::path path = folder_ / "store.lock";
    const std::string command = "/usr/bin/flock -n '" + path.string() + "' true";
    auto runFlock = [&] {
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status));
        return WEXITSTATUS(status);
    };

    FileLock held = FileLock::acquire(path);
    EXPECT_NE(runFlock(), 0);
    held.release();
    EXPECT_EQ(runFlock(), 0);

    const FileLock shared = FileLock::acquire(path, Kind::shared);
    EXPECT_EQ(std::system(("/usr/bin/flock -n -s '" + path.string() + "' true").c_str()), 0);
    EXPECT_NE(runFlock(), 0);
}

TEST_F(FileLockTest, ErrorNamesThePath) {
    const fs::path blocker = folder_ / "plain-file";
    std::ofstream(blocker) << "not a folder";
    const fs::path path = blocker / "store.lock";
    for (const bool blocking : {true, false}) {
        SCOPED_TRACE(blocking ? "acquire" : "tryAcquire");
        try {
            if (blocking) {
                (void)FileLock::acquire(path);
            } else {
                (void)FileLock::tryAcquire(path);
            }
            ADD_FAILURE() << "no error";
        } catch (const FileLockError& error) {
            EXPECT_EQ(error.errorCase(), FileLockError::Case::createFolder);
            EXPECT_EQ(error.path(), path);
            EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace zandrel
