#include "tensor/kernels/AffineQmvAvx2.hpp"

#include <ATen/Parallel.h>
#include <immintrin.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace zandrel {

namespace {

constexpr int kLanes = 8;
// Input rows that share one pass over a weight row; each keeps its own accumulators, so the
// blocking never changes a row's arithmetic. The loops over a block's rows are unrolled so that
// the accumulators stay in registers.
constexpr std::int64_t kRowBlock = 4;
constexpr std::int64_t kMaximumGroupSize = 128;

bool isPowerOfTwoWidth(std::int64_t bits) {
    return bits == 2 || bits == 4 || bits == 8;
}

// Power-of-two codes are unpacked eight words at a time, one word per lane, so a step yields code
// j of eight different words rather than eight neighbouring codes. Instead of shuffling the codes
// back into place, the inputs are put once into the order the steps produce: entry t·8 + l of a
// group is the input that meets lane l of step t. Groups shorter than eight words repeat their
// words across the lanes, each copy starting at a later code.
std::vector<std::int64_t> kernelInputOrder(std::int64_t groupSize, std::int64_t bits) {
    std::vector<std::int64_t> order(static_cast<std::size_t>(groupSize));
    for (std::int64_t i = 0; i < groupSize; ++i) {
        order[static_cast<std::size_t>(i)] = i;
    }
    if (!isPowerOfTwoWidth(bits)) {
        return order;
    }
    const std::int64_t codesPerWord = 32 / bits;
    const std::int64_t words = groupSize / codesPerWord;
    const std::int64_t wordsPerLoad = words < kLanes ? words : kLanes;
    const std::int64_t replicas = kLanes / wordsPerLoad;
    const std::int64_t stepsPerLoad = codesPerWord / replicas;
    for (std::int64_t load = 0; load < words / wordsPerLoad; ++load) {
        for (std::int64_t j = 0; j < stepsPerLoad; ++j) {
            const std::int64_t step = load * stepsPerLoad + j;
            for (std::int64_t lane = 0; lane < kLanes; ++lane) {
                const std::int64_t word = load * wordsPerLoad + lane % wordsPerLoad;
                const std::int64_t shift = (lane / wordsPerLoad) * (32 / replicas) + j * bits;
                order[static_cast<std::size_t>(step * kLanes + lane)] = word * codesPerWord + shift / bits;
            }
        }
    }
    return order;
}

// A fixed reduction tree, the same for every row.
inline float horizontalSum(__m256 v) {
    __m128 sum = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
    return _mm_cvtss_f32(sum);
}

// Unpacks a group of 2-, 4- or 8-bit codes in registers, one step of eight codes at a time.
template <int Bits, int GroupSize>
class PackedGroupDecoder {
public:
    explicit PackedGroupDecoder(const AffinePackedWeight& weight) : weight_(weight) {}

    static constexpr int kSteps = GroupSize / kLanes;

    void start(std::int64_t output, std::int64_t group) {
        words_ = weight_.rowWords(output) + group * kWords;
    }

    template <int Step>
    __m256 codes() const {
        const __m256i packed = load(words_ + Step / kStepsPerLoad * kWordsPerLoad);
        constexpr int kShift = Step % kStepsPerLoad * Bits;
        __m256i shifted;
        if constexpr (kReplicas == 1) {
            shifted = _mm256_srli_epi32(packed, kShift);
        } else {
            shifted = _mm256_srlv_epi32(
                packed,
                _mm256_setr_epi32(shiftOfLane(0) + kShift, shiftOfLane(1) + kShift, shiftOfLane(2) + kShift,
                                  shiftOfLane(3) + kShift, shiftOfLane(4) + kShift, shiftOfLane(5) + kShift,
                                  shiftOfLane(6) + kShift, shiftOfLane(7) + kShift));
        }
        return _mm256_cvtepi32_ps(_mm256_and_si256(shifted, _mm256_set1_epi32((1 << Bits) - 1)));
    }

private:
    static constexpr int kCodesPerWord = 32 / Bits;
    static constexpr int kWords = GroupSize / kCodesPerWord;
    static constexpr int kWordsPerLoad = kWords < kLanes ? kWords : kLanes;
    static constexpr int kReplicas = kLanes / kWordsPerLoad;
    static constexpr int kStepsPerLoad = kCodesPerWord / kReplicas;

    // Where the copy of its word that a lane reads starts.
    static constexpr int shiftOfLane(int lane) { return lane / kWordsPerLoad * (32 / kReplicas); }

    static __m256i load(const std::uint32_t* words) {
        if constexpr (kWordsPerLoad == kLanes) {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
        } else if constexpr (kWordsPerLoad == 4) {
            return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words)));
        } else {
            static_assert(kWordsPerLoad == 2);
            long long pair = 0;
            std::memcpy(&pair, words, sizeof(pair));
            return _mm256_set1_epi64x(pair);
        }
    }

    const AffinePackedWeight& weight_;
    const std::uint32_t* words_ = nullptr;
};

// Codes that straddle words (3, 5 and 6 bits) go through the bit-stream reader into a small
// buffer first, in their natural order.
class StreamGroupDecoder {
public:
    explicit StreamGroupDecoder(const AffinePackedWeight& weight) : weight_(weight) {}

    std::int64_t steps() const { return weight_.groupSize / kLanes; }

    void start(std::int64_t output, std::int64_t group) {
        decodeAffineCodes(weight_.rowWords(output), group * weight_.groupSize, weight_.groupSize,
                          weight_.bits, codes_.data());
    }

    __m256 codes(std::int64_t step) const { return _mm256_loadu_ps(codes_.data() + step * kLanes); }

private:
    const AffinePackedWeight& weight_;
    std::array<float, kMaximumGroupSize> codes_{};
};

// Adds steps `step` and `step + 1` of a group to every row's even and odd accumulators.
template <int Rows>
__attribute__((always_inline)) inline void accumulatePair(__m256 first, __m256 second, std::int64_t step,
                                                          const float* const* x, __m256 (&even)[Rows],
                                                          __m256 (&odd)[Rows]) {
#pragma GCC unroll 4
    for (int r = 0; r < Rows; ++r) {
        even[r] = _mm256_fmadd_ps(first, _mm256_loadu_ps(x[r] + step * kLanes), even[r]);
        odd[r] = _mm256_fmadd_ps(second, _mm256_loadu_ps(x[r] + (step + 1) * kLanes), odd[r]);
    }
}

template <int Rows, int Bits, int GroupSize, int... Pairs>
__attribute__((always_inline)) inline void accumulatePairs(const PackedGroupDecoder<Bits, GroupSize>& decoder,
                                                           const float* const* x, __m256 (&even)[Rows],
                                                           __m256 (&odd)[Rows],
                                                           std::integer_sequence<int, Pairs...>) {
    (accumulatePair<Rows>(decoder.template codes<2 * Pairs>(), decoder.template codes<2 * Pairs + 1>(),
                          2 * Pairs, x, even, odd),
     ...);
}

// Every step of a group, in order. Packed codes unroll completely so that every shift is a
// constant; every group has an even number of steps.
template <int Rows, int Bits, int GroupSize>
__attribute__((always_inline)) inline void accumulateGroup(const PackedGroupDecoder<Bits, GroupSize>& decoder,
                                                           const float* const* x, __m256 (&even)[Rows],
                                                           __m256 (&odd)[Rows]) {
    accumulatePairs<Rows>(decoder, x, even, odd,
                          std::make_integer_sequence<int, PackedGroupDecoder<Bits, GroupSize>::kSteps / 2>());
}

template <int Rows>
__attribute__((always_inline)) inline void accumulateGroup(const StreamGroupDecoder& decoder,
                                                           const float* const* x, __m256 (&even)[Rows],
                                                           __m256 (&odd)[Rows]) {
    for (std::int64_t step = 0; step < decoder.steps(); step += 2) {
        accumulatePair<Rows>(decoder.codes(step), decoder.codes(step + 1), step, x, even, odd);
    }
}

// Output `output` for input rows [firstRow, firstRow + Rows).
template <int Rows, typename Decoder>
void outputForRows(const AffineQmvProblem& problem, const float* orderedX, Decoder& decoder,
                   std::int64_t output, std::int64_t firstRow) {
    const AffinePackedWeight& weight = problem.weight;
    const std::int64_t groups = weight.groups();
    float total[Rows] = {};
    for (std::int64_t g = 0; g < groups; ++g) {
        // Two accumulators per row, for even and odd steps, halve the dependency chain of the
        // fused multiply-adds; the assignment is fixed, so the sum order is too.
        __m256 even[Rows];
        __m256 odd[Rows];
        const float* x[Rows];
#pragma GCC unroll 4
        for (int r = 0; r < Rows; ++r) {
            even[r] = _mm256_setzero_ps();
            odd[r] = _mm256_setzero_ps();
            x[r] = orderedX + (firstRow + r) * weight.inputs + g * weight.groupSize;
        }
        decoder.start(output, g);
        accumulateGroup<Rows>(decoder, x, even, odd);
        const float scale = weight.scale(output, g);
        const float bias = weight.bias(output, g);
#pragma GCC unroll 4
        for (int r = 0; r < Rows; ++r) {
            const float partial = horizontalSum(_mm256_add_ps(even[r], odd[r]));
            total[r] += scale * partial + bias * problem.groupSumsOfX[(firstRow + r) * groups + g];
        }
    }
    for (int r = 0; r < Rows; ++r) {
        problem.out[(firstRow + r) * weight.outputs + output] = total[r];
    }
}

template <typename Decoder>
void outputForAllRows(const AffineQmvProblem& problem, const float* orderedX, Decoder& decoder,
                      std::int64_t output) {
    for (std::int64_t first = 0; first < problem.rows; first += kRowBlock) {
        switch (problem.rows - first < kRowBlock ? problem.rows - first : kRowBlock) {
            case 1:
                outputForRows<1>(problem, orderedX, decoder, output, first);
                break;
            case 2:
                outputForRows<2>(problem, orderedX, decoder, output, first);
                break;
            case 3:
                outputForRows<3>(problem, orderedX, decoder, output, first);
                break;
            default:
                outputForRows<4>(problem, orderedX, decoder, output, first);
                break;
        }
    }
}

template <typename MakeDecoder>
void run(const AffineQmvProblem& problem, const float* orderedX, MakeDecoder makeDecoder) {
    at::parallel_for(0, problem.weight.outputs, problem.weight.outputGrain(),
                     [&](std::int64_t begin, std::int64_t end) {
                         auto decoder = makeDecoder();
                         for (std::int64_t n = begin; n < end; ++n) {
                             outputForAllRows(problem, orderedX, decoder, n);
                         }
                     });
}

template <int Bits>
void runPacked(const AffineQmvProblem& problem, const float* orderedX) {
    const AffinePackedWeight& weight = problem.weight;
    switch (weight.groupSize) {
        case 32:
            run(problem, orderedX, [&] { return PackedGroupDecoder<Bits, 32>(weight); });
            break;
        case 64:
            run(problem, orderedX, [&] { return PackedGroupDecoder<Bits, 64>(weight); });
            break;
        default:
            run(problem, orderedX, [&] { return PackedGroupDecoder<Bits, 128>(weight); });
            break;
    }
}

}  // namespace

void affineQmvAvx2(const AffineQmvProblem& problem) {
    const AffinePackedWeight& weight = problem.weight;
    const std::vector<std::int64_t> order = kernelInputOrder(weight.groupSize, weight.bits);
    std::vector<float> orderedX(static_cast<std::size_t>(problem.rows * weight.inputs));
    for (std::int64_t start = 0; start < problem.rows * weight.inputs; start += weight.groupSize) {
        for (std::int64_t i = 0; i < weight.groupSize; ++i) {
            orderedX[static_cast<std::size_t>(start + i)] =
                problem.x[start + order[static_cast<std::size_t>(i)]];
        }
    }
    switch (weight.bits) {
        case 2:
            runPacked<2>(problem, orderedX.data());
            break;
        case 4:
            runPacked<4>(problem, orderedX.data());
            break;
        case 8:
            runPacked<8>(problem, orderedX.data());
            break;
        default:
            run(problem, orderedX.data(), [&] { return StreamGroupDecoder(weight); });
            break;
    }
}

}  // namespace zandrel
