#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/TemporaryFolderTest.hpp"
#include "tensor/SafetensorsStreamingLoader.hpp"
#include "tensor/SafetensorsSubsetWriter.hpp"
#include "tensor/SafetensorsSubsetWriterError.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::uint64_t lengthPrefix(const std::string& file) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(file[static_cast<std::size_t>(i)]);
    }
    return value;
}

class SafetensorsSubsetWriterTest : public TemporaryFolderTest {
protected:
    // A source written by hand: `header` as given (no padding), then `data`.
    fs::path writeSource(const nlohmann::json& header, const std::string& data,
                         const std::string& name = "source.safetensors") {
        const std::string text = header.dump();
        std::string file(8, '\0');
        for (int i = 0; i < 8; ++i) {
            file[static_cast<std::size_t>(i)] = static_cast<char>((text.size() >> (8 * i)) & 0xFF);
        }
        file += text + data;
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << file;
        return path;
    }

    // "b" holds bytes 0..7 of the data, "a" bytes 8..23, "skip" bytes 24..27.
    fs::path standardSource() {
        std::string data;
        for (int i = 0; i < 28; ++i) {
            data += static_cast<char>(i + 1);
        }
        return writeSource({{"b", {{"dtype", "F32"}, {"shape", {2}}, {"data_offsets", {0, 8}}}},
                            {"a", {{"dtype", "BF16"}, {"shape", {2, 4}}, {"data_offsets", {8, 24}}}},
                            {"skip", {{"dtype", "I32"}, {"shape", {1}}, {"data_offsets", {24, 28}}}}},
                           data);
    }

    std::vector<fs::path> folderEntries() const {
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            entries.push_back(entry.path().filename());
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    static void expectError(SafetensorsSubsetWriterErrorCase expected, const std::string& description,
                            const auto& call) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const SafetensorsSubsetWriterError& error) {
            EXPECT_EQ(error.errorCase(), expected);
            EXPECT_EQ(std::string(error.what()), description);
        }
    }
};

TEST_F(SafetensorsSubsetWriterTest, CopiesTheSelectionInSourceOrderUnderSortedKeys) {
    const fs::path source = standardSource();
    const fs::path destination = folder_ / "out" / "subset.safetensors";
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    const auto result = SafetensorsSubsetWriter::write(
        source, destination, false, {}, [](const std::string& name) { return name != "skip"; },
        [&](std::int64_t written, std::int64_t total) { progress.emplace_back(written, total); });
    EXPECT_EQ(result, (SafetensorsSubsetWriteResult{destination, 2, 24}));
    EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 2}, {2, 2}}));

    const std::string file = readAll(destination);
    const std::uint64_t headerLength = lengthPrefix(file);
    EXPECT_EQ(headerLength % 8, 0U);
    const std::string header = file.substr(8, headerLength);
    const std::size_t textLength = header.find_last_not_of(' ') + 1;
    EXPECT_LT(header.size() - textLength, 8U);
    EXPECT_EQ(
        header.substr(0, textLength),
        R"({"a":{"data_offsets":[8,24],"dtype":"BF16","shape":[2,4]},"b":{"data_offsets":[0,8],"dtype":"F32","shape":[2]}})");
    // "b" first, as in the source, and every byte as it was.
    const std::string sourceFile = readAll(source);
    EXPECT_EQ(file.substr(8 + headerLength), sourceFile.substr(sourceFile.size() - 28, 24));

    const TensorMap copied = SafetensorsStreamingLoader::loadArrays(destination);
    const TensorMap original = SafetensorsStreamingLoader::loadArrays(source);
    EXPECT_TRUE(at::equal(copied.at("a"), original.at("a")));
    EXPECT_TRUE(at::equal(copied.at("b"), original.at("b")));
    EXPECT_EQ(folderEntries(), (std::vector<fs::path>{"out", "source.safetensors"}));
}

TEST_F(SafetensorsSubsetWriterTest, WritesMetadataOnlyWhenGivenAndEmptyTensorsWithoutBytes) {
    const fs::path source =
        writeSource({{"empty", {{"dtype", "F16"}, {"shape", {0, 3}}, {"data_offsets", {0, 0}}}},
                     {"x", {{"dtype", "U8"}, {"shape", {3}}, {"data_offsets", {0, 3}}}}},
                    "xyz");
    const auto all = [](const std::string&) { return true; };
    SafetensorsSubsetWriter::write(source, folder_ / "plain.safetensors", false, {}, all);
    EXPECT_TRUE(SafetensorsStreamingLoader::fileMetadata(folder_ / "plain.safetensors").empty());
    EXPECT_EQ(readAll(folder_ / "plain.safetensors").find("__metadata__"), std::string::npos);

    const std::map<std::string, std::string> provenance{{"source", "upstream/model"}, {"format", "pt"}};
    const auto result =
        SafetensorsSubsetWriter::write(source, folder_ / "tagged.safetensors", false, provenance, all);
    EXPECT_EQ(result.payloadBytes, 3);
    EXPECT_EQ(SafetensorsStreamingLoader::fileMetadata(folder_ / "tagged.safetensors"), provenance);
    const auto metadata = SafetensorsStreamingLoader::metadata(folder_ / "tagged.safetensors");
    EXPECT_EQ(metadata.at("empty").startOffset, metadata.at("empty").endOffset);
}

TEST_F(SafetensorsSubsetWriterTest, RefusesBeforeCreatingAnything) {
    const fs::path source =
        writeSource({{"d", {{"dtype", "F64"}, {"shape", {1}}, {"data_offsets", {0, 8}}}},
                     {"f", {{"dtype", "F32"}, {"shape", {1}}, {"data_offsets", {8, 12}}}}},
                    std::string(12, '\x01'));
    const fs::path destination = folder_ / "new" / "out.safetensors";
    expectError(SafetensorsSubsetWriterErrorCase::unsupportedDType,
                "Safetensors subset writer cannot preserve dtype float64.", [&] {
                    SafetensorsSubsetWriter::write(source, destination, false, {},
                                                   [](const auto&) { return true; });
                });
    expectError(SafetensorsSubsetWriterErrorCase::emptySelection,
                "Safetensors selection is empty: " + source.string(), [&] {
                    SafetensorsSubsetWriter::write(source, destination, false, {},
                                                   [](const auto&) { return false; });
                });
    EXPECT_EQ(folderEntries(), (std::vector<fs::path>{"source.safetensors"}));
    // The unsupported tensor is no obstacle when it is not selected.
    EXPECT_EQ(SafetensorsSubsetWriter::write(source, destination, false, {},
                                             [](const std::string& name) { return name == "f"; })
                  .tensorCount,
              1);
}

TEST_F(SafetensorsSubsetWriterTest, ReplacesAnExistingFileOnlyWhenAskedAndOnlyWhenComplete) {
    const fs::path source = standardSource();
    const fs::path destination = folder_ / "existing.safetensors";
    std::ofstream(destination) << "old contents";
    const auto all = [](const std::string&) { return true; };
    expectError(SafetensorsSubsetWriterErrorCase::outputExists,
                "Safetensors output already exists: " + destination.string(),
                [&] { SafetensorsSubsetWriter::write(source, destination, false, {}, all); });
    EXPECT_EQ(readAll(destination), "old contents");

    // While the new file is written the old one is still whole.
    SafetensorsSubsetWriter::write(source, destination, true, {}, all, [&](std::int64_t, std::int64_t) {
        EXPECT_EQ(readAll(destination), "old contents");
    });
    EXPECT_EQ(SafetensorsStreamingLoader::metadata(destination).size(), 3U);
}

TEST_F(SafetensorsSubsetWriterTest, ANewFileAppearsOnlyWholeAndLeavesNoTemporary) {
    const fs::path source = standardSource();
    const fs::path destination = folder_ / "fresh.safetensors";
    std::vector<bool> visibleWhileWriting;
    SafetensorsSubsetWriter::write(
        source, destination, false, {}, [](const auto&) { return true; },
        [&](std::int64_t, std::int64_t) {
            visibleWhileWriting.push_back(fs::exists(fs::symlink_status(destination)));
        });
    EXPECT_EQ(visibleWhileWriting, (std::vector<bool>{false, false, false}));
    const TensorMap copied = SafetensorsStreamingLoader::loadArrays(destination);
    const TensorMap original = SafetensorsStreamingLoader::loadArrays(source);
    ASSERT_EQ(copied.size(), 3U);
    for (const auto& [name, tensor] : original) {
        EXPECT_TRUE(at::equal(copied.at(name), tensor)) << name;
    }
    EXPECT_EQ(folderEntries(), (std::vector<fs::path>{"fresh.safetensors", "source.safetensors"}));
}

TEST_F(SafetensorsSubsetWriterTest, WithoutReplacingAFileThatAppearedWhileWritingIsKeptUntouched) {
    const fs::path source = standardSource();
    const fs::path destination = folder_ / "raced.safetensors";
    struct Arrival {
        const char* label;
        std::function<void()> create;
        std::function<void()> expectUntouched;
    };
    const Arrival arrivals[] = {
        {"a file", [&] { std::ofstream(destination) << "written by another process"; },
         [&] { EXPECT_EQ(readAll(destination), "written by another process"); }},
        {"a dangling link", [&] { fs::create_symlink("nowhere.safetensors", destination); },
         [&] {
             EXPECT_TRUE(fs::is_symlink(destination));
             EXPECT_EQ(fs::read_symlink(destination), "nowhere.safetensors");
         }},
    };
    for (const Arrival& arrival : arrivals) {
        SCOPED_TRACE(arrival.label);
        // The destination is absent when the writer checks it, and there by the time it publishes.
        expectError(SafetensorsSubsetWriterErrorCase::outputExists,
                    "Safetensors output already exists: " + destination.string(), [&] {
                        SafetensorsSubsetWriter::write(
                            source, destination, false, {}, [](const auto&) { return true; },
                            [&](std::int64_t written, std::int64_t total) {
                                if (written == total) {
                                    arrival.create();
                                }
                            });
                    });
        arrival.expectUntouched();
        EXPECT_EQ(folderEntries(), (std::vector<fs::path>{"raced.safetensors", "source.safetensors"}));
        fs::remove(destination);
    }
}

TEST_F(SafetensorsSubsetWriterTest, KeepsTheOldFileWhenTheNewOneFailsValidation) {
    const fs::path source = standardSource();
    const fs::path destination = folder_ / "existing.safetensors";
    std::ofstream(destination) << "old contents";
    // Damages the finished temporary file behind the writer's back, as a failing disk would.
    const auto damage = [&](std::int64_t written, std::int64_t total) {
        if (written != total) {
            return;
        }
        for (const auto& entry : fs::directory_iterator(folder_)) {
            if (entry.path().extension() == ".tmp") {
                fs::resize_file(entry.path(), 4);
            }
        }
    };
    expectError(SafetensorsSubsetWriterErrorCase::invalidOutput,
                "Safetensors subset output failed validation: " + destination.string(), [&] {
                    SafetensorsSubsetWriter::write(
                        source, destination, true, {}, [](const auto&) { return true; }, damage);
                });
    EXPECT_EQ(readAll(destination), "old contents");
    EXPECT_EQ(folderEntries(), (std::vector<fs::path>{"existing.safetensors", "source.safetensors"}));
}

TEST_F(SafetensorsSubsetWriterTest, ReportsASourceThatShrinksWhileCopying) {
    const fs::path source = standardSource();
    const fs::path destination = folder_ / "out.safetensors";
    const std::uintmax_t size = fs::file_size(source);
    expectError(SafetensorsSubsetWriterErrorCase::truncatedTensor,
                "Safetensors source ended while copying tensor a.", [&] {
                    SafetensorsSubsetWriter::write(
                        source, destination, false, {}, [](const auto&) { return true; },
                        [&](std::int64_t written, std::int64_t) {
                            if (written == 1) {
                                fs::resize_file(source, size - 10);
                            }
                        });
                });
    EXPECT_EQ(folderEntries(), (std::vector<fs::path>{"source.safetensors"}));
}

}  // namespace
}  // namespace zandrel
