#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zandrel::attention {

// Keys are scored and folded in tiles of this many, so that attention over any number of keys
// holds one tile of scores per query row and never the whole score matrix.
inline constexpr std::int64_t kKeyTile = 64;

// The running maximum, normaliser and weighted value sum of a few query rows while key tiles
// arrive one after another. Everything is float32 whatever the inputs were.
class OnlineSoftmaxRows {
public:
    OnlineSoftmaxRows(std::int64_t capacity, std::int64_t valueDimension);

    // Starts `rows` rows afresh. A sink logit takes part in every row's normalisation without
    // contributing a value.
    void reset(std::int64_t rows, std::optional<float> sinkLogit);

    // Folds in one tile: scores [rows][kKeyTile] of which the first `width` columns count (they
    // are overwritten), values [width][valueDimension], and per key a multiplicity (null = 1 each)
    // for keys that stand for several equal ones. A row whose scores are all -inf so far stays
    // empty and finishes as NaN, as an ordinary softmax over -inf does.
    void absorb(float* scores, std::int64_t width, const float* values, const float* multiplicities);

    // The attention output of `row` (valueDimension floats).
    void finish(std::int64_t row, float* output) const;

private:
    std::int64_t capacity_;
    std::int64_t valueDimension_;
    std::int64_t rows_ = 0;
    std::vector<float> maxima_;
    std::vector<float> sums_;
    std::vector<float> accumulators_;
};

// scores[r][j] = Σ_d queries[r][d] · keysTransposed[d][j] for r < rows and j < kKeyTile.
void scoreTile(const float* queries, std::int64_t rows, std::int64_t dimension, const float* keysTransposed,
               float* scores);

// Lays `width` key rows of `dimension` elements out as [dimension][kKeyTile] floats, zeros past
// `width`, so that scoring walks memory in order.
template <typename T>
void transposeKeyTile(const T* keys, std::int64_t width, std::int64_t dimension, float* keysTransposed) {
    for (std::int64_t d = 0; d < dimension; ++d) {
        float* column = keysTransposed + d * kKeyTile;
        for (std::int64_t j = 0; j < width; ++j) {
            column[j] = static_cast<float>(keys[j * dimension + d]);
        }
        for (std::int64_t j = width; j < kKeyTile; ++j) {
            column[j] = 0.0f;
        }
    }
}

template <typename T>
void widen(const T* source, std::int64_t count, float* destination) {
    for (std::int64_t index = 0; index < count; ++index) {
        destination[index] = static_cast<float>(source[index]);
    }
}

}  // namespace zandrel::attention
