#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/UserDefaults.hpp"
#include "support/ConcurrentTestProcesses.hpp"
#include "support/FifoTestSupport.hpp"
#include "support/FileInspection.hpp"
#include "support/ScopedEnvironmentVariable.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using UserDefaultsTest = TemporaryFolderTest;

TEST_F(UserDefaultsTest, ReadingAMissingStoreFindsNothingAndCreatesNothing) {
    const UserDefaults defaults(folder_ / "config" / "zandrel" / "defaults.json");
    EXPECT_EQ(defaults.string("model"), std::nullopt);
    EXPECT_EQ(defaults.value("model"), std::nullopt);
    EXPECT_FALSE(fs::exists(folder_ / "config"));
}

TEST_F(UserDefaultsTest, RoundTripAcrossInstances) {
    const fs::path file = folder_ / "config" / "zandrel" / "defaults.json";
    UserDefaults writer(file);
    writer.set("model", "tiny-model");
    writer.set("limits", json{{"tokens", 512}, {"strict", true}});
    writer.set("model", "other-model");

    const UserDefaults reader(file);
    EXPECT_EQ(reader.string("model"), "other-model");
    EXPECT_EQ(reader.value("limits"), (json{{"tokens", 512}, {"strict", true}}));
    EXPECT_EQ(reader.string("limits"), std::nullopt) << "a non-string value is not a string";
    EXPECT_EQ(json::parse(fileContents(file)),
              (json{{"model", "other-model"}, {"limits", {{"tokens", 512}, {"strict", true}}}}));
    EXPECT_TRUE(fs::exists(folder_ / "config" / "zandrel" / "defaults.json.lock"));
    EXPECT_EQ(fs::status(folder_ / "config").permissions(), fs::perms::owner_all);

    writer.remove("model");
    writer.remove("never-set");
    EXPECT_EQ(reader.value("model"), std::nullopt);
    EXPECT_EQ(json::parse(fileContents(file)), (json{{"limits", {{"tokens", 512}, {"strict", true}}}}));
}

TEST_F(UserDefaultsTest, RemovingFromAMissingStoreCreatesNothing) {
    UserDefaults defaults(folder_ / "config" / "defaults.json");
    defaults.remove("model");
    EXPECT_FALSE(fs::exists(folder_ / "config"));
}

TEST_F(UserDefaultsTest, UndecodableFileReadsEmptyAndIsNeverOverwritten) {
    const fs::path file = folder_ / "defaults.json";
    for (const std::string damaged : {"{\"model\": \"tiny", "[\"model\"]", "\"model\"", ""}) {
        SCOPED_TRACE(damaged);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
        UserDefaults defaults(file);
        EXPECT_EQ(defaults.value("model"), std::nullopt);
        for (const bool removing : {false, true}) {
            try {
                if (removing) {
                    defaults.remove("model");
                } else {
                    defaults.set("model", "tiny-model");
                }
                ADD_FAILURE() << (removing ? "remove" : "set") << " overwrote a damaged file";
            } catch (const UserDefaultsError& error) {
                EXPECT_EQ(error.errorCase(), UserDefaultsError::Case::undecodable);
                EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
            }
            EXPECT_EQ(fileContents(file), damaged);
        }
    }
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNoKey) {
    const fs::path file = folder_ / "defaults.json";
    constexpr int writers = 8;
    constexpr int keysEach = 10;
    std::vector<std::thread> threads;
    for (int writer = 0; writer < writers; ++writer) {
        threads.emplace_back([&file, writer] {
            // A separate instance per thread, as separate processes would have.
            UserDefaults defaults(file);
            for (int key = 0; key < keysEach; ++key) {
                defaults.set("key-" + std::to_string(writer) + "-" + std::to_string(key), key);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const json stored = json::parse(fileContents(file));
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(writers * keysEach));
}

constexpr const char* kWriterFileVariable = "ZANDREL_TEST_DEFAULTS_FILE";
constexpr const char* kWriterKeyVariable = "ZANDREL_TEST_DEFAULTS_KEY";
constexpr int kWriterProcesses = 8;
constexpr int kKeysPerWriter = 5;

// Run only as a child of the test below: sets keys of its own, one at a time.
TEST(UserDefaultsWriterChild, DISABLED_SetsItsOwnKeys) {
    const auto setting = processtest::childSetting(kWriterFileVariable, kWriterKeyVariable);
    ASSERT_TRUE(setting);
    const std::string& file = setting->file;
    const std::string& key = setting->index;
    UserDefaults defaults{fs::path(file)};
    for (int index = 0; index < kKeysPerWriter; ++index) {
        defaults.set("key-" + key + "-" + std::to_string(index), index);
    }
}

TEST_F(UserDefaultsTest, WritersInProcessesRunningAtOnceLoseNoKey) {
    const fs::path file = folder_ / "defaults.json";
    processtest::runTestProcessesAtOnce(kWriterProcesses, "UserDefaultsWriterChild.*",
                                        {{kWriterFileVariable, file.string()}}, kWriterKeyVariable);
    const UserDefaults defaults(file);
    for (int writer = 0; writer < kWriterProcesses; ++writer) {
        for (int index = 0; index < kKeysPerWriter; ++index) {
            const std::string key = "key-" + std::to_string(writer) + "-" + std::to_string(index);
            EXPECT_EQ(defaults.value(key), json(index)) << key;
        }
    }
    EXPECT_EQ(json::parse(fileContents(file)).size(),
              static_cast<std::size_t>(kWriterProcesses * kKeysPerWriter));
}

TEST_F(UserDefaultsTest, AStoreTooLargeOrNotARegularFileReadsEmptyAndIsNeverOverwritten) {
    const fs::path file = folder_ / "defaults.json";
    const std::string oversized = "{\"model\": \"tiny\"}" + std::string(16 << 20, ' ');
    std::ofstream(file, std::ios::binary) << oversized;
    UserDefaults defaults(file);
    EXPECT_EQ(defaults.value("model"), std::nullopt);
    try {
        defaults.set("model", "other");
        ADD_FAILURE() << "set overwrote an oversized file";
    } catch (const UserDefaultsError& error) {
        EXPECT_EQ(error.errorCase(), UserDefaultsError::Case::unreadable);
        EXPECT_EQ(std::string(error.what()),
                  "cannot read user defaults: " + file.string() + " is larger than the 16777216-byte limit.");
    }
    EXPECT_EQ(fileContents(file).size(), oversized.size());

    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    fifotest::callWithoutWaitingOnFifo(file, [&] { EXPECT_EQ(defaults.value("model"), std::nullopt); });
    EXPECT_THROW(fifotest::callWithoutWaitingOnFifo(file, [&] { defaults.set("model", "other"); }),
                 UserDefaultsError);
    EXPECT_TRUE(fs::is_fifo(file));
}

TEST_F(UserDefaultsTest, StandardStoreLivesInTheConfigFolder) {
    fs::path file;
    {
        const ScopedEnvironmentVariable configHome("XDG_CONFIG_HOME", folder_.string());
        file = UserDefaults::standard().file();
    }
    EXPECT_EQ(file, folder_ / "zandrel" / "defaults.json");
    EXPECT_FALSE(fs::exists(folder_ / "zandrel"));
}

}  // namespace
}  // namespace zandrel
