#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TemporaryFolderTest.hpp"
#include "tensor/DType.hpp"
#include "tensor/MappedTensor.hpp"
#include "tensor/PackedWords.hpp"

namespace zandrel {
namespace {

// Packed words as the files hold them: unsigned 32-bit values in int32 storage.
at::Tensor wordsOf(const std::vector<std::uint32_t>& values) {
    std::vector<std::int32_t> bits(values.size());
    std::memcpy(bits.data(), values.data(), values.size() * sizeof(std::uint32_t));
    return at::tensor(bits, at::kInt);
}

at::Tensor longs(const std::vector<std::int64_t>& values) {
    return at::tensor(values, at::kLong);
}

TEST(DTypeTest, StorageWidthsAndFileTypes) {
    struct Case {
        DType dtype;
        SafetensorsDataType stored;
        const char* name;
        at::ScalarType storage;
        std::size_t size;
        bool floating;
    };
    const std::vector<Case> cases = {
        {DType::boolean, SafetensorsDataType::boolean, "bool", at::kBool, 1, false},
        {DType::uint8, SafetensorsDataType::uint8, "uint8", at::kByte, 1, false},
        {DType::uint32, SafetensorsDataType::uint32, "uint32", at::kInt, 4, false},
        {DType::int8, SafetensorsDataType::int8, "int8", at::kChar, 1, false},
        {DType::int16, SafetensorsDataType::int16, "int16", at::kShort, 2, false},
        {DType::int32, SafetensorsDataType::int32, "int32", at::kInt, 4, false},
        {DType::int64, SafetensorsDataType::int64, "int64", at::kLong, 8, false},
        {DType::float16, SafetensorsDataType::float16, "float16", at::kHalf, 2, true},
        {DType::bfloat16, SafetensorsDataType::bfloat16, "bfloat16", at::kBFloat16, 2, true},
        {DType::float32, SafetensorsDataType::float32, "float32", at::kFloat, 4, true},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(dtypeOf(testCase.stored), testCase.dtype) << testCase.name;
        EXPECT_EQ(dtypeName(testCase.dtype), testCase.name);
        EXPECT_EQ(storageType(testCase.dtype), testCase.storage) << testCase.name;
        EXPECT_EQ(itemSize(testCase.dtype), testCase.size) << testCase.name;
        EXPECT_EQ(isFloatingPoint(testCase.dtype), testCase.floating) << testCase.name;
    }
    EXPECT_EQ(dtypeOf(SafetensorsDataType::unrecognised), std::nullopt);
}

TEST(DTypeTest, AstypeReadsPackedWordsAsUnsignedValues) {
    const at::Tensor words = wordsOf({0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0});

    EXPECT_TRUE(at::equal(astype(words, DType::uint32, DType::int64),
                          longs({4294967295, 2147483648, 2147483647, 0})));
    EXPECT_TRUE(
        at::equal(astype(words, DType::uint32, DType::float32),
                  at::tensor({4294967295.0, 2147483648.0, 2147483647.0, 0.0}, at::kDouble).to(at::kFloat)));
    EXPECT_TRUE(at::equal(astype(words, DType::int32, DType::float32),
                          at::tensor({-1.0, -2147483648.0, 2147483647.0, 0.0}, at::kFloat)));
    EXPECT_TRUE(
        at::equal(astype(words, DType::uint32, DType::uint8), at::tensor({255, 0, 255, 0}, at::kByte)));
    EXPECT_TRUE(astype(words, DType::uint32, DType::int32).is_same(words));
    EXPECT_TRUE(astype(words, DType::int32, DType::uint32).is_same(words));

    EXPECT_TRUE(
        at::equal(widenUnsigned(astype(at::tensor({3e9, 1.0}, at::kFloat), DType::float32, DType::uint32)),
                  longs({3000000000, 1})));
    EXPECT_TRUE(at::equal(
        widenUnsigned(astype(longs({-1, (std::int64_t{1} << 32) + 5}), DType::int64, DType::uint32)),
        longs({4294967295, 5})));
    EXPECT_THROW(astype(longs({1}), DType::uint32, DType::float32), std::invalid_argument);
}

TEST(PackedWordsTest, RightShiftsAreLogicalWithTheHighBitSet) {
    const std::vector<std::uint32_t> values = {0x80000000, 0xFFFFFFFF, 0xFCBA8520, 0x12345678};
    const at::Tensor words = wordsOf(values);
    const at::Tensor everyShift = shiftRightLogical(words.unsqueeze(-1), at::arange(0, 33, at::kInt));
    for (std::int64_t shift = 0; shift <= 32; ++shift) {
        std::vector<std::uint32_t> expected;
        for (const auto value : values) {
            expected.push_back(shift == 32 ? 0 : value >> shift);
        }
        EXPECT_TRUE(at::equal(shiftRightLogical(words, shift), wordsOf(expected))) << shift;
        EXPECT_TRUE(at::equal(everyShift.select(1, shift), wordsOf(expected))) << shift;
    }
    EXPECT_THROW(shiftRightLogical(words, 33), std::invalid_argument);
    EXPECT_THROW(shiftRightLogical(words, -1), std::invalid_argument);
    EXPECT_THROW(shiftRightLogical(longs({1}), 1), std::invalid_argument);
}

TEST(PackedWordsTest, ExtractBitsReadsFieldsLeastSignificantFirst) {
    // 4-bit codes 0, 2, 5, 8, 10, 11, 12, 15 and 8-bit codes 1, 2, 3, 255, first code lowest.
    const at::Tensor nibbles = wordsOf({0xFCBA8520});
    const at::Tensor bytes = wordsOf({0xFF030201});
    const at::Tensor nibbleCodes = at::tensor({0, 2, 5, 8, 10, 11, 12, 15}, at::kInt);
    const at::Tensor byteCodes = at::tensor({1, 2, 3, 255}, at::kInt);

    EXPECT_TRUE(at::equal(extractBits(nibbles.unsqueeze(-1), at::arange(0, 32, 4, at::kInt), 4).flatten(),
                          nibbleCodes));
    EXPECT_TRUE(
        at::equal(extractBits(bytes.unsqueeze(-1), at::arange(0, 32, 8, at::kInt), 8).flatten(), byteCodes));
    for (std::int64_t index = 0; index < 8; ++index) {
        EXPECT_TRUE(at::equal(extractBits(nibbles, 4 * index, 4), nibbleCodes.slice(0, index, index + 1)))
            << index;
    }
    EXPECT_TRUE(at::equal(extractBits(bytes, 24, 8), at::tensor({255}, at::kInt)));
    EXPECT_TRUE(at::equal(extractBits(nibbles, 0, 32), nibbles));
    // A field running past bit 31 holds only the bits the word has, never copies of the high bit.
    EXPECT_TRUE(at::equal(extractBits(wordsOf({0xF0000000}), 28, 8), at::tensor({15}, at::kInt)));
    EXPECT_TRUE(at::equal(extractBits(wordsOf({0xF0000000}), at::tensor({28}, at::kInt), 8),
                          at::tensor({15}, at::kInt)));

    EXPECT_THROW(extractBits(nibbles, 0, 0), std::invalid_argument);
    EXPECT_THROW(extractBits(nibbles, 0, 33), std::invalid_argument);
    EXPECT_THROW(extractBits(nibbles, 33, 1), std::invalid_argument);
}

TEST(PackedWordsTest, WidenAndNarrowKeepTheBits) {
    const at::Tensor words = wordsOf({0xFFFFFFFF, 0x80000000, 1});
    const at::Tensor values = widenUnsigned(words);
    EXPECT_TRUE(at::equal(values, longs({4294967295, 2147483648, 1})));
    EXPECT_TRUE(at::equal(narrowToWords(values), words));
    EXPECT_THROW(narrowToWords(at::ones({1})), std::invalid_argument);
    EXPECT_THROW(widenUnsigned(values), std::invalid_argument);
}

// One tensor written into the test file: its expected values (stored as ATen stores them), its
// tag and where its bytes start.
struct StoredTensor {
    const char* label;
    DType dtype;
    at::Tensor values;
    std::size_t offset;

    ByteRange range() const { return {offset, offset + values.nbytes()}; }
};

class MappedTensorTest : public TemporaryFolderTest {
protected:
    // Bytes 0-7 stand for a header; every tensor after them lies at an offset aligned for its
    // type, except the two marked misaligned.
    const std::vector<StoredTensor> stored_ = {
        {"F32", DType::float32, at::arange(6, at::kFloat).reshape({2, 3}), 8},
        {"BF16", DType::bfloat16, at::tensor({1.5, -2.0, 3.25, 1e4}).to(at::kBFloat16), 32},
        {"U32", DType::uint32, wordsOf({0xFFFFFFFF, 0x80000001}), 40},
        {"I64", DType::int64, longs({-(std::int64_t{1} << 40)}), 48},
        {"F16", DType::float16, at::tensor({0.5, -65504.0}).to(at::kHalf), 56},
        {"I32", DType::int32, at::tensor({7, -7}, at::kInt), 60},
        {"U8 (odd offset)", DType::uint8, at::tensor({0, 128, 255}, at::kByte), 69},
        {"I8", DType::int8, at::tensor({-128, 0, 127}, at::kChar), 72},
        {"BOOL", DType::boolean, at::tensor({1, 0}, at::kByte).to(at::kBool), 75},
        {"F32 (misaligned)", DType::float32, at::tensor({-0.25f, 8.5f}), 77},
    };
    const std::filesystem::path path_ = folder_ / "tensors.bin";

    void SetUp() override {
        std::vector<char> bytes(96, '\xAB');
        for (const auto& tensor : stored_) {
            std::memcpy(bytes.data() + tensor.offset, tensor.values.data_ptr(), tensor.values.nbytes());
        }
        std::ofstream(path_, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    bool viewsMapping(const at::Tensor& tensor, const MappedFile& file, std::size_t offset) const {
        return tensor.data_ptr() == file.bytes().data() + offset;
    }
};

TEST_F(MappedTensorTest, TensorsViewTheWrittenBytesWhereAligned) {
    const auto file = std::make_shared<const MappedFile>(path_);
    for (const auto& tensor : stored_) {
        const at::Tensor mapped = mappedTensor(file, tensor.range(), tensor.values.sizes(), tensor.dtype);
        EXPECT_EQ(mapped.scalar_type(), tensor.values.scalar_type()) << tensor.label;
        EXPECT_TRUE(at::equal(mapped, tensor.values)) << tensor.label;
        const bool aligned = tensor.offset % itemSize(tensor.dtype) == 0;
        EXPECT_EQ(viewsMapping(mapped, *file, tensor.offset), aligned) << tensor.label;
    }
}

TEST_F(MappedTensorTest, CastsCopyExceptBetweenSignedAndUnsignedWords) {
    const auto file = std::make_shared<const MappedFile>(path_);
    const StoredTensor& bf16 = stored_[1];
    const StoredTensor& u32 = stored_[2];

    const at::Tensor widened = mappedTensor(file, bf16.range(), {4}, DType::bfloat16, DType::float32);
    EXPECT_EQ(widened.scalar_type(), at::kFloat);
    EXPECT_TRUE(at::equal(widened, bf16.values.to(at::kFloat)));

    EXPECT_TRUE(at::equal(mappedTensor(file, u32.range(), {2}, DType::uint32, DType::int64),
                          longs({4294967295, 2147483649})));
    const at::Tensor sameBits = mappedTensor(file, u32.range(), {2}, DType::uint32, DType::int32);
    EXPECT_TRUE(viewsMapping(sameBits, *file, u32.offset));
    EXPECT_TRUE(viewsMapping(mappedTensor(file, bf16.range(), {4}, DType::bfloat16, DType::bfloat16), *file,
                             bf16.offset));
}

TEST_F(MappedTensorTest, TensorOutlivesEveryOtherOwnerOfTheMapping) {
    const StoredTensor& f32 = stored_[0];
    std::weak_ptr<const MappedFile> watch;
    at::Tensor tensor;
    at::Tensor copied;
    {
        const auto file = std::make_shared<const MappedFile>(path_);
        watch = file;
        tensor = mappedTensor(file, f32.range(), {2, 3}, DType::float32);
        copied = mappedTensor(file, stored_.back().range(), {2}, DType::float32);
    }
    ASSERT_FALSE(watch.expired());
    EXPECT_TRUE(at::equal(tensor, f32.values));

    at::Tensor row = tensor.select(0, 1);
    tensor.reset();
    EXPECT_FALSE(watch.expired()) << "a view of the tensor still reads the mapping";
    EXPECT_TRUE(at::equal(row, f32.values.select(0, 1)));
    row.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(at::equal(copied, stored_.back().values));
}

TEST_F(MappedTensorTest, RangesMustFitTheFileAndTheShape) {
    const auto file = std::make_shared<const MappedFile>(path_);
    struct Case {
        const char* label;
        ByteRange range;
        std::vector<std::int64_t> shape;
        MappedTensorErrorCase expected;
    };
    const std::vector<Case> cases = {
        {"past the end", {88, 100}, {3}, MappedTensorErrorCase::outsideFile},
        {"reversed", {16, 8}, {2}, MappedTensorErrorCase::outsideFile},
        {"too few bytes", {8, 28}, {2, 3}, MappedTensorErrorCase::sizeMismatch},
        {"too many bytes", {8, 36}, {2, 3}, MappedTensorErrorCase::sizeMismatch},
        {"negative dimension", {8, 8}, {-1, 3}, MappedTensorErrorCase::invalidShape},
    };
    for (const auto& testCase : cases) {
        try {
            mappedTensor(file, testCase.range, testCase.shape, DType::float32);
            ADD_FAILURE() << testCase.label << ": accepted";
        } catch (const MappedTensorError& error) {
            EXPECT_EQ(error.errorCase(), testCase.expected) << testCase.label << ": " << error.what();
        }
    }
    const at::Tensor empty = mappedTensor(file, {8, 8}, {0, 3}, DType::float32);
    EXPECT_EQ(empty.sizes(), (std::vector<std::int64_t>{0, 3}));
}

}  // namespace
}  // namespace zandrel
