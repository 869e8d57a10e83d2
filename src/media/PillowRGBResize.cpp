#include "media/PillowRGBResize.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "media/ImageDecodeLimit.hpp"
#include "media/MediaIOError.hpp"

// Floating-point expressions here must round exactly as Pillow's do. The project compiles in ISO
// mode, where GCC does not contract a * b + c into a fused multiply-add, so the written grouping
// is the evaluated one.
namespace zandrel {

namespace {

constexpr double filterSupport = 2.0;
constexpr int precisionBits = 22;
constexpr std::int32_t roundingBias = 1 << (precisionBits - 1);

double bicubicWeight(double t) {
    t = std::fabs(t);
    if (t < 1.0) {
        return t * (t * (t * 1.5 - 2.5)) + 1;
    }
    if (t < 2.0) {
        return (t * (t * (t - 5) + 8) - 4) * -0.5;
    }
    return 0.0;
}

std::uint8_t clampedByte(std::int64_t accumulator) {
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(accumulator >> precisionBits, 0, 255));
}

// A coefficient table in the flat form the passes read: for output j, `count[j]` weights starting
// at `weights[j * stride]`, applied from source index `start[j]`.
struct FlatTable {
    std::vector<std::int64_t> start;
    std::vector<std::int64_t> count;
    std::vector<std::int32_t> weights;
    std::size_t stride = 0;
    // Whether every accumulator fits 32 bits: 255 × Σ|weights| + bias below 2^31. Bicubic tables
    // always qualify (Σ|w| stays under 1.3 × 2^22); the 64-bit path keeps exactness for any table.
    bool fitsInt32 = true;
};

FlatTable flatTable(const std::vector<PillowRGBResize::Coefficients>& table) {
    FlatTable flat;
    for (const auto& coefficients : table) {
        flat.stride = std::max(flat.stride, coefficients.weights.size());
    }
    flat.weights.assign(table.size() * flat.stride, 0);
    for (std::size_t j = 0; j < table.size(); ++j) {
        flat.start.push_back(table[j].start);
        flat.count.push_back(static_cast<std::int64_t>(table[j].weights.size()));
        std::int64_t absoluteSum = 0;
        for (std::size_t k = 0; k < table[j].weights.size(); ++k) {
            flat.weights[j * flat.stride + k] = static_cast<std::int32_t>(table[j].weights[k]);
            absoluteSum += std::abs(table[j].weights[k]);
        }
        if (255 * absoluteSum + roundingBias >= (std::int64_t{1} << 31)) {
            flat.fitsInt32 = false;
        }
    }
    return flat;
}

// The portable passes, with 64-bit accumulators so that no table can overflow them.

void horizontalPassScalar(const std::uint8_t* input, std::int64_t sourceWidth, const FlatTable& table,
                          std::int64_t width, std::int64_t firstRow, std::int64_t rows,
                          std::uint8_t* output) {
    const auto sourceRowBytes = static_cast<std::size_t>(sourceWidth) * 4;
    for (std::int64_t y = 0; y < rows; ++y) {
        const std::uint8_t* sourceRow = input + static_cast<std::size_t>(firstRow + y) * sourceRowBytes;
        std::uint8_t* outputRow = output + static_cast<std::size_t>(y * width) * 4;
        for (std::int64_t x = 0; x < width; ++x) {
            const std::int32_t* weights = table.weights.data() + static_cast<std::size_t>(x) * table.stride;
            const std::uint8_t* pixel = sourceRow + static_cast<std::size_t>(table.start[x]) * 4;
            std::int64_t red = roundingBias;
            std::int64_t green = roundingBias;
            std::int64_t blue = roundingBias;
            for (std::int64_t k = 0; k < table.count[x]; ++k, pixel += 4) {
                red += std::int64_t{weights[k]} * pixel[0];
                green += std::int64_t{weights[k]} * pixel[1];
                blue += std::int64_t{weights[k]} * pixel[2];
            }
            outputRow[x * 4] = clampedByte(red);
            outputRow[x * 4 + 1] = clampedByte(green);
            outputRow[x * 4 + 2] = clampedByte(blue);
        }
    }
}

void verticalPassScalar(const std::uint8_t* source, std::int64_t width, const FlatTable& table,
                        std::int64_t height, std::uint8_t* output) {
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    std::vector<std::int64_t> sums(rowBytes);
    for (std::int64_t y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), roundingBias);
        const std::int32_t* weights = table.weights.data() + static_cast<std::size_t>(y) * table.stride;
        // Row by row, so that every source row is read contiguously.
        for (std::int64_t k = 0; k < table.count[y]; ++k) {
            const std::int64_t weight = weights[k];
            const std::uint8_t* row = source + static_cast<std::size_t>(table.start[y] + k) * rowBytes;
            for (std::size_t index = 0; index < rowBytes; ++index) {
                sums[index] += weight * row[index];
            }
        }
        std::uint8_t* outputRow = output + static_cast<std::size_t>(y) * rowBytes;
        for (std::size_t index = 0; index < rowBytes; index += 4) {
            outputRow[index] = clampedByte(sums[index]);
            outputRow[index + 1] = clampedByte(sums[index + 1]);
            outputRow[index + 2] = clampedByte(sums[index + 2]);
        }
    }
}

#if defined(__SSE2__)

// The vector passes. SSE2 multiplies only 16-bit values, so each 22-bit weight w is split into
// w = high × 4096 + low with low in [0, 4096): two multiply-adds give Σ p × low and Σ p × high,
// recombined as bias + Σ low + (Σ high << 12). The arithmetic wraps modulo 2^32, and the true sum
// fits 32 bits (fitsInt32), so the result equals the scalar one exactly.

constexpr int splitBits = 12;

// For each output index and each pair of taps, the low and the high parts of the two weights
// packed as two 16-bit values, ready for _mm_madd_epi16.
struct PairedWeights {
    std::vector<std::int32_t> low;
    std::vector<std::int32_t> high;
    std::size_t stride = 0;
};

std::int32_t packedPair(std::int32_t first, std::int32_t second) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(first) & 0xFFFF) |
                                     (static_cast<std::uint32_t>(second) << 16));
}

PairedWeights pairedWeights(const FlatTable& table) {
    PairedWeights paired;
    paired.stride = (table.stride + 1) / 2;
    paired.low.assign(table.count.size() * paired.stride, 0);
    paired.high.assign(table.count.size() * paired.stride, 0);
    for (std::size_t j = 0; j < table.count.size(); ++j) {
        const std::int32_t* weights = table.weights.data() + j * table.stride;
        for (std::size_t pair = 0; pair * 2 < static_cast<std::size_t>(table.count[j]); ++pair) {
            const std::int32_t first = weights[pair * 2];
            const std::int32_t second =
                pair * 2 + 1 < static_cast<std::size_t>(table.count[j]) ? weights[pair * 2 + 1] : 0;
            paired.low[j * paired.stride + pair] =
                packedPair(first & ((1 << splitBits) - 1), second & ((1 << splitBits) - 1));
            paired.high[j * paired.stride + pair] = packedPair(first >> splitBits, second >> splitBits);
        }
    }
    return paired;
}

// Four 32-bit sums shifted and clamped to bytes, in the low four bytes of the result.
std::uint32_t clampedBytes(__m128i low, __m128i high) {
    const __m128i sum =
        _mm_add_epi32(_mm_add_epi32(_mm_set1_epi32(roundingBias), low), _mm_slli_epi32(high, splitBits));
    const __m128i shifted = _mm_srai_epi32(sum, precisionBits);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(shifted, shifted), _mm_setzero_si128());
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
}

void horizontalPassVector(const std::uint8_t* input, std::int64_t sourceWidth, const FlatTable& table,
                          std::int64_t width, std::int64_t firstRow, std::int64_t rows,
                          std::uint8_t* output) {
    const PairedWeights paired = pairedWeights(table);
    const auto sourceRowBytes = static_cast<std::size_t>(sourceWidth) * 4;
    const __m128i zero = _mm_setzero_si128();
    for (std::int64_t y = 0; y < rows; ++y) {
        const std::uint8_t* sourceRow = input + static_cast<std::size_t>(firstRow + y) * sourceRowBytes;
        std::uint8_t* outputRow = output + static_cast<std::size_t>(y * width) * 4;
        for (std::int64_t x = 0; x < width; ++x) {
            const std::uint8_t* pixel = sourceRow + static_cast<std::size_t>(table.start[x]) * 4;
            const std::int32_t* low = paired.low.data() + static_cast<std::size_t>(x) * paired.stride;
            const std::int32_t* high = paired.high.data() + static_cast<std::size_t>(x) * paired.stride;
            const std::int64_t count = table.count[x];
            __m128i lowSum = zero;
            __m128i highSum = zero;
            std::int64_t k = 0;
            for (; k + 1 < count; k += 2) {
                // r0 g0 b0 a0 r1 g1 b1 a1 as words, then interleaved by channel: r0 r1 g0 g1 ...
                const __m128i words =
                    _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixel + k * 4)), zero);
                const __m128i byChannel = _mm_unpacklo_epi16(words, _mm_srli_si128(words, 8));
                lowSum = _mm_add_epi32(lowSum, _mm_madd_epi16(byChannel, _mm_set1_epi32(low[k / 2])));
                highSum = _mm_add_epi32(highSum, _mm_madd_epi16(byChannel, _mm_set1_epi32(high[k / 2])));
            }
            if (k < count) {
                std::int32_t last = 0;
                std::memcpy(&last, pixel + k * 4, 4);
                const __m128i byChannel =
                    _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(last), zero), zero);
                lowSum = _mm_add_epi32(lowSum, _mm_madd_epi16(byChannel, _mm_set1_epi32(low[k / 2])));
                highSum = _mm_add_epi32(highSum, _mm_madd_epi16(byChannel, _mm_set1_epi32(high[k / 2])));
            }
            const std::uint32_t bytes = clampedBytes(lowSum, highSum) | 0xFF000000u;
            std::memcpy(outputRow + x * 4, &bytes, 4);
        }
    }
}

// Sums of 16 bytes of one row position over all taps of one output row: four groups of four
// 32-bit lanes, each kept as its low and high parts.
struct ColumnSums {
    __m128i low[4];
    __m128i high[4];
};

void addTwoRows(ColumnSums& sums, __m128i first, __m128i second, __m128i lowPair, __m128i highPair) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i firstWords[2] = {_mm_unpacklo_epi8(first, zero), _mm_unpackhi_epi8(first, zero)};
    const __m128i secondWords[2] = {_mm_unpacklo_epi8(second, zero), _mm_unpackhi_epi8(second, zero)};
    for (int half = 0; half < 2; ++half) {
        const __m128i interleaved[2] = {_mm_unpacklo_epi16(firstWords[half], secondWords[half]),
                                        _mm_unpackhi_epi16(firstWords[half], secondWords[half])};
        for (int part = 0; part < 2; ++part) {
            const int group = half * 2 + part;
            sums.low[group] = _mm_add_epi32(sums.low[group], _mm_madd_epi16(interleaved[part], lowPair));
            sums.high[group] = _mm_add_epi32(sums.high[group], _mm_madd_epi16(interleaved[part], highPair));
        }
    }
}

void verticalPassVector(const std::uint8_t* source, std::int64_t width, const FlatTable& table,
                        std::int64_t height, std::uint8_t* output) {
    const PairedWeights paired = pairedWeights(table);
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    const std::size_t vectorBytes = rowBytes / 16 * 16;
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* firstRow = source + static_cast<std::size_t>(table.start[y]) * rowBytes;
        const std::int32_t* low = paired.low.data() + static_cast<std::size_t>(y) * paired.stride;
        const std::int32_t* high = paired.high.data() + static_cast<std::size_t>(y) * paired.stride;
        const std::int32_t* weights = table.weights.data() + static_cast<std::size_t>(y) * table.stride;
        const std::int64_t count = table.count[y];
        std::uint8_t* outputRow = output + static_cast<std::size_t>(y) * rowBytes;
        for (std::size_t offset = 0; offset < vectorBytes; offset += 16) {
            ColumnSums sums{};
            std::int64_t k = 0;
            for (; k + 1 < count; k += 2) {
                const auto* row = reinterpret_cast<const __m128i*>(
                    firstRow + static_cast<std::size_t>(k) * rowBytes + offset);
                const auto* next = reinterpret_cast<const __m128i*>(
                    firstRow + static_cast<std::size_t>(k + 1) * rowBytes + offset);
                addTwoRows(sums, _mm_loadu_si128(row), _mm_loadu_si128(next), _mm_set1_epi32(low[k / 2]),
                           _mm_set1_epi32(high[k / 2]));
            }
            if (k < count) {
                const auto* row = reinterpret_cast<const __m128i*>(
                    firstRow + static_cast<std::size_t>(k) * rowBytes + offset);
                addTwoRows(sums, _mm_loadu_si128(row), _mm_setzero_si128(), _mm_set1_epi32(low[k / 2]),
                           _mm_set1_epi32(high[k / 2]));
            }
            for (int group = 0; group < 4; ++group) {
                const std::uint32_t bytes = clampedBytes(sums.low[group], sums.high[group]) | 0xFF000000u;
                std::memcpy(outputRow + offset + static_cast<std::size_t>(group) * 4, &bytes, 4);
            }
        }
        for (std::size_t index = vectorBytes; index < rowBytes; index += 4) {
            for (std::size_t channel = 0; channel < 3; ++channel) {
                std::int64_t sum = roundingBias;
                for (std::int64_t k = 0; k < count; ++k) {
                    sum += std::int64_t{weights[k]} *
                           firstRow[static_cast<std::size_t>(k) * rowBytes + index + channel];
                }
                outputRow[index + channel] = clampedByte(sum);
            }
        }
    }
}

constexpr bool vectorPassesAvailable = true;

#else

void horizontalPassVector(const std::uint8_t*, std::int64_t, const FlatTable&, std::int64_t, std::int64_t,
                          std::int64_t, std::uint8_t*) {}
void verticalPassVector(const std::uint8_t*, std::int64_t, const FlatTable&, std::int64_t, std::uint8_t*) {}

constexpr bool vectorPassesAvailable = false;

#endif

// Rows [firstRow, firstRow + rows) of the source, resampled along x.
std::vector<std::uint8_t> horizontallyResampled(const std::uint8_t* input, std::int64_t sourceWidth,
                                                std::int64_t width, std::int64_t firstRow,
                                                std::int64_t rows) {
    const FlatTable table = flatTable(PillowRGBResize::coefficients(sourceWidth, width));
    std::vector<std::uint8_t> output(static_cast<std::size_t>(width * rows * 4), 255);
    if (vectorPassesAvailable && table.fitsInt32) {
        horizontalPassVector(input, sourceWidth, table, width, firstRow, rows, output.data());
    } else {
        horizontalPassScalar(input, sourceWidth, table, width, firstRow, rows, output.data());
    }
    return output;
}

// `table` is indexed by output row; its starts are relative to the first row of `source`.
std::vector<std::uint8_t> verticallyResampled(const std::uint8_t* source, std::int64_t width,
                                              const FlatTable& table, std::int64_t height) {
    std::vector<std::uint8_t> output(static_cast<std::size_t>(width * height * 4), 255);
    if (vectorPassesAvailable && table.fitsInt32) {
        verticalPassVector(source, width, table, height, output.data());
    } else {
        verticalPassScalar(source, width, table, height, output.data());
    }
    return output;
}

}  // namespace

std::vector<PillowRGBResize::Coefficients> PillowRGBResize::coefficients(std::int64_t input,
                                                                         std::int64_t output) {
    std::vector<Coefficients> table;
    if (output <= 0) {
        return table;
    }
    table.reserve(static_cast<std::size_t>(output));
    const double scale = static_cast<double>(input) / static_cast<double>(output);
    const double filterScale = std::max(scale, 1.0);
    const double support = filterSupport * filterScale;
    const double inverseScale = 1.0 / filterScale;
    std::vector<double> weights;
    for (std::int64_t j = 0; j < output; ++j) {
        const double center = scale * (static_cast<double>(j) + 0.5);
        const auto start = std::max<std::int64_t>(0, static_cast<std::int64_t>(center - support + 0.5));
        const auto end = std::min<std::int64_t>(input, static_cast<std::int64_t>(support + center + 0.5));
        weights.clear();
        double sum = 0;
        for (std::int64_t x = start; x < end; ++x) {
            const double weight = bicubicWeight((static_cast<double>(x) - center + 0.5) * inverseScale);
            weights.push_back(weight);
            sum += weight;
        }
        Coefficients coefficients{.start = start, .weights = {}};
        coefficients.weights.reserve(weights.size());
        for (const double weight : weights) {
            const double normalized = weight / sum;
            const double bias = normalized < 0 ? -0.5 : 0.5;
            coefficients.weights.push_back(
                static_cast<std::int64_t>(normalized * (1 << precisionBits) + bias));
        }
        table.push_back(std::move(coefficients));
    }
    return table;
}

MediaImage PillowRGBResize::resized(const MediaImage& image, std::int64_t width, std::int64_t height) {
    if (!ImageDecodeLimit::admitsTarget(width, height)) {
        throw MediaIOError::invalidImageDimensions(width, height);
    }
    if (width == image.width() && height == image.height()) {
        return image;
    }
    const std::uint8_t* source = image.rgba8().data();
    if (height == image.height()) {
        return MediaImage(width, height, horizontallyResampled(source, image.width(), width, 0, height));
    }
    FlatTable vertical = flatTable(coefficients(image.height(), height));
    if (width == image.width()) {
        return MediaImage(width, height, verticallyResampled(source, width, vertical, height));
    }
    // Source rows no output row reads are never resampled horizontally.
    const std::int64_t firstRow = vertical.start.front();
    const std::int64_t endRow = vertical.start.back() + vertical.count.back();
    for (auto& start : vertical.start) {
        start -= firstRow;
    }
    const std::vector<std::uint8_t> intermediate =
        horizontallyResampled(source, image.width(), width, firstRow, endRow - firstRow);
    return MediaImage(width, height, verticallyResampled(intermediate.data(), width, vertical, height));
}

}  // namespace zandrel
