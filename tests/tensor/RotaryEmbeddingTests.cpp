#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "tensor/RotaryEmbedding.hpp"

namespace zandrel {
namespace {

// The rotation written out element by element in double precision. `offsets` has one entry per
// batch row.
at::Tensor directRope(const at::Tensor& a, std::int64_t dims, bool traditional, double base, double scale,
                      const std::vector<std::int64_t>& offsets) {
    const at::Tensor input = a.to(at::kDouble).contiguous();
    at::Tensor expected = input.clone();
    const std::int64_t rows = input.size(0);
    const std::int64_t middle = input.numel() / (rows * input.size(-2) * input.size(-1));
    const at::Tensor x = input.reshape({rows, middle, input.size(-2), input.size(-1)});
    at::Tensor y = expected.view(x.sizes());
    auto in = x.accessor<double, 4>();
    auto out = y.accessor<double, 4>();
    const std::int64_t half = dims / 2;
    for (std::int64_t b = 0; b < rows; ++b) {
        for (std::int64_t m = 0; m < middle; ++m) {
            for (std::int64_t t = 0; t < x.size(2); ++t) {
                for (std::int64_t i = 0; i < half; ++i) {
                    const double theta = static_cast<double>(t + offsets[static_cast<std::size_t>(b)]) *
                                         scale *
                                         std::pow(base, -static_cast<double>(i) / static_cast<double>(half));
                    const std::int64_t first = traditional ? 2 * i : i;
                    const std::int64_t second = traditional ? 2 * i + 1 : i + half;
                    const double x1 = in[b][m][t][first];
                    const double x2 = in[b][m][t][second];
                    out[b][m][t][first] = x1 * std::cos(theta) - x2 * std::sin(theta);
                    out[b][m][t][second] = x1 * std::sin(theta) + x2 * std::cos(theta);
                }
            }
        }
    }
    return expected.to(at::kFloat);
}

TEST(RotaryEmbeddingTest, MatchesTheDirectFormulaForBothPairings) {
    struct Case {
        std::int64_t dims;
        bool traditional;
        float base;
        float scale;
        std::int64_t offset;
    };
    at::manual_seed(13);
    const at::Tensor a = at::randn({2, 3, 6, 8});
    for (const Case& c : {Case{8, false, 10000.0F, 1.0F, 0}, Case{8, true, 10000.0F, 1.0F, 0},
                          Case{8, false, 500.0F, 0.25F, 7}, Case{6, true, 10000.0F, 2.0F, 3},
                          Case{4, false, 10000.0F, 1.0F, 11}}) {
        const at::Tensor y = rope(a, c.dims, c.traditional, c.base, c.scale, c.offset);
        EXPECT_EQ(y.sizes(), a.sizes());
        EXPECT_TRUE(at::allclose(
            y, directRope(a, c.dims, c.traditional, c.base, c.scale, {c.offset, c.offset}), 1e-5, 1e-5))
            << c.dims << " " << c.traditional << " " << c.offset;
        // Features past dims pass through untouched.
        EXPECT_TRUE(at::equal(y.narrow(-1, c.dims, 8 - c.dims), a.narrow(-1, c.dims, 8 - c.dims)));
    }
    EXPECT_FALSE(at::allclose(rope(a, 8, true, 10000.0F, 1.0F, 2), rope(a, 8, false, 10000.0F, 1.0F, 2)));
}

TEST(RotaryEmbeddingTest, AnOffsetContinuesALongerRun) {
    at::manual_seed(14);
    const at::Tensor run = at::randn({2, 2, 9, 16});
    const at::Tensor whole = rope(run, 16, false, 10000.0F, 1.0F, 0);
    const at::Tensor tail = rope(run.narrow(2, 4, 5), 16, false, 10000.0F, 1.0F, 4);
    EXPECT_TRUE(at::allclose(tail, whole.narrow(2, 4, 5), 1e-6, 1e-6));

    // One offset per batch row: each row as if rotated alone.
    const at::Tensor a = run.narrow(2, 0, 3);
    const at::Tensor perRow = rope(a, 16, true, 10000.0F, 1.0F, at::tensor({2, 5}, at::kInt));
    EXPECT_TRUE(at::allclose(perRow[0], rope(a.narrow(0, 0, 1), 16, true, 10000.0F, 1.0F, 2)[0], 1e-6, 1e-6));
    EXPECT_TRUE(at::allclose(perRow[1], rope(a.narrow(0, 1, 1), 16, true, 10000.0F, 1.0F, 5)[0], 1e-6, 1e-6));
    EXPECT_TRUE(at::allclose(rope(a, 16, true, 10000.0F, 1.0F, at::scalar_tensor(3, at::kLong)),
                             rope(a, 16, true, 10000.0F, 1.0F, 3)));
}

TEST(RotaryEmbeddingTest, CustomFrequenciesReplaceTheBase) {
    at::manual_seed(15);
    const at::Tensor a = at::randn({1, 5, 8});
    // freqs_i = base^(i/(dims/2)) is the base's own schedule.
    const at::Tensor freqs = at::pow(10000.0, at::arange(4, at::kDouble) / 4).to(at::kFloat);
    EXPECT_TRUE(at::allclose(rope(a, 8, false, std::nullopt, 1.0F, 1, freqs),
                             rope(a, 8, false, 10000.0F, 1.0F, 1), 1e-5, 1e-5));
    const at::Tensor slow = at::full({4}, 1e6F);
    EXPECT_TRUE(at::allclose(rope(a, 8, false, std::nullopt, 1.0F, 0, slow), a, 0.0, 1e-4));
}

TEST(RotaryEmbeddingTest, RoundsOnceToTheInputType) {
    at::manual_seed(16);
    const at::Tensor a = at::randn({2, 4, 8}).to(at::kBFloat16);
    const at::Tensor y = rope(a, 8, false, 10000.0F, 1.0F, 3);
    EXPECT_EQ(y.scalar_type(), at::kBFloat16);
    EXPECT_TRUE(at::equal(y, rope(a.to(at::kFloat), 8, false, 10000.0F, 1.0F, 3).to(at::kBFloat16)));
}

TEST(RotaryEmbeddingTest, RefusesBadArguments) {
    const at::Tensor a = at::randn({2, 4, 8});
    const at::Tensor freqs = at::ones({4});
    EXPECT_THROW(rope(at::randn({4, 8}), 8, false, 10000.0F, 1.0F, 0), std::invalid_argument);
    EXPECT_THROW(rope(a, 7, false, 10000.0F, 1.0F, 0), std::invalid_argument);
    EXPECT_THROW(rope(a, 10, false, 10000.0F, 1.0F, 0), std::invalid_argument);
    EXPECT_THROW(rope(a, 0, false, 10000.0F, 1.0F, 0), std::invalid_argument);
    EXPECT_THROW(rope(a, 8, false, 10000.0F, 1.0F, 0, freqs), std::invalid_argument);
    EXPECT_THROW(rope(a, 8, false, std::nullopt, 1.0F, 0), std::invalid_argument);
    EXPECT_THROW(rope(a, 8, false, std::nullopt, 1.0F, 0, at::ones({8})), std::invalid_argument);
    EXPECT_THROW(rope(a, 8, false, 10000.0F, 1.0F, at::tensor({1, 2, 3}, at::kInt)), std::invalid_argument);
    EXPECT_THROW(rope(a, 8, false, 10000.0F, 1.0F, at::tensor({1.0F, 2.0F})), std::invalid_argument);
    EXPECT_THROW(rope(a.to(at::kInt), 8, false, 10000.0F, 1.0F, 0), std::invalid_argument);
}

}  // namespace
}  // namespace zandrel
