#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/UserDefaults.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zandrel-defaults-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    static std::string contents(const fs::path& path) {
        std::ifstream stream(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    }

    fs::path folder_;
};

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
    EXPECT_EQ(json::parse(contents(file)),
              (json{{"model", "other-model"}, {"limits", {{"tokens", 512}, {"strict", true}}}}));
    EXPECT_TRUE(fs::exists(folder_ / "config" / "zandrel" / "defaults.json.lock"));
    EXPECT_EQ(fs::status(folder_ / "config").permissions(), fs::perms::owner_all);

    writer.remove("model");
    writer.remove("never-set");
    EXPECT_EQ(reader.value("model"), std::nullopt);
    EXPECT_EQ(json::parse(contents(file)), (json{{"limits", {{"tokens", 512}, {"strict", true}}}}));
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
            EXPECT_EQ(contents(file), damaged);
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
    const json stored = json::parse(contents(file));
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(writers * keysEach));
}

TEST_F(UserDefaultsTest, StandardStoreLivesInTheConfigFolder) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    const fs::path file = UserDefaults::standard().file();
    if (previous) {
        ::setenv("XDG_CONFIG_HOME", previous->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(file, folder_ / "zandrel" / "defaults.json");
    EXPECT_FALSE(fs::exists(folder_ / "zandrel"));
}

}  // namespace
}  // namespace zandrel
