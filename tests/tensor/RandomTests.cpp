#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "tensor/Random.hpp"
#include "tensor/RandomError.hpp"
#include "tensor/RandomState.hpp"

namespace zandrel {
namespace {

std::vector<std::uint32_t> unsignedWords(const at::Tensor& int32Words) {
    std::vector<std::uint32_t> result;
    for (const std::int32_t word : std::vector<std::int32_t>(
             int32Words.data_ptr<std::int32_t>(), int32Words.data_ptr<std::int32_t>() + int32Words.numel())) {
        result.push_back(static_cast<std::uint32_t>(word));
    }
    return result;
}

double sampleMean(const at::Tensor& values) {
    return values.to(at::kDouble).mean().item<double>();
}

double sampleVariance(const at::Tensor& values) {
    return values.to(at::kDouble).var().item<double>();
}

TEST(RandomTest, ReproducesTheFrameworkTestVectors) {
    EXPECT_EQ(random::key(0), (RandomKey{0, 0}));
    EXPECT_EQ(random::key(0x0000000500000007ULL), (RandomKey{5, 7}));

    const auto [first, second] = random::split(random::key(0));
    EXPECT_EQ(first, (RandomKey{4146024105U, 967050713U}));
    EXPECT_EQ(second, (RandomKey{2718843009U, 1272950319U}));
    EXPECT_EQ(random::split(random::key(0), 3),
              (std::vector<RandomKey>{
                  {2467461003U, 428148500U}, {3186719485U, 3840466878U}, {2562233961U, 1946702221U}}));

    EXPECT_EQ(unsignedWords(random::bits({3}, 4, random::key(0))),
              (std::vector<std::uint32_t>{4146024105U, 1351547692U, 2718843009U}));
    EXPECT_EQ(unsignedWords(random::bits({}, 4, random::key(0))), (std::vector<std::uint32_t>{1797259609U}));
    EXPECT_EQ(unsignedWords(random::bits({}, 4, random::key(1))), (std::vector<std::uint32_t>{507451445U}));

    const at::Tensor halves = random::bits({5}, 2, random::key(0));
    ASSERT_EQ(halves.scalar_type(), at::kShort);
    EXPECT_TRUE(at::equal(halves.to(at::kInt).bitwise_and(0xFFFF),
                          at::tensor({20137, 63263, 64300, 20622, 16513}, at::kInt)));

    const at::Tensor unit = random::uniform(0.0F, 1.0F, {}, DType::float32, random::key(0));
    EXPECT_EQ(unit.item<float>(), static_cast<float>(1797259609U) / static_cast<float>(UINT32_MAX));

    RandomState seeded(0);
    EXPECT_EQ(seeded.next(), (RandomKey{2718843009U, 1272950319U}));
}

TEST(RandomTest, BitsTakeTheShapeAndTruncateTheSameWordsToNarrowerWidths) {
    const RandomKey key = random::key(42);
    EXPECT_EQ(random::bits({2, 3}, 4, key).sizes(), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(random::bits({0, 4}, 2, key).numel(), 0);
    EXPECT_TRUE(random::split(key, 0).empty());

    // Five bytes need the same two words as two full words do.
    const at::Tensor words = random::bits({2}, 4, key);
    const at::Tensor bytes = random::bits({5}, 1, key);
    ASSERT_EQ(bytes.scalar_type(), at::kByte);
    const auto* wordBytes = static_cast<const std::uint8_t*>(words.data_ptr());
    EXPECT_TRUE(at::equal(bytes, at::from_blob(const_cast<std::uint8_t*>(wordBytes), {5}, at::kByte)));

    EXPECT_TRUE(at::equal(random::bits({7}, 4, key), random::bits({7}, 4, key)));
    EXPECT_FALSE(at::equal(random::bits({7}, 4, key), random::bits({7}, 4, random::key(43))));
}

TEST(RandomTest, HalfWidthUniformRoundsEveryStepInItsOwnType) {
    const RandomKey key = random::key(0);
    const at::Tensor bf16 = random::uniform(-2.0F, 3.0F, {}, DType::bfloat16, key);
    ASSERT_EQ(bf16.scalar_type(), at::kBFloat16);
    EXPECT_EQ(bf16.to(at::kFloat).item<float>(), 0.09375F);
    const at::Tensor f16 = random::uniform(-2.0F, 3.0F, {}, DType::float16, key);
    ASSERT_EQ(f16.scalar_type(), at::kHalf);
    EXPECT_EQ(f16.to(at::kFloat).item<float>(), 0.091796875F);

    // Fractions within half a step of 1 would round up to 1 in these types without the clamp.
    for (const DType dtype : {DType::bfloat16, DType::float16, DType::float32}) {
        const at::Tensor values = random::uniform(0.0F, 1.0F, {40000}, dtype, random::key(5)).to(at::kFloat);
        EXPECT_LT(values.max().item<float>(), 1.0F) << dtypeName(dtype);
        EXPECT_GE(values.min().item<float>(), 0.0F) << dtypeName(dtype);
    }
}

TEST(RandomTest, DistributionsHaveTheirMomentsOnAFixedKey) {
    const RandomKey key = random::key(1234);
    constexpr std::int64_t count = 20000;
    const double pi = std::acos(-1.0);
    struct Case {
        const char* name;
        std::function<at::Tensor()> draw;
        double mean;
        double variance;
    };
    const std::vector<Case> cases = {
        {"uniform", [&] { return random::uniform(-1.0F, 3.0F, {count}, DType::float32, key); }, 1.0,
         16.0 / 12.0},
        {"normal", [&] { return random::normal({count}, DType::float32, std::nullopt, std::nullopt, key); },
         0.0, 1.0},
        {"normal bf16", [&] { return random::normal({count}, DType::bfloat16, 2.0F, 0.5F, key); }, 2.0, 0.25},
        {"bernoulli", [&] { return random::bernoulli(0.3F, {count}, key); }, 0.3, 0.21},
        {"randint", [&] { return random::randint(-3, 7, {count}, DType::int32, key); }, 1.5, 99.0 / 12.0},
        {"gumbel", [&] { return random::gumbel({count}, key); }, 0.5772156649, pi * pi / 6.0},
    };
    for (const Case& c : cases) {
        const at::Tensor values = c.draw();
        EXPECT_EQ(values.numel(), count) << c.name;
        EXPECT_NEAR(sampleMean(values), c.mean, 0.05 * std::sqrt(c.variance) + 0.01) << c.name;
        EXPECT_NEAR(sampleVariance(values), c.variance, 0.08 * c.variance) << c.name;
    }
}

TEST(RandomTest, NormalIsTheScaledInverseErrorFunctionOfASymmetricUniformDraw) {
    const RandomKey key = random::key(77);
    const at::Tensor values = random::normal({4000}, DType::float32, std::nullopt, std::nullopt, key);
    const at::Tensor fractions =
        random::uniform(std::nextafter(-1.0F, 0.0F), 1.0F, {4000}, DType::float32, key).to(at::kDouble);
    const at::Tensor expected = std::sqrt(2.0) * at::erfinv(fractions);
    EXPECT_TRUE(at::allclose(values.to(at::kDouble), expected, 1e-5, 1e-5));
}

TEST(RandomTest, RandintStaysInsideItsRangeAndBernoulliHonoursCertainties) {
    const at::Tensor small = random::randint(5, 6, {1000}, DType::int16, random::key(3));
    ASSERT_EQ(small.scalar_type(), at::kShort);
    EXPECT_TRUE(at::all(small == 5).item<bool>());
    const at::Tensor digits = random::randint(0, 10, {5000}, DType::uint8, random::key(3)).to(at::kInt);
    EXPECT_EQ(digits.min().item<int>(), 0);
    EXPECT_EQ(digits.max().item<int>(), 9);
    EXPECT_EQ(random::randint(0, 10, {}, DType::int64, random::key(0)).item<std::int64_t>(), 4);

    EXPECT_TRUE(at::all(random::bernoulli(1.0F, {3000}, random::key(9))).item<bool>());
    EXPECT_FALSE(at::any(random::bernoulli(0.0F, {3000}, random::key(9))).item<bool>());
    const at::Tensor perColumn = random::bernoulli(at::tensor({0.0F, 1.0F}), {500, 2}, random::key(9));
    EXPECT_TRUE(at::equal(perColumn.sum(0).to(at::kLong), at::tensor({0, 500}, at::kLong)));
    EXPECT_EQ(random::bernoulli(at::full({4, 2}, 0.5F), random::key(9)).sizes(),
              (std::vector<std::int64_t>{4, 2}));
}

TEST(RandomTest, CategoricalFollowsTheSoftmaxOnBothSamplingPaths) {
    const at::Tensor probabilities = at::tensor({0.1F, 0.6F, 0.3F});
    const at::Tensor logits = at::log(probabilities);
    struct Case {
        const char* name;
        std::function<at::Tensor()> draw;
        std::vector<std::int64_t> shape;
    };
    const RandomKey key = random::key(31);
    const std::vector<Case> cases = {
        {"one row, sample shape (inverse CDF)",
         [&] {
             return random::categorical(logits.view({1, 3}), -1, {6000}, key);
         },
         {6000}},
        {"one row, sample count",
         [&] {
             return random::categoricalSamples(logits.view({1, 3}), 1, 6000, key);
         },
         {1, 6000}},
        {"many rows (Gumbel)",
         [&] {
             return random::categorical(logits.expand({6000, 3}), 1, key);
         },
         {6000}},
        {"one-dimensional logits",
         [&] { return random::categorical(logits.to(at::kBFloat16), 0, {6000}, key); },
         {6000}},
        {"columns along the first axis",
         [&] {
             return random::categoricalSamples(logits.view({3, 1}).expand({3, 2}), 0, 3000, key);
         },
         {2, 3000}},
    };
    for (const Case& c : cases) {
        const at::Tensor samples = c.draw();
        ASSERT_EQ(samples.scalar_type(), at::kInt) << c.name;
        ASSERT_EQ(samples.sizes(), c.shape) << c.name;
        const at::Tensor frequencies = at::bincount(samples.flatten().to(at::kLong), {}, 3).to(at::kFloat) /
                                       static_cast<float>(samples.numel());
        EXPECT_TRUE(at::allclose(frequencies, probabilities, 0.0, 0.03)) << c.name << frequencies;
    }

    const at::Tensor certain = at::tensor({-INFINITY, 0.0F, -INFINITY}).view({1, 3});
    EXPECT_TRUE(at::all(random::categorical(certain, -1, {200}, key) == 1).item<bool>());
    const at::Tensor infinite = at::tensor({1.0F, INFINITY, 2.0F}).view({1, 3});
    EXPECT_TRUE(at::all(random::categorical(infinite, -1, {200}, key) == 1).item<bool>());
    EXPECT_TRUE(at::all(random::categorical(certain.expand({4, 3}), -1, {50, 4}, key) == 1).item<bool>());
}

TEST(RandomTest, RefusesArgumentsNoDrawCanBeMadeFrom) {
    const RandomKey key = random::key(0);
    const at::Tensor logits = at::zeros({2, 3});
    const std::vector<std::pair<std::function<void()>, RandomErrorCase>> cases = {
        {[&] { random::bits({2}, 3, key); }, RandomErrorCase::invalidBitWidth},
        {[&] {
             random::bits({2, -1}, 4, key);
         },
         RandomErrorCase::invalidShape},
        {[&] { random::split(key, -1); }, RandomErrorCase::invalidCount},
        {[&] { random::uniform(0, 1, {2}, DType::int32, key); }, RandomErrorCase::unsupportedDType},
        {[&] { random::normal({2}, DType::uint8, std::nullopt, std::nullopt, key); },
         RandomErrorCase::unsupportedDType},
        {[&] { random::randint(0, 5, {2}, DType::float32, key); }, RandomErrorCase::unsupportedDType},
        {[&] { random::randint(0, 5, {2}, DType::uint32, key); }, RandomErrorCase::unsupportedDType},
        {[&] { random::randint(5, 5, {2}, DType::int32, key); }, RandomErrorCase::invalidRange},
        {[&] { random::randint(0, 300, {2}, DType::uint8, key); }, RandomErrorCase::invalidRange},
        {[&] { random::bernoulli(at::full({3}, 0.5F), {2}, key); }, RandomErrorCase::invalidShape},
        {[&] { random::bernoulli(at::full({2}, 0.5, at::kDouble), {2}, key); },
         RandomErrorCase::unsupportedDType},
        {[&] { random::categorical(logits, 2, key); }, RandomErrorCase::invalidAxis},
        {[&] { random::categorical(logits, -3, key); }, RandomErrorCase::invalidAxis},
        {[&] { random::categorical(logits, -1, {3}, key); }, RandomErrorCase::invalidShape},
        {[&] {
             random::categorical(logits, -1, {2, 1}, key);
         },
         RandomErrorCase::invalidShape},
        {[&] {
             random::categorical(at::zeros({2, 0}), -1, key);
         },
         RandomErrorCase::invalidShape},
        {[&] {
             random::categorical(at::zeros({2, 3}, at::kInt), -1, key);
         },
         RandomErrorCase::unsupportedDType},
        {[&] { random::categoricalSamples(logits, -1, -2, key); }, RandomErrorCase::invalidCount},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        try {
            cases[i].first();
            ADD_FAILURE() << "case " << i << " was accepted";
        } catch (const RandomError& error) {
            EXPECT_EQ(error.errorCase(), cases[i].second) << "case " << i << ": " << error.what();
        }
    }
}

TEST(RandomStateTest, EachRequestOwnsItsSequence) {
    RandomState first(7);
    RandomState second(7);
    RandomState other(8);
    const RandomKey a = first.next();
    EXPECT_NE(other.next(), a);
    EXPECT_EQ(second.next(), a);
    EXPECT_EQ(first.next(), second.next());
    EXPECT_NE(first.next(), a);

    first.seed(0);
    EXPECT_EQ(first.key(), random::key(0));
    EXPECT_EQ(first.next(), random::split(random::key(0)).second);
}

TEST(RandomStateTest, TheSharedDefaultHandsOutEachKeyOnceAcrossThreads) {
    constexpr int threads = 4;
    constexpr int draws = 50;
    RandomState::seedDefault(11);
    std::vector<std::vector<RandomKey>> drawn(threads);
    {
        std::vector<std::jthread> workers;
        for (auto& keys : drawn) {
            workers.emplace_back([&keys] {
                for (int i = 0; i < draws; ++i) {
                    keys.push_back(RandomState::nextDefault());
                }
            });
        }
    }
    std::set<RandomKey> expected;
    RandomState replay(11);
    for (int i = 0; i < threads * draws; ++i) {
        expected.insert(replay.next());
    }
    std::set<RandomKey> actual;
    for (const auto& keys : drawn) {
        actual.insert(keys.begin(), keys.end());
    }
    EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace zandrel
