#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "catalog/ZandrelConfig.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;
using Key = ZandrelConfig::Key;

class ZandrelConfigTests : public ::testing::Test {
protected:
    void SetUp() override {
        environment_ = {{"HOME", (root_ / "home").string()}, {"XDG_DATA_HOME", (root_ / "data").string()}};
    }

    fs::path file() const { return ZandrelConfig::fileURL(environment_); }
    void writeRaw(const std::string& bytes) const {
        fs::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << bytes;
    }
    std::string readRaw() const {
        std::ifstream stream(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    }
    mode_t fileMode() const {
        struct stat status {};
        EXPECT_EQ(::stat(file().c_str(), &status), 0);
        return status.st_mode & 0777;
    }

    const TemporaryFolder temporary_;
    const fs::path root_ = temporary_.path();
    EnvironmentMap environment_;
};

TEST_F(ZandrelConfigTests, FileIsConfigJsonInTheDataBase) {
    EXPECT_EQ(file(), root_ / "data" / "zandrel" / "config.json");
}

TEST_F(ZandrelConfigTests, NoFileIsTheEmptyConfiguration) {
    EXPECT_EQ(ZandrelConfig::load(environment_), ZandrelConfig{});
    EXPECT_EQ(ZandrelConfig::loadForEditing(environment_), ZandrelConfig{});
    EXPECT_FALSE(ZandrelConfig{}.value(Key::hfToken));
    EXPECT_FALSE(ZandrelConfig{}.value(Key::hfEndpoint));
}

TEST_F(ZandrelConfigTests, SetSaveLoadRoundTripKeepsTheTokenAndShowsItMasked) {
    auto config = ZandrelConfig::loadForEditing(environment_);
    config.set(Key::hfToken, "  hf_abcdefghijklmnop \n");
    config.set(Key::hfEndpoint, "https://hub.example.org/mirror");
    config.save(environment_);

    const auto loaded = ZandrelConfig::load(environment_);
    EXPECT_EQ(loaded, config);
    EXPECT_EQ(loaded.value(Key::hfToken), "hf_abcdefghijklmnop");
    EXPECT_EQ(ZandrelConfig::masked(*loaded.value(Key::hfToken)), "hf_a\u2026mnop");
    EXPECT_EQ(readRaw(),
              "{\n  \"hf_endpoint\" : \"https://hub.example.org/mirror\",\n  \"hf_token\" : "
              "\"hf_abcdefghijklmnop\"\n}");
}

TEST_F(ZandrelConfigTests, SavedFileIsOwnerOnlyWhateverTheUmaskAndPreviousMode) {
    const auto previousMask = ::umask(0);
    ZandrelConfig config;
    config.set(Key::hfEndpoint, "https://hub.example.org");
    config.save(environment_);
    EXPECT_EQ(fileMode(), 0600u);

    ::chmod(file().c_str(), 0644);
    config.set(Key::hfToken, "secret-token");
    config.save(environment_);
    ::umask(previousMask);
    EXPECT_EQ(fileMode(), 0600u);
}

TEST_F(ZandrelConfigTests, OnlyEndpointIsWrittenAsItsSingleKey) {
    ZandrelConfig config;
    config.set(Key::hfEndpoint, "https://hub.example.org");
    config.save(environment_);
    EXPECT_EQ(readRaw(), "{\n  \"hf_endpoint\" : \"https://hub.example.org\"\n}");
    ZandrelConfig{}.save(environment_);
    EXPECT_EQ(readRaw().find('"'), std::string::npos);
    EXPECT_EQ(ZandrelConfig::loadForEditing(environment_), ZandrelConfig{});
}

TEST_F(ZandrelConfigTests, LoadReadsPartialDocumentsAndIgnoresUnknownKeys) {
    writeRaw(R"({"hf_token": "abc", "other": 3, "hf_endpoint": null})");
    EXPECT_EQ(ZandrelConfig::load(environment_), (ZandrelConfig{"abc", std::nullopt}));
    writeRaw("");
    EXPECT_EQ(ZandrelConfig::loadForEditing(environment_), ZandrelConfig{});
}

TEST_F(ZandrelConfigTests, UndecodableFileReadsAsEmptyButIsNeverSavedOverByAnEditor) {
    for (const std::string bytes : {"not json", "[1, 2]", R"({"hf_token": 5})", R"({"hf_token": "a"} x)"}) {
        writeRaw(bytes);
        EXPECT_EQ(ZandrelConfig::load(environment_), ZandrelConfig{}) << bytes;
        try {
            ZandrelConfig::loadForEditing(environment_);
            ADD_FAILURE() << "accepted " << bytes;
        } catch (const ZandrelConfigError& error) {
            EXPECT_EQ(error.errorCase(), ZandrelConfigError::Case::undecodable) << bytes;
        }
        EXPECT_EQ(readRaw(), bytes);
    }
}

TEST_F(ZandrelConfigTests, BlankValuesClearTheSetting) {
    ZandrelConfig config{"token", "https://a.example"};
    config.set(Key::hfToken, "   ");
    config.set(Key::hfEndpoint, std::nullopt);
    EXPECT_EQ(config, ZandrelConfig{});
}

TEST_F(ZandrelConfigTests, PlainHttpEndpointIsRefusedUnlessLoopback) {
    const struct {
        const char* endpoint;
        bool accepted;
    } cases[] = {
        {"https://hub.example.org", true},
        {"http://localhost:8080", true},
        {"HTTP://127.0.0.1/hub", true},
        {"http://[::1]:9000", true},
        {"http://hub.example.org", false},
        {"HTTP://Example.ORG:80/", false},
        {"http://127.0.0.1.evil.org", false},
        {"http://localhost@evil.org", false},
        // Shapes a hand-written check let through: the host really contacted is elsewhere, or
        // parsers disagree on which host it is.
        {"http:/evil.example.com", false},
        {"http://evil.example\\@localhost/", false},
        {"http://127.0.0.1:80@evil.com/", false},
        {"http://localhost.evil.com/", false},
        {"https://user:secret@hub.example.org", false},
        // Numeric spellings of this machine are read as libcurl reads them.
        {"http://127.1/", true},
        {"http://2130706433/", true},
        {"http://[0:0:0:0:0:0:0:1]/", true},
        // Only the two web schemes, and only whole URLs.
        {"ftp://hub.example.org", false},
        {"file:///etc/passwd", false},
        {"hub.example.org", false},
        {"https://", false},
    };
    for (const auto& testCase : cases) {
        ZandrelConfig config;
        if (testCase.accepted) {
            EXPECT_NO_THROW(config.set(Key::hfEndpoint, testCase.endpoint)) << testCase.endpoint;
        } else {
            EXPECT_THROW(config.set(Key::hfEndpoint, testCase.endpoint), ZandrelConfigError)
                << testCase.endpoint;
            EXPECT_FALSE(config.hfEndpoint);
        }
    }
    writeRaw(R"({"hf_token": "t", "hf_endpoint": "http://hub.example.org"})");
    EXPECT_EQ(ZandrelConfig::load(environment_), (ZandrelConfig{"t", std::nullopt}));
}

TEST_F(ZandrelConfigTests, RefusalsNeverRepeatTheRefusedValue) {
    const std::string longToken = "hf_" + std::string(ZandrelConfig::maximumValueBytes, 'Q');
    const std::vector<std::pair<Key, std::string>> refused = {
        {Key::hfToken, longToken},
        {Key::hfEndpoint, "https://user:Sekr3tPass@hub.example.org"},
        {Key::hfEndpoint, "http://Sekr3tHost.example.org"},
    };
    for (const auto& [key, value] : refused) {
        ZandrelConfig config;
        try {
            config.set(key, value);
            ADD_FAILURE() << "accepted " << value.substr(0, 60);
        } catch (const ZandrelConfigError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.find("QQQQ"), std::string::npos) << message.substr(0, 200);
            EXPECT_EQ(message.find("Sekr3t"), std::string::npos) << message;
        }
        EXPECT_EQ(config, ZandrelConfig{});
    }
    ZandrelConfig config;
    EXPECT_NO_THROW(config.set(Key::hfToken, std::string(ZandrelConfig::maximumValueBytes, 't')));
}

TEST_F(ZandrelConfigTests, DecodeErrorsNameTheKeyButNeverAValue) {
    const std::vector<std::string> broken = {
        R"({"hf_token": "hf_SecretValue42)",
        R"({"hf_token": hf_SecretValue42})",
        R"({"hf_token": ["hf_SecretValue42"]})",
        R"({"hf_endpoint": 4242, "hf_token": "hf_SecretValue42"})",
        R"({"hf_token": "hf_SecretValue42", "hf_token": "hf_SecretValue43"})",
        R"({"hf_token": "hf_SecretValue42)" + std::string(ZandrelConfig::maximumValueBytes, 'x') + R"("})",
    };
    for (const auto& bytes : broken) {
        writeRaw(bytes);
        try {
            ZandrelConfig::loadForEditing(environment_);
            ADD_FAILURE() << "accepted " << bytes.substr(0, 60);
        } catch (const ZandrelConfigError& error) {
            const std::string message = error.what();
            EXPECT_EQ(error.errorCase(), ZandrelConfigError::Case::undecodable);
            EXPECT_EQ(message.find("SecretValue"), std::string::npos) << message;
            EXPECT_NE(message.find(file().string()), std::string::npos) << message;
        }
    }
}

TEST_F(ZandrelConfigTests, AFileThatIsNoRegularFileReadsAsEmptyAndIsNeverReplaced) {
    fs::create_directories(file().parent_path());
    const std::vector<std::pair<std::string, std::function<void()>>> shapes = {
        {"folder", [&] { fs::create_directory(file()); }},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }},
        {"link to a device", [&] { fs::create_symlink("/dev/zero", file()); }},
        {"oversized", [&] { writeRaw(std::string(ZandrelConfig::maximumFileBytes + 1, ' ')); }},
    };
    for (const auto& [name, make] : shapes) {
        fs::remove_all(file());
        make();
        EXPECT_EQ(ZandrelConfig::load(environment_), ZandrelConfig{}) << name;
        try {
            ZandrelConfig::update(environment_, [](ZandrelConfig& config) { config.set(Key::hfToken, "x"); });
            ADD_FAILURE() << "replaced the " << name;
        } catch (const ZandrelConfigError& error) {
            EXPECT_EQ(error.errorCase(), ZandrelConfigError::Case::unreadable) << name;
            EXPECT_NE(std::string(error.what()).find(file().string()), std::string::npos) << error.what();
        }
        EXPECT_TRUE(fs::exists(fs::symlink_status(file()))) << name;
    }
}

TEST_F(ZandrelConfigTests, UpdateSweepsOnlyItsOwnStaleTemporaries) {
    fs::create_directories(file().parent_path());
    const fs::path folder = file().parent_path();
    const std::vector<std::string> leftovers = {".config.json.zandrel-abcDEF123456",
                                                ".config.json.zandrel-000000000000"};
    const std::vector<std::string> others = {
        ".model_locations.json.zandrel-abcDEF123456",  // another file's writer may be filling it
        ".config.json.zandrel-short",                  // not our naming
        "config.json.zandrel-abcDEF123456",
    };
    for (const auto& name : leftovers) {
        std::ofstream(folder / name) << R"({"hf_token": "hf_left_behind"})";
    }
    for (const auto& name : others) {
        std::ofstream(folder / name) << "keep";
    }
    fs::create_directory(folder / ".config.json.zandrel-ZZZZZZZZZZZZ");  // a folder is not ours either

    ZandrelConfig::update(environment_, [](ZandrelConfig& config) { config.set(Key::hfToken, "hf_new"); });

    for (const auto& name : leftovers) {
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    }
    for (const auto& name : others) {
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    }
    EXPECT_TRUE(fs::is_directory(folder / ".config.json.zandrel-ZZZZZZZZZZZZ"));
    EXPECT_EQ(ZandrelConfig::load(environment_).hfToken, "hf_new");
}

TEST_F(ZandrelConfigTests, AChangeThatThrowsLeavesTheFileAsItWas) {
    writeRaw(R"({"hf_token": "hf_keep"})");
    EXPECT_THROW(
        ZandrelConfig::update(
            environment_, [](ZandrelConfig& config) { config.set(Key::hfEndpoint, "http://elsewhere.org"); }),
        ZandrelConfigError);
    EXPECT_EQ(readRaw(), R"({"hf_token": "hf_keep"})");
}

TEST_F(ZandrelConfigTests, MaskedShowsBulletsForShortValuesAndEndsForLongOnes) {
    const std::string bullet = "\u2022";
    const auto bullets = [&](int count) {
        std::string text;
        for (int index = 0; index < count; ++index) {
            text += bullet;
        }
        return text;
    };
    EXPECT_EQ(ZandrelConfig::masked(""), bullets(4));
    EXPECT_EQ(ZandrelConfig::masked("abc"), bullets(4));
    EXPECT_EQ(ZandrelConfig::masked("abcdef"), bullets(6));
    EXPECT_EQ(ZandrelConfig::masked("abcdefgh"), bullets(8));
    EXPECT_EQ(ZandrelConfig::masked(" abcdefghi\n"), "abcd\u2026fghi");
    // Characters, not bytes: nine accented letters are long enough to show their ends.
    EXPECT_EQ(ZandrelConfig::masked("\u00e9\u00e9\u00e9\u00e9x\u00e9\u00e9\u00e9\u00e9"),
              "\u00e9\u00e9\u00e9\u00e9\u2026\u00e9\u00e9\u00e9\u00e9");
}

TEST_F(ZandrelConfigTests, KeysConvertFromTheirExactNames) {
    EXPECT_EQ(configKey("hf-token"), Key::hfToken);
    EXPECT_EQ(configKey("hf-endpoint"), Key::hfEndpoint);
    EXPECT_FALSE(configKey("HF-TOKEN"));
    EXPECT_FALSE(configKey("hf_token"));
    EXPECT_TRUE(isSecret(Key::hfToken));
    EXPECT_FALSE(isSecret(Key::hfEndpoint));
    EXPECT_EQ(rawValue(ZandrelConfig::allKeys[0]), "hf-token");
}

}  // namespace
}  // namespace zandrel
