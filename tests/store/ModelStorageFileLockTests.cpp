#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "store/ModelStorageFileLock.hpp"
#include "store/StoreTestSupport.hpp"
#include "support/FileInspection.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

using namespace std::chrono_literals;

class ModelStorageFileLockTest : public TemporaryFolderTest {
protected:
    std::filesystem::path hub_ = folder_ / "hub" / "cache";
    std::filesystem::path lockFile_ = hub_ / ".zandrel-storage.lock";

    // Whether the util-linux `flock` command could take the lock right now.
    int flockWithoutWaiting() {
        return storetest::runProgram("/usr/bin/flock", {"-n", lockFile_.string(), "true"}).terminationStatus;
    }
};

TEST_F(ModelStorageFileLockTest, OtherProgramsSeeTheLockUntilItIsReleased) {
    auto lock = ModelStorageFileLock::acquire(hub_);
    EXPECT_TRUE(lock.isHeld());
    EXPECT_EQ(fileMode(lockFile_), 0600);
    EXPECT_NE(flockWithoutWaiting(), 0);

    lock.unlock();
    lock.unlock();
    EXPECT_FALSE(lock.isHeld());
    EXPECT_EQ(flockWithoutWaiting(), 0);
    EXPECT_TRUE(std::filesystem::exists(lockFile_));
    EXPECT_EQ(std::filesystem::file_size(lockFile_), 0u);
}

TEST_F(ModelStorageFileLockTest, ASecondHolderWaitsForTheFirst) {
    std::optional<ModelStorageFileLock> first = ModelStorageFileLock::acquire(hub_);
    std::atomic<bool> secondHolds = false;
    auto second = std::async(std::launch::async, [&] {
        auto lock = ModelStorageFileLock::acquire(hub_);
        secondHolds = true;
    });
    EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
    EXPECT_FALSE(secondHolds);
    first.reset();
    ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
    second.get();
    EXPECT_TRUE(secondHolds);
}

TEST_F(ModelStorageFileLockTest, AFolderThatCannotBeMadeIsReported) {
    std::filesystem::create_directories(folder_ / "hub");
    std::ofstream(folder_ / "hub" / "cache") << "a file";
    try {
        auto lock = ModelStorageFileLock::acquire(hub_);
        ADD_FAILURE() << "locked inside a file";
    } catch (const ModelStorageFileLockError& error) {
        EXPECT_EQ(error.errorCase(), ModelStorageFileLockErrorCase::createFolder);
        EXPECT_EQ(error.path(), hub_);
    }
}

}  // namespace
}  // namespace zandrel
