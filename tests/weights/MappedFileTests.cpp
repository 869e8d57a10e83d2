#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/FifoTestSupport.hpp"
#include "support/TemporaryFolderTest.hpp"
#include "weights/HFSafetensorsIndexFile.hpp"
#include "weights/MappedFile.hpp"
#include "weights/MappedSafetensorsFile.hpp"
#include "weights/ONNXInitializerArchive.hpp"
#include "weights/PyTorchStateDictArchive.hpp"
#include "weights/WeightTestSupport.hpp"

namespace zandrel {
namespace {

using fixtures::errorOf;
using fixtures::text;
using MappedFileTest = TemporaryFolderTest;

TEST_F(MappedFileTest, ViewsTheWholeFileAndItsRanges) {
    fixtures::writeBytes(folder_ / "weights.bin", "0123456789");
    const MappedFile file(folder_ / "weights.bin");
    EXPECT_EQ(file.size(), 10u);
    EXPECT_EQ(text(file.bytes()), "0123456789");
    EXPECT_EQ(text(file.bytes(ByteRange{3, 7})), "3456");
    EXPECT_EQ(text(file.bytes(ByteRange{10, 10})), "");
    EXPECT_THROW(file.bytes(ByteRange{8, 11}), std::out_of_range);
    EXPECT_THROW(file.bytes(ByteRange{5, 4}), std::out_of_range);
}

TEST_F(MappedFileTest, AnEmptyFileHasNoBytes) {
    fixtures::writeBytes(folder_ / "empty", "");
    const MappedFile file(folder_ / "empty");
    EXPECT_EQ(file.size(), 0u);
    EXPECT_TRUE(file.bytes().empty());
}

TEST_F(MappedFileTest, RefusesWhatIsNotAReadableRegularFile) {
    const auto missing = errorOf<MappedFileError>([&] { MappedFile file(folder_ / "absent"); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->errorCase(), MappedFileError::Case::open);
    EXPECT_EQ(missing->error().value(), ENOENT);
    EXPECT_EQ(missing->path(), folder_ / "absent");

    const auto folder = errorOf<MappedFileError>([&] { MappedFile file(folder_); });
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->errorCase(), MappedFileError::Case::notRegularFile);
    EXPECT_EQ(std::string(folder->what()), "cannot map " + folder_.string() + ": not a regular file");
}

// A FIFO where a weight file or an index is expected must be refused at once: opening it for
// reading the ordinary way waits for a writer that never comes.
TEST_F(MappedFileTest, EveryWeightReaderRefusesAFifoWithoutWaiting) {
    const std::vector<std::pair<std::string, std::function<void(const std::filesystem::path&)>>> readers = {
        {"mapped file", [](const auto& path) { MappedFile file(path); }},
        {"safetensors", [](const auto& path) { MappedSafetensorsFile file(path); }},
        {"PyTorch checkpoint", [](const auto& path) { PyTorchStateDictArchive archive(path, true); }},
        {"ONNX model", [](const auto& path) { ONNXInitializerArchive archive(path); }},
        {"sharded index", [](const auto& path) { HFSafetensorsIndexFile index(path); }},
    };
    for (const auto& [label, read] : readers) {
        SCOPED_TRACE(label);
        const auto fifo = folder_ / (label + ".fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::string refusal;
        fifotest::callWithoutWaitingOnFifo(fifo, [&] {
            try {
                read(fifo);
            } catch (const std::exception& error) {
                refusal = error.what();
            }
        });
        EXPECT_NE(refusal.find("not a regular file"), std::string::npos) << refusal;
    }
}

}  // namespace
}  // namespace zandrel
