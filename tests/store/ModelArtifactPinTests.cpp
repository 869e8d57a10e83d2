#include <gtest/gtest.h>

#include <fstream>

#include "platform/Digest.hpp"
#include "platform/JsonRead.hpp"
#include "platform/Unicode.hpp"
#include "store/ModelArtifactPin.hpp"
#include "store/StoreTestSupport.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

using Case = ModelArtifactVerificationErrorCase;

constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class ModelArtifactPinTest : public TemporaryFolderTest {
protected:
    void write(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories((folder_ / name).parent_path());
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
    }

    // A pin made the way a release is pinned: from `sha256sum` output, in upper case to show
    // that the spelling of the digest does not matter.
    ModelArtifactPin pinFromSha256sum(const std::string& name) {
        const auto result = storetest::runProgram("/usr/bin/sha256sum", {(folder_ / name).string()});
        EXPECT_EQ(result.terminationStatus, 0) << result.standardError.text;
        const auto digest = result.standardOutput.text.substr(0, 64);
        return {name, static_cast<std::int64_t>(std::filesystem::file_size(folder_ / name)),
                uppercased(digest)};
    }

    std::optional<Case> failure(const ModelArtifactPin& pin, std::string* message = nullptr) {
        try {
            pin.verify(folder_);
            return std::nullopt;
        } catch (const ModelArtifactVerificationError& error) {
            if (message != nullptr) {
                *message = error.what();
            }
            return error.errorCase();
        }
    }
};

TEST_F(ModelArtifactPinTest, PinsFromSha256sumVerifyAndAFlippedByteDoesNot) {
    std::string weights(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t index = 0; index < weights.size(); ++index) {
        weights[index] = static_cast<char>(index * 31 % 251);
    }
    write("shards/model-00001.safetensors", weights);
    const auto pin = pinFromSha256sum("shards/model-00001.safetensors");
    EXPECT_EQ(pin.sha256, lowercased(pin.sha256));
    EXPECT_EQ(pin.verify(folder_), folder_ / "shards/model-00001.safetensors");

    weights[weights.size() / 2] ^= 0x01;
    write("shards/model-00001.safetensors", weights);
    std::string message;
    EXPECT_EQ(failure(pin, &message), Case::checksumMismatch);
    EXPECT_EQ(message, "Pinned model artifact checksum mismatch at " + (folder_ / pin.filename).string() +
                           ": expected " + pin.sha256 + ", found " +
                           ModelArtifactPin::fileSHA256(folder_ / pin.filename) + ".");
}

TEST_F(ModelArtifactPinTest, ExistenceAndSizeAreCheckedFirst) {
    write("empty.bin", "");
    EXPECT_EQ(failure({"empty.bin", 0, kEmptyDigest}), std::nullopt);

    std::string message;
    EXPECT_EQ(failure({"empty.bin", 1, kEmptyDigest}, &message), Case::sizeMismatch);
    EXPECT_EQ(message, "Pinned model artifact has the wrong size at " + (folder_ / "empty.bin").string() +
                           ": expected 1 bytes, found 0.");
    write("long.bin", "ab");
    EXPECT_EQ(failure({"long.bin", 1, sha256Hex("a")}), Case::sizeMismatch);

    EXPECT_EQ(failure({"absent.bin", 0, kEmptyDigest}, &message), Case::missing);
    EXPECT_EQ(message, "Pinned model artifact is missing: " + (folder_ / "absent.bin").string());
    std::filesystem::create_symlink(folder_ / "absent.bin", folder_ / "dangling.bin");
    EXPECT_EQ(failure({"dangling.bin", 0, kEmptyDigest}), Case::missing);
}

TEST_F(ModelArtifactPinTest, ALinkToACorrectFileVerifiesUnderItsOwnName) {
    write("real/config.json", "{}");
    std::filesystem::create_symlink(folder_ / "real/config.json", folder_ / "config.json");
    const ModelArtifactPin pin("config.json", 2, sha256Hex("{}"));
    EXPECT_EQ(pin.verify(folder_), folder_ / "config.json");
    EXPECT_EQ(ModelArtifactPin::fileByteCount(folder_ / "config.json"), 2);
    const ModelArtifactPin wrong("config.json", 2, sha256Hex("[]"));
    std::string message;
    EXPECT_EQ(failure(wrong, &message), Case::checksumMismatch);
    EXPECT_NE(message.find(" at " + (folder_ / "config.json").string() + ":"), std::string::npos) << message;
}

TEST(ModelArtifactPin, JsonKeepsTheDigestAsStored) {
    const auto decoded = ModelArtifactPin::fromJson(
        nlohmann::json::parse(R"({"filename": "a/b.bin", "byteCount": 5, "sha256": "ABCD", "extra": 1})"));
    EXPECT_EQ(decoded.sha256, "ABCD");
    EXPECT_EQ(decoded.toJson(),
              nlohmann::json::parse(R"({"filename": "a/b.bin", "byteCount": 5, "sha256": "ABCD"})"));
    EXPECT_EQ(ModelArtifactPin("x", 1, "ABCD").sha256, "abcd");
    EXPECT_THROW(ModelArtifactPin::fromJson(nlohmann::json::parse(R"({"filename": "x", "byteCount": 5})")),
                 JsonDecodingError);
}

}  // namespace
}  // namespace zandrel
