#include "tensor/kernels/AffineQmvAvx2.hpp"

#include <immintrin.h>

#include <array>
#include <cstring>
#include <utility>

// Only the functions marked with this carry AVX2 and FMA; they all live in the anonymous namespace.
// The file itself is built for the baseline processor, so every out-of-line copy of a shared inline
// function it emits is one the linker may safely pick for the whole program, and it includes no
// ATen or c10 header whose code could be inlined into a wide-instruction function.
#define ZANDREL_QMV_AVX2 __attribute__((target("avx2,fma")))
#define ZANDREL_QMV_AVX2_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

namespace zandrel {

namespace {

constexpr int kLanes = 8;
// Independent sums per input row and group: step s of a group goes to sum s mod 2, which halves the
// dependency chain of the fused multiply-adds. The assignment is the same however many rows share
// a pass, so the sum order is too.
constexpr int kAccumulators = 2;
// Input rows that share one pass over a weight row, each with its own sums, so that one unpacking
// of the codes serves four rows.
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
std::array<std::int64_t, kMaximumGroupSize> kernelInputOrder(std::int64_t groupSize, std::int64_t bits) {
    std::array<std::int64_t, kMaximumGroupSize> order{};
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
ZANDREL_QMV_AVX2_INLINE float groupPartial(const __m256 (&sums)[kAccumulators]) {
    const __m256 v = _mm256_add_ps(sums[0], sums[1]);
    __m128 sum = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
    return _mm_cvtss_f32(sum);
}

// Adds one step of eight codes to sum `Slot` of every row of the block.
template <int Rows, int Slot>
ZANDREL_QMV_AVX2_INLINE void accumulateStep(__m256 codes, std::int64_t offset, const float* const* x,
                                            __m256 (&sums)[Rows][kAccumulators]) {
#pragma GCC unroll 4
    for (int r = 0; r < Rows; ++r) {
        sums[r][Slot] = _mm256_fmadd_ps(codes, _mm256_loadu_ps(x[r] + offset), sums[r][Slot]);
    }
}

// Unpacks a group of 2-, 4- or 8-bit codes in registers, one step of eight codes at a time.
template <int Bits, int GroupSize>
class PackedGroupDecoder {
public:
    static constexpr int kSteps = GroupSize / kLanes;

    explicit PackedGroupDecoder(const AffinePackedWeight& weight) : weight_(weight) {}

    void start(std::int64_t output, std::int64_t group) {
        words_ = weight_.rowWords(output) + group * kWords;
    }

    template <int Rows>
    ZANDREL_QMV_AVX2_INLINE void accumulate(const float* const* x,
                                            __m256 (&sums)[Rows][kAccumulators]) const {
        accumulateSteps<Rows>(x, sums, std::make_integer_sequence<int, kSteps>());
    }

private:
    static constexpr int kCodesPerWord = 32 / Bits;
    static constexpr int kWords = GroupSize / kCodesPerWord;
    static constexpr int kWordsPerLoad = kWords < kLanes ? kWords : kLanes;
    static constexpr int kReplicas = kLanes / kWordsPerLoad;
    static constexpr int kStepsPerLoad = kCodesPerWord / kReplicas;

    // Every step unrolled, so that every shift is a constant.
    template <int Rows, int... Steps>
    ZANDREL_QMV_AVX2_INLINE void accumulateSteps(const float* const* x, __m256 (&sums)[Rows][kAccumulators],
                                                 std::integer_sequence<int, Steps...>) const {
        (accumulateStep<Rows, Steps % kAccumulators>(codes<Steps>(), Steps * kLanes, x, sums), ...);
    }

    template <int Step>
    ZANDREL_QMV_AVX2_INLINE __m256 codes() const {
        const __m256i packed = load(words_ + Step / kStepsPerLoad * kWordsPerLoad);
        constexpr int kShift = Step % kStepsPerLoad * Bits;
        __m256i shifted;
        if constexpr (kReplicas == 1) {
            // The top code of a word needs no mask after its shift.
            if constexpr (kShift + Bits == 32) {
                return _mm256_cvtepi32_ps(_mm256_srli_epi32(packed, kShift));
            }
            shifted = kShift == 0 ? packed : _mm256_srli_epi32(packed, kShift);
        } else {
            shifted = _mm256_srlv_epi32(
                packed,
                _mm256_setr_epi32(shiftOfLane(0) + kShift, shiftOfLane(1) + kShift, shiftOfLane(2) + kShift,
                                  shiftOfLane(3) + kShift, shiftOfLane(4) + kShift, shiftOfLane(5) + kShift,
                                  shiftOfLane(6) + kShift, shiftOfLane(7) + kShift));
        }
        return _mm256_cvtepi32_ps(_mm256_and_si256(shifted, _mm256_set1_epi32((1 << Bits) - 1)));
    }

    // Where the copy of its word that a lane reads starts.
    static constexpr int shiftOfLane(int lane) { return lane / kWordsPerLoad * (32 / kReplicas); }

    ZANDREL_QMV_AVX2_INLINE static __m256i load(const std::uint32_t* words) {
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

    void start(std::int64_t output, std::int64_t group) {
        decodeAffineCodes(weight_.rowWords(output), group * weight_.groupSize, weight_.groupSize,
                          weight_.bits, codes_.data());
    }

    // Every group has an even number of steps.
    template <int Rows>
    ZANDREL_QMV_AVX2_INLINE void accumulate(const float* const* x,
                                            __m256 (&sums)[Rows][kAccumulators]) const {
        const float* codes = codes_.data();
        for (std::int64_t offset = 0; offset < weight_.groupSize; offset += kAccumulators * kLanes) {
            accumulateStep<Rows, 0>(_mm256_loadu_ps(codes + offset), offset, x, sums);
            accumulateStep<Rows, 1>(_mm256_loadu_ps(codes + offset + kLanes), offset + kLanes, x, sums);
        }
    }

private:
    const AffinePackedWeight& weight_;
    std::array<float, kMaximumGroupSize> codes_{};
};

// Output `output` for input rows [firstRow, firstRow + Rows).
template <int Rows, typename Decoder>
ZANDREL_QMV_AVX2_INLINE void outputForRows(const AffineQmvProblem& problem, const float* orderedX,
                                           Decoder& decoder, std::int64_t output, std::int64_t firstRow) {
    const AffinePackedWeight& weight = problem.weight;
    const std::int64_t groups = weight.groups();
    float total[Rows] = {};
    for (std::int64_t g = 0; g < groups; ++g) {
        __m256 sums[Rows][kAccumulators];
        const float* x[Rows];
#pragma GCC unroll 4
        for (int r = 0; r < Rows; ++r) {
            for (int a = 0; a < kAccumulators; ++a) {
                sums[r][a] = _mm256_setzero_ps();
            }
            x[r] = orderedX + (firstRow + r) * weight.inputs + g * weight.groupSize;
        }
        decoder.start(output, g);
        decoder.template accumulate<Rows>(x, sums);
        const float scale = weight.scale(output, g);
        const float bias = weight.bias(output, g);
#pragma GCC unroll 4
        for (int r = 0; r < Rows; ++r) {
            total[r] +=
                scale * groupPartial(sums[r]) + bias * problem.groupSumsOfX[(firstRow + r) * groups + g];
        }
    }
    for (int r = 0; r < Rows; ++r) {
        problem.out[(firstRow + r) * weight.outputs + output] = total[r];
    }
}

template <typename Decoder>
ZANDREL_QMV_AVX2 void outputs(const AffineQmvProblem& problem, const float* orderedX, std::int64_t begin,
                              std::int64_t end) {
    Decoder decoder(problem.weight);
    for (std::int64_t output = begin; output < end; ++output) {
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
}

template <int Bits>
void packedOutputs(const AffineQmvProblem& problem, const float* orderedX, std::int64_t begin,
                   std::int64_t end) {
    switch (problem.weight.groupSize) {
        case 32:
            outputs<PackedGroupDecoder<Bits, 32>>(problem, orderedX, begin, end);
            break;
        case 64:
            outputs<PackedGroupDecoder<Bits, 64>>(problem, orderedX, begin, end);
            break;
        default:
            outputs<PackedGroupDecoder<Bits, 128>>(problem, orderedX, begin, end);
            break;
    }
}

// Eight neighbouring codes starting at code `first` (a multiple of eight) of a row, in order.
template <int Bits>
ZANDREL_QMV_AVX2_INLINE __m256i naturalCodes(const std::uint32_t* rowWords, std::int64_t first) {
    if constexpr (Bits == 8) {
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rowWords + first / 4)));
    } else {
        constexpr int kPerWord = 32 / Bits;
        const int base = static_cast<int>(first % kPerWord) * Bits;
        const __m256i shifts = _mm256_add_epi32(
            _mm256_set1_epi32(base),
            _mm256_setr_epi32(0, Bits, 2 * Bits, 3 * Bits, 4 * Bits, 5 * Bits, 6 * Bits, 7 * Bits));
        const __m256i word = _mm256_set1_epi32(static_cast<int>(rowWords[first / kPerWord]));
        return _mm256_and_si256(_mm256_srlv_epi32(word, shifts), _mm256_set1_epi32((1 << Bits) - 1));
    }
}

template <int Bits>
ZANDREL_QMV_AVX2 void dequantizeRows(const AffinePackedWeight& weight, std::int64_t firstRow,
                                     std::int64_t rowCount, float* values) {
    for (std::int64_t r = 0; r < rowCount; ++r) {
        const std::int64_t n = firstRow + r;
        const std::uint32_t* words = weight.rowWords(n);
        float* row = values + r * weight.inputs;
        for (std::int64_t g = 0; g < weight.groups(); ++g) {
            const __m256 scale = _mm256_set1_ps(weight.scale(n, g));
            const __m256 bias = _mm256_set1_ps(weight.bias(n, g));
            for (std::int64_t k = g * weight.groupSize; k < (g + 1) * weight.groupSize; k += kLanes) {
                const __m256 codes = _mm256_cvtepi32_ps(naturalCodes<Bits>(words, k));
                _mm256_storeu_ps(row + k, _mm256_add_ps(_mm256_mul_ps(codes, scale), bias));
            }
        }
    }
}

}  // namespace

void orderAffineQmvAvx2Inputs(const AffineQmvProblem& problem, float* orderedX) {
    const AffinePackedWeight& weight = problem.weight;
    const auto order = kernelInputOrder(weight.groupSize, weight.bits);
    for (std::int64_t start = 0; start < problem.rows * weight.inputs; start += weight.groupSize) {
        for (std::int64_t i = 0; i < weight.groupSize; ++i) {
            orderedX[start + i] = problem.x[start + order[static_cast<std::size_t>(i)]];
        }
    }
}

void affineQmvAvx2(const AffineQmvProblem& problem, const float* orderedX, std::int64_t begin,
                   std::int64_t end) {
    switch (problem.weight.bits) {
        case 2:
            packedOutputs<2>(problem, orderedX, begin, end);
            break;
        case 4:
            packedOutputs<4>(problem, orderedX, begin, end);
            break;
        case 8:
            packedOutputs<8>(problem, orderedX, begin, end);
            break;
        default:
            outputs<StreamGroupDecoder>(problem, orderedX, begin, end);
            break;
    }
}

bool dequantizeAffineRowsAvx2(const AffinePackedWeight& weight, std::int64_t firstRow, std::int64_t rowCount,
                              float* values) {
    switch (weight.bits) {
        case 2:
            dequantizeRows<2>(weight, firstRow, rowCount, values);
            return true;
        case 4:
            dequantizeRows<4>(weight, firstRow, rowCount, values);
            return true;
        case 8:
            dequantizeRows<8>(weight, firstRow, rowCount, values);
            return true;
        default:
            return false;
    }
}

}  // namespace zandrel
