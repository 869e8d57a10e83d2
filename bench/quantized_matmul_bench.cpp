// The quantized product against the machine and against dense float32: 4-bit group-64 weights at
// decode shapes (1, 4 and 16 rows) and prefill (512 rows). Each figure is a ratio measured in this
// one run, each side timed by its fastest run: weight bytes per second over the copy bandwidth of
// a STREAM-style copy on ATen's threads, the speed-up over ATen's float32 product of the dequantized
// weight for one row, and the time over that dense product for prefill. `--quick` runs the smallest shape
// only, briefly.
#include <ATen/ATen.h>
#include <ATen/Parallel.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tensor/AffineQuantization.hpp"
#include "tensor/QuantizedMatmul.hpp"

namespace {

constexpr std::int64_t kGroupSize = 64;
constexpr std::int64_t kBits = 4;
constexpr std::int64_t kPrefillRows = 512;

using Clock = std::chrono::steady_clock;

struct Shape {
    std::int64_t outputs;
    std::int64_t inputs;
};

std::string shapeName(const Shape& shape) {
    return std::to_string(shape.outputs) + "x" + std::to_string(shape.inputs);
}

// A checkpoint's layout: packed words with bfloat16 scales and biases, and the dense float32
// weight they stand for as the comparison product's operand.
struct Weights {
    zandrel::QuantizedWeights packed;
    at::Tensor dense;

    explicit Weights(const Shape& shape) {
        const at::Tensor source = at::randn({shape.outputs, shape.inputs}).to(at::kBFloat16);
        packed = zandrel::quantize(source, kGroupSize, kBits);
        dense = zandrel::dequantize(packed.weight, packed.scales, packed.biases, kGroupSize, kBits)
                    .to(at::kFloat);
    }

    double packedBytes() const {
        return static_cast<double>(packed.weight.nbytes() + packed.scales.nbytes() + packed.biases.nbytes());
    }

    at::Tensor product(const at::Tensor& x) const {
        return zandrel::quantizedMatmul(x, packed.weight, packed.scales, packed.biases, kGroupSize, kBits);
    }
};

const Weights& weightsFor(const Shape& shape) {
    static std::map<std::pair<std::int64_t, std::int64_t>, std::unique_ptr<Weights>> cache;
    auto& entry = cache[{shape.outputs, shape.inputs}];
    if (!entry) {
        entry = std::make_unique<Weights>(shape);
    }
    return *entry;
}

template <typename Work>
double seconds(Work&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The fastest of a few timed runs, after one to warm caches and threads.
template <typename Work>
double bestSeconds(Work&& work, int runs) {
    work();
    double best = seconds(work);
    for (int run = 1; run < runs; ++run) {
        best = std::min(best, seconds(work));
    }
    return best;
}

// Bytes moved per second by a parallel copy of two 1 GiB buffers (read plus write), the way
// STREAM counts its copy kernel.
double copyBandwidth() {
    static const double bandwidth = [] {
        const std::int64_t count = std::int64_t{1} << 28;
        const at::Tensor source = at::rand({count});
        at::Tensor target = at::empty({count});
        const float* from = source.data_ptr<float>();
        float* to = target.data_ptr<float>();
        const double best = bestSeconds(
            [&] {
                at::parallel_for(0, count, 1 << 20, [&](std::int64_t begin, std::int64_t end) {
                    std::memcpy(to + begin, from + begin,
                                static_cast<std::size_t>(end - begin) * sizeof(float));
                });
            },
            5);
        return 2.0 * static_cast<double>(count) * sizeof(float) / best;
    }();
    return bandwidth;
}

// One line per benchmark in registration order; a benchmark that runs again (Google Benchmark
// first sizes its iteration count) replaces its line.
std::vector<std::pair<std::string, std::string>>& summary() {
    static std::vector<std::pair<std::string, std::string>> lines;
    return lines;
}

void addSummary(const std::string& name, const std::string& line) {
    for (auto& entry : summary()) {
        if (entry.first == name) {
            entry.second = line;
            return;
        }
    }
    summary().emplace_back(name, line);
}

// Every iteration is timed for Google Benchmark; the figures use the fastest one, the statistic
// the copy bandwidth and the dense products are measured with, so that busy-machine stalls do not
// fall on one side of a ratio only.
template <typename Work>
double timedLoop(benchmark::State& state, Work&& work) {
    double fastest = 0;
    for (auto _ : state) {
        const double elapsed = seconds(work);
        state.SetIterationTime(elapsed);
        fastest = fastest == 0 ? elapsed : std::min(fastest, elapsed);
    }
    return fastest;
}

void decode(benchmark::State& state, Shape shape, std::int64_t rows) {
    const Weights& weights = weightsFor(shape);
    const at::Tensor x = at::randn({rows, shape.inputs});
    const double perCall = timedLoop(state, [&] { benchmark::DoNotOptimize(weights.product(x).data_ptr()); });
    const double bytesPerSecond = weights.packedBytes() / perCall;
    const double fraction = bytesPerSecond / copyBandwidth();
    state.counters["weight_GBps"] = bytesPerSecond / 1e9;
    state.counters["of_copy_bandwidth"] = fraction;
    char line[256];
    if (rows == 1) {
        const double dense =
            bestSeconds([&] { benchmark::DoNotOptimize(at::matmul(x, weights.dense.t()).data_ptr()); }, 5);
        state.counters["speedup_vs_dense_f32"] = dense / perCall;
        std::snprintf(
            line, sizeof(line),
            "decode %-12s %2lld row : %6.1f GB/s = %4.0f%% of copy (goal 70%%), %5.1fx dense f32 (goal 4x)",
            shapeName(shape).c_str(), static_cast<long long>(rows), bytesPerSecond / 1e9, 100 * fraction,
            dense / perCall);
    } else {
        std::snprintf(line, sizeof(line), "decode %-12s %2lld rows: %6.1f GB/s = %4.0f%% of copy",
                      shapeName(shape).c_str(), static_cast<long long>(rows), bytesPerSecond / 1e9,
                      100 * fraction);
    }
    addSummary("decode" + shapeName(shape) + std::to_string(rows), line);
}

void prefill(benchmark::State& state, Shape shape) {
    const Weights& weights = weightsFor(shape);
    const at::Tensor x = at::randn({kPrefillRows, shape.inputs});
    const double perCall = timedLoop(state, [&] { benchmark::DoNotOptimize(weights.product(x).data_ptr()); });
    const double dense =
        bestSeconds([&] { benchmark::DoNotOptimize(at::matmul(x, weights.dense.t()).data_ptr()); }, 3);
    state.counters["time_over_dense_f32"] = perCall / dense;
    char line[256];
    std::snprintf(
        line, sizeof(line), "prefill %-12s %lld rows: %7.2f ms, %4.2fx the dense f32 time (goal <= 1.3x)",
        shapeName(shape).c_str(), static_cast<long long>(kPrefillRows), perCall * 1e3, perCall / dense);
    addSummary("prefill" + shapeName(shape), line);
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else {
            arguments.push_back(argv[i]);
        }
    }
    const std::vector<Shape> decodeShapes =
        quick ? std::vector<Shape>{{4096, 4096}}
              : std::vector<Shape>{{4096, 4096}, {11008, 4096}, {151936, 1024}};
    const std::vector<Shape> prefillShapes =
        quick ? std::vector<Shape>{{4096, 4096}} : std::vector<Shape>{{4096, 4096}, {11008, 4096}};
    const double minimumSeconds = quick ? 0.1 : 1.0;
    for (const Shape& shape : decodeShapes) {
        for (const std::int64_t rows : {1, 4, 16}) {
            benchmark::RegisterBenchmark(
                ("decode/" + shapeName(shape) + "/rows:" + std::to_string(rows)).c_str(), decode, shape, rows)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(minimumSeconds);
        }
    }
    for (const Shape& shape : prefillShapes) {
        benchmark::RegisterBenchmark(("prefill/" + shapeName(shape) + "/rows:512").c_str(), prefill, shape)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(minimumSeconds);
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    std::printf("copy bandwidth (STREAM-style, %d threads): %.1f GB/s\n", at::get_num_threads(),
                copyBandwidth() / 1e9);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nsummary\n");
    for (const auto& [name, line] : summary()) {
        std::printf("  %s\n", line.c_str());
    }
    return 0;
}
