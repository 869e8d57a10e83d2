#include <ATen/ATen.h>
#include <ATen/Parallel.h>
#include <c10/util/BFloat16.h>
#include <c10/util/Half.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tensor/AffineQuantization.hpp"
#include "tensor/QuantizationError.hpp"
#include "tensor/QuantizedMatmul.hpp"
#include "tensor/kernels/AffineKernelPath.hpp"
#include "tensor/kernels/AffineQmvProblem.hpp"
#include "tensor/kernels/KernelThreads.hpp"

namespace zandrel {
namespace {

constexpr AffineKernelPath kPaths[] = {AffineKernelPath::avx2, AffineKernelPath::portable};
constexpr std::int64_t kWidths[] = {2, 3, 4, 5, 6, 8};
constexpr std::int64_t kGroupSizes[] = {32, 64, 128};
constexpr at::ScalarType kTypes[] = {at::kFloat, at::kHalf, at::kBFloat16};

std::string pathName(AffineKernelPath path) {
    return path == AffineKernelPath::avx2 ? "avx2" : "portable";
}

struct Packed {
    QuantizedWeights weights;
    std::int64_t groupSize;
    std::int64_t bits;

    Packed(std::int64_t outputs, std::int64_t inputs, std::int64_t groupSize_, std::int64_t bits_)
        : weights(quantize(at::randn({outputs, inputs}), groupSize_, bits_)),
          groupSize(groupSize_),
          bits(bits_) {}

    at::Tensor product(const at::Tensor& x, at::ScalarType scaleType = at::kFloat) const {
        return quantizedMatmul(x, weights.weight, weights.scales.to(scaleType), weights.biases.to(scaleType),
                               groupSize, bits);
    }
};

// The kernels must match the float32 reference of the same (widened) numbers up to float32
// summation error, measured against Σ|x|·(|scale|·code + |bias|) because the grouped form cancels
// where the dequantized weight is near zero, plus the rounding of a narrower result type.
struct Expectation {
    at::Tensor expected;
    at::Tensor allowed;
    at::ScalarType type;

    Expectation(const at::Tensor& x, const Packed& packed, at::ScalarType scaleType)
        : type(c10::promoteTypes(x.scalar_type(), scaleType)) {
        const at::Tensor scales = packed.weights.scales.to(scaleType).to(at::kFloat);
        const at::Tensor biases = packed.weights.biases.to(scaleType).to(at::kFloat);
        const at::Tensor wideX = x.to(at::kFloat);
        expected = quantizedMatmulReference(wideX, packed.weights.weight, scales, biases, packed.groupSize,
                                            packed.bits);
        const at::Tensor magnitude = at::matmul(
            wideX.abs(),
            dequantize(packed.weights.weight, scales.abs(), biases.abs(), packed.groupSize, packed.bits).t());
        const double resultRounding = type == at::kFloat ? 0.0 : (type == at::kHalf ? 1.0 / 1024 : 1.0 / 128);
        allowed = 3e-5 * magnitude + resultRounding * expected.abs() + 1e-6;
    }

    void check(const at::Tensor& actual) const {
        ASSERT_EQ(actual.scalar_type(), type);
        const at::Tensor error = (actual.to(at::kFloat) - expected).abs();
        EXPECT_TRUE((error <= allowed).all().item<bool>())
            << "largest excess " << (error - allowed).max().item<float>();
    }
};

// The table checks arithmetic, not the split over threads (which has its own test below): on one
// thread its hundreds of small products do not wait on thread wake-ups when the machine is busy.
class OneIntraOpThread {
public:
    OneIntraOpThread() : previous_(at::get_num_threads()) { at::set_num_threads(1); }
    ~OneIntraOpThread() { at::set_num_threads(previous_); }
    OneIntraOpThread(const OneIntraOpThread&) = delete;
    OneIntraOpThread& operator=(const OneIntraOpThread&) = delete;

private:
    int previous_;
};

TEST(QuantizedMatmulKernelTest, EveryWidthGroupSizeTypeAndRowCountMatchesTheReferenceOnBothPaths) {
    at::manual_seed(11);
    const OneIntraOpThread oneThread;
    for (const std::int64_t bits : kWidths) {
        for (const std::int64_t groupSize : kGroupSizes) {
            // Three groups per row: the row length is no multiple of a whole eight-word load.
            const Packed packed(37, 3 * groupSize, groupSize, bits);
            for (const std::int64_t rows : {1, 3, 16, 600}) {
                const at::Tensor x = at::randn({rows, 3 * groupSize});
                for (const at::ScalarType xType : kTypes) {
                    for (const at::ScalarType scaleType : kTypes) {
                        SCOPED_TRACE(std::to_string(bits) + " bits, group " + std::to_string(groupSize) +
                                     ", " + std::to_string(rows) + " rows, x " + c10::toString(xType) +
                                     ", scales " + c10::toString(scaleType));
                        const at::Tensor typedX = x.to(xType);
                        const Expectation expectation(typedX, packed, scaleType);
                        for (const AffineKernelPath path : kPaths) {
                            SCOPED_TRACE(pathName(path));
                            const ScopedAffineKernelPath forced(path);
                            expectation.check(packed.product(typedX, scaleType));
                        }
                    }
                }
            }
        }
    }
}

TEST(QuantizedMatmulKernelTest, ARowInABatchEqualsTheSameRowAloneBitForBit) {
    at::manual_seed(12);
    for (const std::int64_t bits : kWidths) {
        const Packed packed(45, 256, 64, bits);
        // Eleven rows fill three blocks of three and a block of two.
        const at::Tensor x = at::randn({11, 256});
        for (const at::ScalarType scaleType : {at::kFloat, at::kBFloat16}) {
            at::Tensor byPath[2];
            for (std::size_t p = 0; p < 2; ++p) {
                SCOPED_TRACE(std::to_string(bits) + " bits, scales " + c10::toString(scaleType) + ", " +
                             pathName(kPaths[p]));
                const ScopedAffineKernelPath forced(kPaths[p]);
                const at::Tensor batch = packed.product(x, scaleType);
                for (std::int64_t row = 0; row < x.size(0); ++row) {
                    EXPECT_TRUE(
                        at::equal(packed.product(x.narrow(0, row, 1), scaleType), batch.narrow(0, row, 1)))
                        << "row " << row;
                }
                byPath[p] = batch.to(at::kFloat);
            }
            EXPECT_TRUE(at::allclose(byPath[0], byPath[1], 1e-4, 1e-4)) << bits << " bits";
        }
    }
}

TEST(QuantizedMatmulKernelTest, OutputCountsThatSplitUnevenlyOverThreadsAndLeadingAxesKeepTheirPlace) {
    at::manual_seed(13);
    // Megabytes of packed weight, so that the products spread over several threads, and an output
    // count that no piece count divides.
    const Packed packed(4099, 2048, 128, 4);
    for (const std::int64_t rows : {2, 20}) {
        const at::Tensor x = at::randn({rows, 1, 2048});
        for (const AffineKernelPath path : kPaths) {
            SCOPED_TRACE(std::to_string(rows) + " rows, " + pathName(path));
            const ScopedAffineKernelPath forced(path);
            const at::Tensor result = packed.product(x);
            EXPECT_EQ(result.sizes(), (at::IntArrayRef{rows, 1, 4099}));
            Expectation(x.reshape({rows, 2048}), packed, at::kFloat).check(result.reshape({rows, 4099}));
        }
    }
}

TEST(QuantizedMatmulKernelTest, PiecesCoverEveryIndexOnceAndTheFirstFailureReachesTheCaller) {
    const struct {
        std::int64_t count;
        std::int64_t threads;
        std::int64_t pieces;
    } cases[] = {{1, 4, 16}, {7, 1, 4}, {7, 4, 16}, {1001, 3, 12}, {1001, 8, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " indices, " + std::to_string(c.threads) + " threads, " +
                     std::to_string(c.pieces) + " pieces");
        std::vector<std::atomic<int>> visits(static_cast<std::size_t>(c.count));
        parallelForPieces(c.count, c.threads, c.pieces, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t i = begin; i < end; ++i) {
                ++visits[static_cast<std::size_t>(i)];
            }
        });
        for (std::int64_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(visits[static_cast<std::size_t>(i)].load(), 1) << "index " << i;
        }
        EXPECT_THROW(parallelForPieces(c.count, c.threads, c.pieces,
                                       [](std::int64_t begin, std::int64_t) {
                                           if (begin == 0) {
                                               throw std::length_error("first piece");
                                           }
                                       }),
                     std::length_error);
    }
    const int threads = at::get_num_threads();
    EXPECT_EQ(kernelThreadsFor(1), 1);
    EXPECT_EQ(kernelThreadsFor(std::int64_t{1} << 40), threads);
    at::parallel_for(
        0, 2, 1, [&](std::int64_t, std::int64_t) { EXPECT_EQ(kernelThreadsFor(std::int64_t{1} << 40), 1); });
}

// The kernels widen half-width scales themselves; every one of the 65536 bit patterns must give the
// value the library's conversions give, subnormals, infinities and signed zeros included.
TEST(QuantizedMatmulKernelTest, HalfWidthScalesWidenExactlyAsTheLibraryDoes) {
    const auto bitsOf = [](float value) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        return bits;
    };
    for (std::uint32_t pattern = 0; pattern <= 0xFFFF; ++pattern) {
        const auto bits = static_cast<std::uint16_t>(pattern);
        const float half = static_cast<float>(c10::Half(bits, c10::Half::from_bits()));
        const float brain = static_cast<float>(c10::BFloat16(bits, c10::BFloat16::from_bits()));
        if (std::isnan(half)) {
            EXPECT_TRUE(std::isnan(widenFloat16(bits))) << pattern;
        } else {
            EXPECT_EQ(bitsOf(widenFloat16(bits)), bitsOf(half)) << pattern;
        }
        if (std::isnan(brain)) {
            EXPECT_TRUE(std::isnan(widenBFloat16(bits))) << pattern;
        } else {
            EXPECT_EQ(bitsOf(widenBFloat16(bits)), bitsOf(brain)) << pattern;
        }
    }
}

TEST(QuantizedMatmulKernelTest, WhatTheKernelsDoNotTakeGoesToTheReferencePath) {
    at::manual_seed(14);
    // Stacked weights broadcast against the input's leading axis.
    const QuantizedWeights stacked = quantize(at::randn({3, 8, 64}), 32, 4);
    const at::Tensor x = at::randn({3, 2, 64});
    EXPECT_TRUE(
        at::equal(quantizedMatmul(x, stacked.weight, stacked.scales, stacked.biases, 32, 4),
                  quantizedMatmulReference(x, stacked.weight, stacked.scales, stacked.biases, 32, 4)));

    const QuantizedWeights packed = quantize(at::randn({8, 64}), 32, 4);
    const auto failure = [&](const at::Tensor& input, const std::optional<at::Tensor>& biases,
                             std::int64_t bits) {
        try {
            quantizedMatmul(input, packed.weight, packed.scales, biases, 32, bits);
        } catch (const QuantizationError& error) {
            return std::optional<QuantizationError::Case>(error.errorCase());
        }
        return std::optional<QuantizationError::Case>();
    };
    EXPECT_EQ(failure(at::randn({2, 64}), std::nullopt, 4), QuantizationError::Case::shapeMismatch);
    EXPECT_EQ(failure(at::randn({2, 48}), packed.biases, 4), QuantizationError::Case::shapeMismatch);
    EXPECT_EQ(failure(at::randn({2, 64}), packed.biases, 7), QuantizationError::Case::unsupportedBits);
}

}  // namespace
}  // namespace zandrel
