#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/TemporaryFolderTest.hpp"
#include "weights/MappedSafetensorsFile.hpp"
#include "weights/SafetensorsHeader.hpp"
#include "weights/SafetensorsStreamingLoaderError.hpp"
#include "weights/SafetensorsWriter.hpp"
#include "weights/WeightTestSupport.hpp"

namespace zandrel {
namespace {

using fixtures::errorOf;
using fixtures::safetensorsFile;
using fixtures::safetensorsFileWithHeader;
using fixtures::tensorEntry;
using nlohmann::json;
using Case = SafetensorsStreamingLoaderError::Case;

const std::filesystem::path shownPath = "/models/x/model.safetensors";

SafetensorsHeader parse(const std::string& file) {
    return SafetensorsHeader::parse({reinterpret_cast<const std::byte*>(file.data()), file.size()},
                                    shownPath);
}

std::optional<SafetensorsStreamingLoaderError> refusalOf(const std::string& file) {
    return errorOf<SafetensorsStreamingLoaderError>([&] { parse(file); });
}

TEST(SafetensorsHeader, DecodesEntriesAgainstTheFile) {
    const json header = {
        {"__metadata__", {{"format", "pt"}}},      {"b", tensorEntry("F32", {2}, 0, 8)},
        {"a", tensorEntry("BF16", {2, 2}, 8, 16)}, {"u", tensorEntry("U32", json::array(), 16, 20)},
        {"x", tensorEntry("F64", {1}, 20, 28)},    {"empty", tensorEntry("F32", {0, 3}, 28, 28)},
    };
    const std::string text = header.dump();
    const SafetensorsHeader parsed = parse(safetensorsFile(text, std::string(28, 'd')));
    const std::size_t dataStart = 8 + text.size();
    EXPECT_EQ(parsed.dataOffset, dataStart);
    EXPECT_EQ(parsed.fileMetadata, (std::map<std::string, std::string>{{"format", "pt"}}));
    ASSERT_EQ(parsed.tensors.size(), 5u);
    EXPECT_EQ(parsed.tensors.at("a"),
              (SafetensorsTensorMetadata{
                  {2, 2}, SafetensorsDataType::bfloat16, "BF16", dataStart + 8, dataStart + 16}));
    EXPECT_EQ(parsed.tensors.at("u").elementCount(), 1);
    EXPECT_EQ(parsed.tensors.at("x").dataType, SafetensorsDataType::unrecognised);
    EXPECT_EQ(parsed.tensors.at("x").dtypeName, "F64");
    EXPECT_EQ(parsed.tensors.at("empty").dataRange(), (ByteRange{dataStart + 28, dataStart + 28}));
    EXPECT_EQ(parsed.namesInFileOrder(), (std::vector<std::string>{"b", "a", "u", "x", "empty"}));
}

TEST(SafetensorsHeader, AbsentOrNullMetadataAndNoTensorsAreFine) {
    const SafetensorsHeader empty = parse(safetensorsFile("{}", ""));
    EXPECT_TRUE(empty.tensors.empty());
    EXPECT_TRUE(empty.fileMetadata.empty());
    const SafetensorsHeader nullMetadata = parse(safetensorsFile(R"({"__metadata__":null})", ""));
    EXPECT_TRUE(nullMetadata.fileMetadata.empty());
}

struct RefusalCase {
    std::string label;
    std::string file;
    Case refusal;
    std::string key;
};

std::string oneEntry(const json& entry, std::size_t dataBytes = 8) {
    return safetensorsFileWithHeader(json{{"w", entry}}, std::string(dataBytes, 'd'));
}

TEST(SafetensorsHeader, RefusesLyingOrMalformedHeaders) {
    const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    const std::vector<RefusalCase> cases = {
        {"7 bytes", std::string(7, '\0'), Case::fileTooSmall, ""},
        {"zero header length", safetensorsFile("", ""), Case::invalidHeader, ""},
        {"length past the end", safetensorsFile("{}", "", 3), Case::truncatedHeader, ""},
        {"largest length", safetensorsFile("{}", "", largest), Case::truncatedHeader, ""},
        {"not JSON", safetensorsFile("{\"w\":", ""), Case::invalidHeader, ""},
        {"not an object", safetensorsFile("[]", ""), Case::invalidHeader, ""},
        {"metadata with a number", safetensorsFile(R"({"__metadata__":{"n":1}})", ""), Case::invalidHeader,
         ""},
        {"metadata given twice", safetensorsFile(R"({"__metadata__":{},"__metadata__":{}})", ""),
         Case::invalidHeader, ""},
        {"three offsets", oneEntry({{"dtype", "F32"}, {"shape", {2}}, {"data_offsets", {0, 4, 8}}}),
         Case::malformedTensorMetadata, "w"},
        {"no shape", oneEntry({{"dtype", "F32"}, {"data_offsets", {0, 8}}}), Case::malformedTensorMetadata,
         "w"},
        {"fractional dimension", oneEntry(tensorEntry("F32", {1.5}, 0, 8)), Case::malformedTensorMetadata,
         "w"},
        {"negative dimension", oneEntry(tensorEntry("F32", {-2}, 0, 8)), Case::malformedTensorMetadata, "w"},
        {"shape overflow", oneEntry(tensorEntry("U8", {1LL << 40, 1LL << 40}, 0, 8)),
         Case::malformedTensorMetadata, "w"},
        {"numeric dtype", oneEntry({{"dtype", 5}, {"shape", {2}}, {"data_offsets", {0, 8}}}),
         Case::malformedTensorMetadata, "w"},
        {"entry not an object", oneEntry(json::array()), Case::malformedTensorMetadata, "w"},
        {"name given twice",
         safetensorsFile(R"({"w":{"dtype":"U8","shape":[1],"data_offsets":[0,1]},)"
                         R"("w":{"dtype":"U8","shape":[1],"data_offsets":[1,2]}})",
                         "dd"),
         Case::malformedTensorMetadata, "w"},
        {"key given twice in an entry",
         safetensorsFile(R"({"w":{"dtype":"U8","dtype":"F32","shape":[1],"data_offsets":[0,1]}})", "d"),
         Case::malformedTensorMetadata, "w"},
        {"one byte past the end", oneEntry(tensorEntry("F32", {2}, 1, 9)), Case::invalidTensorDataRange, "w"},
        {"negative begin", oneEntry(tensorEntry("U8", {1}, -1, 0)), Case::invalidTensorDataRange, "w"},
        {"end before begin", oneEntry(tensorEntry("U8", json::array(), 4, 3)), Case::invalidTensorDataRange,
         "w"},
        {"length unlike the shape", oneEntry(tensorEntry("F32", {3}, 0, 8)), Case::invalidTensorDataRange,
         "w"},
        {"length unlike the dtype", oneEntry(tensorEntry("I64", {2}, 0, 8)), Case::invalidTensorDataRange,
         "w"},
        {"overlapping ranges",
         safetensorsFileWithHeader(
             json{{"a", tensorEntry("U8", {4}, 0, 4)}, {"b", tensorEntry("U8", {2}, 3, 5)}}, "ddddd"),
         Case::overlappingTensorData, "b"},
        {"gap between ranges",
         safetensorsFileWithHeader(
             json{{"a", tensorEntry("U8", {2}, 0, 2)}, {"b", tensorEntry("U8", {2}, 3, 5)}}, "ddddd"),
         Case::unclaimedTensorData, "b"},
        {"bytes after the last range", oneEntry(tensorEntry("U8", {4}, 0, 4)), Case::unclaimedTensorData, ""},
        {"malformed entry reported before a bad range",
         safetensorsFileWithHeader(json{{"a", tensorEntry("U8", {1}, 0, 99)}, {"b", {{"dtype", "U8"}}}}, "d"),
         Case::malformedTensorMetadata, "b"},
    };
    for (const RefusalCase& refusal : cases) {
        SCOPED_TRACE(refusal.label);
        const auto error = refusalOf(refusal.file);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), refusal.refusal) << error->what();
        EXPECT_EQ(error->key(), refusal.key);
        EXPECT_EQ(error->path(), shownPath);
    }
}

TEST(SafetensorsHeader, MessagesNameTheFileAndTheKey) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string(3, '\0'), "Invalid safetensors file (too small): /models/x/model.safetensors"},
        {safetensorsFile("{}", "", 9),
         "Invalid safetensors file (header truncated): /models/x/model.safetensors"},
        {safetensorsFile("nope", ""), "Invalid safetensors header JSON: /models/x/model.safetensors"},
        {oneEntry({{"dtype", "F32"}}),
         "Malformed tensor metadata for key 'w' in /models/x/model.safetensors"},
        {oneEntry(tensorEntry("F32", {2}, 4, 12)),
         "Invalid tensor data range for key 'w' in /models/x/model.safetensors"},
        {safetensorsFileWithHeader(
             json{{"a", tensorEntry("U8", {4}, 0, 4)}, {"b", tensorEntry("U8", {4}, 2, 6)}}, "dddddd"),
         "Overlapping tensor data for key 'b' in /models/x/model.safetensors"},
        {safetensorsFileWithHeader(
             json{{"a", tensorEntry("U8", {2}, 0, 2)}, {"b", tensorEntry("U8", {2}, 3, 5)}}, "ddddd"),
         "Unclaimed tensor data before key 'b' in /models/x/model.safetensors"},
        {safetensorsFileWithHeader(json{{"a", tensorEntry("U8", {2}, 0, 2)}}, "dddd"),
         "Unclaimed tensor data at the end of /models/x/model.safetensors"},
    };
    for (const auto& [file, message] : cases) {
        const auto error = refusalOf(file);
        ASSERT_TRUE(error) << message;
        EXPECT_EQ(std::string(error->what()), message);
    }
}

using MappedSafetensorsFileTest = TemporaryFolderTest;

TEST_F(MappedSafetensorsFileTest, ViewsEachTensorInTheMapping) {
    const auto path = folder_ / "model.safetensors";
    fixtures::writeBytes(path, safetensorsFileWithHeader(json{{"w", tensorEntry("U8", {2, 2}, 2, 6)},
                                                              {"v", tensorEntry("U8", {2}, 0, 2)}},
                                                         "vvwwww"));
    const MappedSafetensorsFile file(path);
    ASSERT_NE(file.tensor("w"), nullptr);
    EXPECT_EQ(fixtures::text(file.data(*file.tensor("w"))), "wwww");
    EXPECT_EQ(fixtures::text(file.data(*file.tensor("v"))), "vv");
    EXPECT_EQ(file.tensor("absent"), nullptr);
    EXPECT_EQ(file.data(*file.tensor("w")).data(),
              file.mappedFile()->bytes().data() + file.tensor("w")->startOffset);

    const auto truncated = folder_ / "truncated.safetensors";
    fixtures::writeBytes(truncated,
                         safetensorsFileWithHeader(json{{"w", tensorEntry("U8", {4}, 0, 4)}}, "ww"));
    const auto error =
        errorOf<SafetensorsStreamingLoaderError>([&] { MappedSafetensorsFile damaged(truncated); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), Case::invalidTensorDataRange);
    EXPECT_EQ(error->path(), truncated);
}

// Tensors share nothing and leave nothing between them: the sorted ranges tile the data section
// from its first byte to the end of the file. An empty tensor takes no room wherever it stands.
TEST(SafetensorsHeader, RangesTileTheDataSectionExactly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"same range twice",
         safetensorsFileWithHeader(
             json{{"a", tensorEntry("U8", {2}, 0, 2)}, {"b", tensorEntry("U8", {2}, 0, 2)}}, "dd")},
        {"empty tensor inside another",
         safetensorsFileWithHeader(
             json{{"a", tensorEntry("U8", {4}, 0, 4)}, {"e", tensorEntry("F32", {0}, 2, 2)}}, "dddd")},
        {"gap before the first", safetensorsFileWithHeader(json{{"a", tensorEntry("U8", {2}, 1, 3)}}, "ddd")},
        {"data without tensors", safetensorsFile("{}", "d")},
    };
    for (const auto& [label, file] : cases) {
        SCOPED_TRACE(label);
        EXPECT_TRUE(refusalOf(file));
    }
    const SafetensorsHeader tiled = parse(safetensorsFileWithHeader(json{{"e", tensorEntry("F32", {0}, 2, 2)},
                                                                         {"a", tensorEntry("U8", {2}, 0, 2)},
                                                                         {"b", tensorEntry("U8", {2}, 2, 4)},
                                                                         {"z", tensorEntry("U8", {0}, 4, 4)}},
                                                                    "dddd"));
    EXPECT_EQ(tiled.tensors.size(), 4u);
}

using SafetensorsHeaderLimitTest = TemporaryFolderTest;

// The format's own bound on the header: a larger one is refused before any of it is parsed. The
// files are sparse, so they take no room.
TEST_F(SafetensorsHeaderLimitTest, HeadersAboveOneHundredMillionBytesAreRefused) {
    const auto sparse = [&](std::uint64_t headerLength) {
        const auto path = folder_ / ("header-" + std::to_string(headerLength) + ".safetensors");
        fixtures::writeBytes(path, safetensorsFile("", "", headerLength));
        std::filesystem::resize_file(path, 8 + headerLength);
        return path;
    };
    const auto largest = sparse(100'000'000);
    const auto tooLarge = sparse(100'000'001);
    const auto parsed =
        errorOf<SafetensorsStreamingLoaderError>([&] { MappedSafetensorsFile file(largest); });
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->errorCase(), Case::invalidHeader);
    const auto refused =
        errorOf<SafetensorsStreamingLoaderError>([&] { MappedSafetensorsFile file(tooLarge); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorCase(), Case::headerTooLarge);
    EXPECT_EQ(std::string(refused->what()),
              "Invalid safetensors file (header too large): " + tooLarge.string());
}

}  // namespace
}  // namespace zandrel
