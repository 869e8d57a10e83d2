#pragma once

#include <ATen/core/Tensor.h>
#include <c10/util/ArrayRef.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tensor/DType.hpp"
#include "tensor/Threefry.hpp"

// The array framework's key-based random numbers, bit for bit: every draw is a pure function of
// its key, so a seeded request replays exactly. Callers that draw repeatedly take their keys from
// a RandomState they own. Unsigned results are stored as ATen keeps them here: uint32 as int32 and
// uint16 as int16 with the same bits; indices are small enough to read as int32 directly.
// Failures throw RandomError.
namespace zandrel::random {

// The key of a 64-bit seed: its high word, then its low word.
RandomKey key(std::uint64_t seed) noexcept;

// Two new keys from one.
std::pair<RandomKey, RandomKey> split(const RandomKey& key);

// `count` new keys from one (the first two equal split(key) only for count 2).
std::vector<RandomKey> split(const RandomKey& key, std::int64_t count);

// Raw bits of `shape`, `width` bytes per element (4: int32 holding uint32, 2: int16 holding uint16,
// 1: uint8).
at::Tensor bits(at::IntArrayRef shape, int width, const RandomKey& key);

// Values in [low, high) of a floating `dtype`: a float32 fraction below 1 (the largest value below 1
// of dtype at most), rounded to dtype, then scaled and shifted with dtype's own rounding.
at::Tensor uniform(float low, float high, at::IntArrayRef shape, DType dtype, const RandomKey& key);

// Normal values of a floating `dtype` (mean `loc`, deviation `scale`, 0 and 1 when absent), from the
// inverse error function of a uniform float32 draw in (-1, 1).
at::Tensor normal(at::IntArrayRef shape, DType dtype, std::optional<float> loc, std::optional<float> scale,
                  const RandomKey& key);

// Booleans that are true with probability p (float32, broadcast to `shape`; without a shape, the
// shape of p).
at::Tensor bernoulli(const at::Tensor& p, at::IntArrayRef shape, const RandomKey& key);
at::Tensor bernoulli(const at::Tensor& p, const RandomKey& key);
at::Tensor bernoulli(float p, at::IntArrayRef shape, const RandomKey& key);

// Integers in [low, high) of an integer `dtype` (not uint32 or boolean), as the floor of a float32
// uniform draw kept inside the range.
at::Tensor randint(std::int64_t low, std::int64_t high, at::IntArrayRef shape, DType dtype,
                   const RandomKey& key);

// Standard Gumbel values in float32.
at::Tensor gumbel(at::IntArrayRef shape, const RandomKey& key);

// Indices (int32) drawn from the distribution whose unnormalised log-probabilities lie along `axis`
// of floating `logits`. One sample per distribution; with `shape`, samples of that shape, which must
// broadcast the logits' shape without the axis; with a sample count, that many samples per
// distribution on a new last axis.
at::Tensor categorical(const at::Tensor& logits, std::int64_t axis, const RandomKey& key);
at::Tensor categorical(const at::Tensor& logits, std::int64_t axis, at::IntArrayRef shape,
                       const RandomKey& key);
at::Tensor categoricalSamples(const at::Tensor& logits, std::int64_t axis, std::int64_t sampleCount,
                              const RandomKey& key);

}  // namespace zandrel::random
