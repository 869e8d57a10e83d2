#include "tensor/PackedWords.hpp"

#include <ATen/ops/zeros_like.h>

#include <stdexcept>
#include <string>

namespace zandrel {

namespace {

constexpr std::int64_t kWordBits = 32;
constexpr std::int64_t kWordMask = 0xFFFFFFFF;

void requireWords(const at::Tensor& words) {
    if (words.scalar_type() != at::kInt) {
        throw std::invalid_argument("packed words must be stored as int32, not " +
                                    std::string(c10::toString(words.scalar_type())));
    }
}

void requireBitCount(std::int64_t bits, std::int64_t lowest, const char* what) {
    if (bits < lowest || bits > kWordBits) {
        throw std::invalid_argument(std::string(what) + " " + std::to_string(bits) + " is outside [" +
                                    std::to_string(lowest) + ", 32]");
    }
}

std::int64_t lowMask(std::int64_t width) {
    return (std::int64_t{1} << width) - 1;
}

}  // namespace

at::Tensor shiftRightLogical(const at::Tensor& words, std::int64_t bits) {
    requireWords(words);
    requireBitCount(bits, 0, "shift");
    if (bits == 0) {
        return words;
    }
    if (bits == kWordBits) {
        return at::zeros_like(words);
    }
    // The arithmetic shift copies the high bit into the top `bits` positions; the mask clears them.
    return words.bitwise_right_shift(bits).bitwise_and(lowMask(kWordBits - bits));
}

at::Tensor shiftRightLogical(const at::Tensor& words, const at::Tensor& bits) {
    requireWords(words);
    return narrowToWords(widenUnsigned(words).bitwise_right_shift(bits.to(at::kLong)));
}

at::Tensor extractBits(const at::Tensor& words, std::int64_t offset, std::int64_t width) {
    requireBitCount(width, 1, "field width");
    requireBitCount(offset, 0, "field offset");
    const at::Tensor shifted = shiftRightLogical(words, offset);
    return width >= kWordBits - offset ? shifted : shifted.bitwise_and(lowMask(width));
}

at::Tensor extractBits(const at::Tensor& words, const at::Tensor& offsets, std::int64_t width) {
    requireWords(words);
    requireBitCount(width, 1, "field width");
    const at::Tensor fields =
        widenUnsigned(words).bitwise_right_shift(offsets.to(at::kLong)).bitwise_and(lowMask(width));
    return narrowToWords(fields);
}

at::Tensor widenUnsigned(const at::Tensor& words) {
    requireWords(words);
    return words.to(at::kLong).bitwise_and(kWordMask);
}

at::Tensor narrowToWords(const at::Tensor& values) {
    if (!at::isIntegralType(values.scalar_type(), /*includeBool=*/false)) {
        throw std::invalid_argument("only integer values narrow to packed words, not " +
                                    std::string(c10::toString(values.scalar_type())));
    }
    // Integer conversion keeps the low 32 bits, which is the unsigned word's bit pattern.
    return values.to(at::kInt);
}

}  // namespace zandrel
