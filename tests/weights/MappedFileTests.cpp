#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "support/TemporaryFolderTest.hpp"
#include "weights/MappedFile.hpp"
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

}  // namespace
}  // namespace zandrel
