// Scaled-dot-product attention, tiled online-softmax kernel against the explicit path (matrix
// product, float32 softmax, matrix product) in the same run: 8 query heads over 2 key/value
// heads, head dimension 128, bfloat16, causal mask aligned to the last key; one query row (a
// decode step) and 512 rows (a prompt chunk) over 4096 and 16384 keys. Counters: the explicit
// path's best time and `speedup` = explicit / kernel.
#include <ATen/ATen.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include "tensor/ScaledDotProductAttention.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kQueryHeads = 8;
constexpr std::int64_t kKeyHeads = 2;
constexpr std::int64_t kDimension = 128;
constexpr int kReferenceRuns = 3;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void attentionKernelVersusExplicit(benchmark::State& state) {
    const std::int64_t queries = state.range(0);
    const std::int64_t keys = state.range(1);
    at::manual_seed(0);
    const at::Tensor q = at::randn({1, kQueryHeads, queries, kDimension}).to(at::kBFloat16);
    const at::Tensor k = at::randn({1, kKeyHeads, keys, kDimension}).to(at::kBFloat16);
    const at::Tensor v = at::randn({1, kKeyHeads, keys, kDimension}).to(at::kBFloat16);
    const float scale = 1.0f / std::sqrt(static_cast<float>(kDimension));
    const zandrel::AttentionMask causal = zandrel::AttentionMask::causal();

    double referenceBest = std::numeric_limits<double>::infinity();
    for (int run = 0; run < kReferenceRuns; ++run) {
        const auto start = Clock::now();
        at::Tensor output = zandrel::scaledDotProductAttentionReference(q, k, v, scale, causal);
        benchmark::DoNotOptimize(output.data_ptr());
        referenceBest = std::min(referenceBest, secondsSince(start));
    }

    double kernelBest = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        const auto start = Clock::now();
        at::Tensor output = zandrel::scaledDotProductAttention(q, k, v, scale, causal);
        benchmark::DoNotOptimize(output.data_ptr());
        kernelBest = std::min(kernelBest, secondsSince(start));
    }
    state.counters["explicit_ms"] = referenceBest * 1e3;
    state.counters["kernel_best_ms"] = kernelBest * 1e3;
    state.counters["speedup"] = referenceBest / kernelBest;
}
BENCHMARK(attentionKernelVersusExplicit)
    ->ArgNames({"queries", "keys"})
    ->ArgsProduct({{1, 512}, {4096, 16384}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
