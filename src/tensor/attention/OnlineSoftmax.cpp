#include "tensor/attention/OnlineSoftmax.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zandrel::attention {
namespace {

// Eight floats, one AVX register where the processor has it (two SSE registers elsewhere).
typedef float Float8 __attribute__((vector_size(32)));
typedef std::int32_t Int8 __attribute__((vector_size(32)));

// Query rows that share each loaded key or value vector in the register-blocked loops below.
constexpr std::int64_t kRowGroup = 4;

// exp(x) of eight scores in place, within 2 ulp, in vector operations throughout; the libm call
// would keep the softmax loop scalar. Results below float's normal range flush to zero, which is
// also what a masked key must weigh; a NaN stays NaN.
[[gnu::always_inline]] inline void exponentiate8(float* scores) {
    constexpr float kLowest = -87.0f;
    constexpr float kHighest = 88.0f;
    constexpr float kLog2e = 1.44269504088896341f;
    constexpr float kLn2High = 0.693359375f;
    constexpr float kLn2Low = -2.12194440e-4f;
    constexpr float kRoundingShift = 12582912.0f;  // 1.5 * 2^23: adding it rounds to an integer
    const Float8 zero = {};
    const Float8 lowest = zero + kLowest;
    const Float8 highest = zero + kHighest;
    Float8 x;
    std::memcpy(&x, scores, sizeof(Float8));
    const Float8 raised = x < lowest ? lowest : x;
    const Float8 clamped = raised > highest ? highest : raised;
    const Float8 n = (clamped * kLog2e + kRoundingShift) - kRoundingShift;
    const Float8 r = (clamped - n * kLn2High) - n * kLn2Low;
    Float8 p = zero + 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * r * r + r + 1.0f;
    const Int8 exponent = (__builtin_convertvector(n, Int8) + 127) << 23;
    Float8 power;
    std::memcpy(&power, &exponent, sizeof(Float8));
    const Float8 result = x < lowest ? zero : p * power;
    std::memcpy(scores, &result, sizeof(Float8));
}

// Rows hold room for kKeyTile scores, so the last group of eight may run past `width` into
// columns nobody reads.
[[gnu::always_inline]] inline void exponentiateBody(float* __restrict scores, std::int64_t width,
                                                    float maximum, const float* __restrict multiplicities) {
    for (std::int64_t j = 0; j < width; ++j) {
        scores[j] -= maximum;
    }
    for (std::int64_t j = 0; j < width; j += 8) {
        exponentiate8(scores + j);
    }
    if (multiplicities != nullptr) {
        for (std::int64_t j = 0; j < width; ++j) {
            scores[j] *= multiplicities[j];
        }
    }
}

// scores[r][16c ... 16c+15] for R rows, with the 2 × R accumulators held in registers over the
// whole dimension: each loaded key vector serves R rows.
template <std::int64_t R>
[[gnu::always_inline]] inline void scoreRows(const float* __restrict queries, std::int64_t dimension,
                                             const float* __restrict keysTransposed,
                                             float* __restrict scores) {
    for (std::int64_t chunk = 0; chunk < kKeyTile; chunk += 16) {
        Float8 accumulators[R][2] = {};
        for (std::int64_t d = 0; d < dimension; ++d) {
            Float8 low;
            Float8 high;
            std::memcpy(&low, keysTransposed + d * kKeyTile + chunk, sizeof(Float8));
            std::memcpy(&high, keysTransposed + d * kKeyTile + chunk + 8, sizeof(Float8));
#pragma GCC unroll 4
            for (std::int64_t r = 0; r < R; ++r) {
                const float q = queries[r * dimension + d];
                accumulators[r][0] += low * q;
                accumulators[r][1] += high * q;
            }
        }
        for (std::int64_t r = 0; r < R; ++r) {
            std::memcpy(scores + r * kKeyTile + chunk, &accumulators[r][0], sizeof(Float8));
            std::memcpy(scores + r * kKeyTile + chunk + 8, &accumulators[r][1], sizeof(Float8));
        }
    }
}

[[gnu::always_inline]] inline void scoreTileBody(const float* __restrict queries, std::int64_t rows,
                                                 std::int64_t dimension,
                                                 const float* __restrict keysTransposed,
                                                 float* __restrict scores) {
    std::int64_t r = 0;
    for (; r + kRowGroup <= rows; r += kRowGroup) {
        scoreRows<kRowGroup>(queries + r * dimension, dimension, keysTransposed, scores + r * kKeyTile);
    }
    for (; r < rows; ++r) {
        scoreRows<1>(queries + r * dimension, dimension, keysTransposed, scores + r * kKeyTile);
    }
}

// accumulators[r][d] += Σ_j weights[r][j] · values[j][d] for R rows, 16 value columns at a time in
// registers; columns past the last multiple of 16 are added one by one.
template <std::int64_t R>
[[gnu::always_inline]] inline void accumulateRows(float* __restrict accumulators,
                                                  const float* __restrict weights, std::int64_t width,
                                                  const float* __restrict values,
                                                  std::int64_t valueDimension) {
    std::int64_t column = 0;
    for (; column + 16 <= valueDimension; column += 16) {
        Float8 sums[R][2];
        for (std::int64_t r = 0; r < R; ++r) {
            std::memcpy(&sums[r][0], accumulators + r * valueDimension + column, sizeof(Float8));
            std::memcpy(&sums[r][1], accumulators + r * valueDimension + column + 8, sizeof(Float8));
        }
        for (std::int64_t j = 0; j < width; ++j) {
            Float8 low;
            Float8 high;
            std::memcpy(&low, values + j * valueDimension + column, sizeof(Float8));
            std::memcpy(&high, values + j * valueDimension + column + 8, sizeof(Float8));
#pragma GCC unroll 4
            for (std::int64_t r = 0; r < R; ++r) {
                const float weight = weights[r * kKeyTile + j];
                sums[r][0] += low * weight;
                sums[r][1] += high * weight;
            }
        }
        for (std::int64_t r = 0; r < R; ++r) {
            std::memcpy(accumulators + r * valueDimension + column, &sums[r][0], sizeof(Float8));
            std::memcpy(accumulators + r * valueDimension + column + 8, &sums[r][1], sizeof(Float8));
        }
    }
    for (; column < valueDimension; ++column) {
        for (std::int64_t r = 0; r < R; ++r) {
            float sum = accumulators[r * valueDimension + column];
            for (std::int64_t j = 0; j < width; ++j) {
                sum += weights[r * kKeyTile + j] * values[j * valueDimension + column];
            }
            accumulators[r * valueDimension + column] = sum;
        }
    }
}

[[gnu::always_inline]] inline void accumulateTileBody(float* __restrict accumulators, std::int64_t rows,
                                                      const float* __restrict weights, std::int64_t width,
                                                      const float* __restrict values,
                                                      std::int64_t valueDimension) {
    std::int64_t r = 0;
    for (; r + kRowGroup <= rows; r += kRowGroup) {
        accumulateRows<kRowGroup>(accumulators + r * valueDimension, weights + r * kKeyTile, width, values,
                                  valueDimension);
    }
    for (; r < rows; ++r) {
        accumulateRows<1>(accumulators + r * valueDimension, weights + r * kKeyTile, width, values,
                          valueDimension);
    }
}

// The loops above dominate attention on the CPU. Each is compiled twice, for AVX2 with FMA and
// for any x86-64, and the processor picks once; the cost-model option lets the vectoriser take
// loops of run-time length, which the default optimisation level leaves scalar.
#define ZANDREL_ATTENTION_AVX2 __attribute__((target("avx2,fma"), optimize("vect-cost-model=dynamic")))
#define ZANDREL_ATTENTION_PORTABLE __attribute__((optimize("vect-cost-model=dynamic")))

bool processorHasAvx2() {
    static const bool value = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return value;
}

ZANDREL_ATTENTION_AVX2 void exponentiateAvx2(float* scores, std::int64_t width, float maximum,
                                             const float* multiplicities) {
    exponentiateBody(scores, width, maximum, multiplicities);
}
ZANDREL_ATTENTION_PORTABLE void exponentiatePortable(float* scores, std::int64_t width, float maximum,
                                                     const float* multiplicities) {
    exponentiateBody(scores, width, maximum, multiplicities);
}
ZANDREL_ATTENTION_AVX2 void scoreTileAvx2(const float* queries, std::int64_t rows, std::int64_t dimension,
                                          const float* keysTransposed, float* scores) {
    scoreTileBody(queries, rows, dimension, keysTransposed, scores);
}
ZANDREL_ATTENTION_PORTABLE void scoreTilePortable(const float* queries, std::int64_t rows,
                                                  std::int64_t dimension, const float* keysTransposed,
                                                  float* scores) {
    scoreTileBody(queries, rows, dimension, keysTransposed, scores);
}
ZANDREL_ATTENTION_AVX2 void accumulateTileAvx2(float* accumulators, std::int64_t rows, const float* weights,
                                               std::int64_t width, const float* values,
                                               std::int64_t valueDimension) {
    accumulateTileBody(accumulators, rows, weights, width, values, valueDimension);
}
ZANDREL_ATTENTION_PORTABLE void accumulateTilePortable(float* accumulators, std::int64_t rows,
                                                       const float* weights, std::int64_t width,
                                                       const float* values, std::int64_t valueDimension) {
    accumulateTileBody(accumulators, rows, weights, width, values, valueDimension);
}

void exponentiate(float* scores, std::int64_t width, float maximum, const float* multiplicities) {
    processorHasAvx2() ? exponentiateAvx2(scores, width, maximum, multiplicities)
                       : exponentiatePortable(scores, width, maximum, multiplicities);
}

void accumulateTile(float* accumulators, std::int64_t rows, const float* weights, std::int64_t width,
                    const float* values, std::int64_t valueDimension) {
    processorHasAvx2() ? accumulateTileAvx2(accumulators, rows, weights, width, values, valueDimension)
                       : accumulateTilePortable(accumulators, rows, weights, width, values, valueDimension);
}

}  // namespace

OnlineSoftmaxRows::OnlineSoftmaxRows(std::int64_t capacity, std::int64_t valueDimension)
    : capacity_(capacity),
      valueDimension_(valueDimension),
      maxima_(static_cast<std::size_t>(capacity)),
      sums_(static_cast<std::size_t>(capacity)),
      accumulators_(static_cast<std::size_t>(capacity * valueDimension)) {}

void OnlineSoftmaxRows::reset(std::int64_t rows, std::optional<float> sinkLogit) {
    rows_ = std::min(rows, capacity_);
    const float start = sinkLogit.value_or(-std::numeric_limits<float>::infinity());
    std::fill_n(maxima_.begin(), rows_, start);
    std::fill_n(sums_.begin(), rows_, sinkLogit ? 1.0f : 0.0f);
    std::fill_n(accumulators_.begin(), rows_ * valueDimension_, 0.0f);
}

void OnlineSoftmaxRows::absorb(float* scores, std::int64_t width, const float* values,
                               const float* multiplicities) {
    for (std::int64_t r = 0; r < rows_; ++r) {
        float* rowScores = scores + r * kKeyTile;
        float tileMaximum = -std::numeric_limits<float>::infinity();
        for (std::int64_t j = 0; j < width; ++j) {
            tileMaximum = std::max(tileMaximum, rowScores[j]);
        }
        const float maximum = std::max(maxima_[r], tileMaximum);
        if (maximum == -std::numeric_limits<float>::infinity()) {
            // Nothing attendable yet: -inf minus -inf would turn the row into NaN too early.
            std::fill_n(rowScores, width, 0.0f);
            continue;
        }
        const float factor = std::exp(maxima_[r] - maximum);
        exponentiate(rowScores, width, maximum, multiplicities);
        float tileSum = 0.0f;
        for (std::int64_t j = 0; j < width; ++j) {
            tileSum += rowScores[j];
        }
        sums_[r] = sums_[r] * factor + tileSum;
        maxima_[r] = maximum;
        if (factor != 1.0f) {
            float* accumulator = accumulators_.data() + r * valueDimension_;
            for (std::int64_t d = 0; d < valueDimension_; ++d) {
                accumulator[d] *= factor;
            }
        }
    }
    accumulateTile(accumulators_.data(), rows_, scores, width, values, valueDimension_);
}

void OnlineSoftmaxRows::finish(std::int64_t row, float* output) const {
    const float* accumulator = accumulators_.data() + row * valueDimension_;
    const float inverse = 1.0f / sums_[row];
    for (std::int64_t d = 0; d < valueDimension_; ++d) {
        output[d] = accumulator[d] * inverse;
    }
}

void scoreTile(const float* queries, std::int64_t rows, std::int64_t dimension, const float* keysTransposed,
               float* scores) {
    processorHasAvx2() ? scoreTileAvx2(queries, rows, dimension, keysTransposed, scores)
                       : scoreTilePortable(queries, rows, dimension, keysTransposed, scores);
}

}  // namespace zandrel::attention
