#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/UserDefaults.hpp"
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
