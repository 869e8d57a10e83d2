#include "tensor/Random.hpp"

#include <ATen/TensorOperators.h>
#include <ATen/ops/argmax.h>
#include <ATen/ops/empty.h>
#include <ATen/ops/full.h>
#include <c10/core/ScalarType.h>
#include <c10/util/BFloat16.h>
#include <c10/util/Half.h>
#include <c10/util/accumulate.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "tensor/RandomError.hpp"

namespace zandrel::random {

namespace {

std::string shapeText(at::IntArrayRef shape) {
    std::string text = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(shape[i]);
    }
    return text + ")";
}

std::size_t elementCount(at::IntArrayRef shape, const char* operation) {
    for (const std::int64_t dimension : shape) {
        if (dimension < 0) {
            throw RandomError(
                RandomErrorCase::invalidShape,
                std::string("[") + operation + "] Negative dimension in shape " + shapeText(shape) + ".");
        }
    }
    return static_cast<std::size_t>(c10::multiply_integers(shape));
}

// Whether an array of shape `from` broadcasts to exactly `to`.
bool broadcastsTo(at::IntArrayRef from, at::IntArrayRef to) {
    if (from.size() > to.size()) {
        return false;
    }
    const std::size_t lead = to.size() - from.size();
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (from[i] != to[lead + i] && from[i] != 1) {
            return false;
        }
    }
    return true;
}

std::vector<std::uint32_t> words(std::size_t count, const RandomKey& key) {
    const std::vector<std::uint8_t> bytes = threefryBytes(key, count * 4);
    std::vector<std::uint32_t> result(count);
    if (count != 0) {
        std::memcpy(result.data(), bytes.data(), bytes.size());
    }
    return result;
}

// The largest value below 1 that the element type holds, so that rounding a fraction into that
// type never reaches the excluded upper bound.
template <typename T>
float largestBelowOne() noexcept {
    if constexpr (std::is_same_v<T, c10::Half>) {
        return 1.0F - 0x1p-11F;
    } else if constexpr (std::is_same_v<T, c10::BFloat16>) {
        return 1.0F - 0x1p-8F;
    } else {
        return std::nextafter(1.0F, 0.0F);
    }
}

// The framework divides by UINT32_MAX converted to float32, which is exactly 2^32.
float unitFraction(std::uint32_t word, float upper) noexcept {
    return std::min(static_cast<float>(word) / 4294967296.0F, upper);
}

// Each step rounds to T, as the framework computes in the requested type.
template <typename T>
void fillUniform(T* out, std::size_t count, float low, float high, const RandomKey& key) {
    const T lower(low);
    const T range = T(high) - lower;
    const float upper = largestBelowOne<T>();
    const std::vector<std::uint32_t> bits = words(count, key);
    for (std::size_t i = 0; i < count; ++i) {
        const T fraction(unitFraction(bits[i], upper));
        const T scaled = range * fraction;
        out[i] = scaled + lower;
    }
}

std::vector<float> uniformFloat32(std::size_t count, float low, float high, const RandomKey& key) {
    std::vector<float> values(count);
    fillUniform(values.data(), count, low, high, key);
    return values;
}

template <typename Fill>
at::Tensor floatingTensor(at::IntArrayRef shape, DType dtype, const char* operation, Fill&& fill) {
    at::Tensor out = at::empty(shape, at::TensorOptions().dtype(storageType(dtype)));
    switch (dtype) {
        case DType::float32:
            fill(out.data_ptr<float>());
            break;
        case DType::float16:
            fill(out.data_ptr<c10::Half>());
            break;
        case DType::bfloat16:
            fill(out.data_ptr<c10::BFloat16>());
            break;
        default:
            throw RandomError(RandomErrorCase::unsupportedDType,
                              std::string("[") + operation +
                                  "] Can only generate real floating point values, not " +
                                  std::string(dtypeName(dtype)) + ".");
    }
    return out;
}

// Giles' single-precision inverse error function in the framework's coefficients and fused steps.
float inverseErrorFunction(float a) noexcept {
    const float t = std::log(std::fma(a, 0.0F - a, 1.0F));
    float p = 0.0F;
    if (std::fabs(t) > 6.125F) {
        p = 3.03697567e-10F;
        p = std::fma(p, t, 2.93243101e-8F);
        p = std::fma(p, t, 1.22150334e-6F);
        p = std::fma(p, t, 2.84108955e-5F);
        p = std::fma(p, t, 3.93552968e-4F);
        p = std::fma(p, t, 3.02698812e-3F);
        p = std::fma(p, t, 4.83185798e-3F);
        p = std::fma(p, t, -2.64646143e-1F);
        p = std::fma(p, t, 8.40016484e-1F);
    } else {
        p = 5.43877832e-9F;
        p = std::fma(p, t, 1.43285448e-7F);
        p = std::fma(p, t, 1.22774793e-6F);
        p = std::fma(p, t, 1.12963626e-7F);
        p = std::fma(p, t, -5.61530760e-5F);
        p = std::fma(p, t, -1.47697632e-4F);
        p = std::fma(p, t, 2.31468678e-3F);
        p = std::fma(p, t, 1.15392581e-2F);
        p = std::fma(p, t, -2.32015476e-1F);
        p = std::fma(p, t, 8.86226892e-1F);
    }
    return a * p;
}

// The framework's own float32 exponential (a polynomial for 2^fraction scaled by a built power of
// two), which categorical weights must use to pick the same indices.
float frameworkExp(float x) noexcept {
    if (std::isnan(x)) {
        return x;
    }
    if (x > 88.0F) {
        return std::numeric_limits<float>::infinity();
    }
    if (x < -88.0F) {
        return 0.0F;
    }
    const float scaled = x * 1.442695F;
    const auto whole = static_cast<float>(std::floor(static_cast<double>(scaled) + 0.5));
    const float fraction = scaled - whole;
    float p = 1.535336188319500e-4F;
    p = std::fma(p, fraction, 1.339887440266574e-3F);
    p = std::fma(p, fraction, 9.618437357674640e-3F);
    p = std::fma(p, fraction, 5.550332471162809e-2F);
    p = std::fma(p, fraction, 2.402264791363012e-1F);
    p = std::fma(p, fraction, 6.931472028550421e-1F);
    p = std::fma(p, fraction, 1.0F);
    const auto exponent = static_cast<std::uint32_t>(static_cast<std::int32_t>(whole) + 127) << 23;
    return std::bit_cast<float>(exponent) * p;
}

std::int64_t normalizedAxis(std::int64_t axis, std::int64_t rank) {
    if (axis < -rank || axis >= rank) {
        throw RandomError(RandomErrorCase::invalidAxis, "[categorical] Axis " + std::to_string(axis) +
                                                            " is out of bounds for logits with " +
                                                            std::to_string(rank) + " dimensions.");
    }
    return axis < 0 ? axis + rank : axis;
}

void requireFloatingLogits(const at::Tensor& logits) {
    if (!at::isFloatingType(logits.scalar_type())) {
        throw RandomError(RandomErrorCase::unsupportedDType,
                          "[categorical] Logits must be of a floating point type.");
    }
}

// Inverse transform sampling over the single row of logits, in float32 with sequential sums.
at::Tensor inverseCDFSamples(const at::Tensor& logits, at::IntArrayRef shape, const RandomKey& key) {
    const at::Tensor row = logits.to(at::kFloat).contiguous().view(-1);
    const float* x = row.data_ptr<float>();
    const auto size = static_cast<std::size_t>(row.numel());
    const float maximum = *std::max_element(x, x + size);
    std::vector<float> cumulative(size);
    float total = 0.0F;
    const bool infiniteMaximum = std::isinf(maximum) && maximum > 0;
    for (std::size_t i = 0; i < size; ++i) {
        cumulative[i] = total;
        total += infiniteMaximum ? (x[i] == maximum ? 1.0F : 0.0F) : frameworkExp(x[i] - maximum);
    }
    const std::size_t count = elementCount(shape, "categorical");
    const std::vector<float> fractions = uniformFloat32(count, 0.0F, 1.0F, key);
    at::Tensor out = at::empty(shape, at::TensorOptions().dtype(at::kInt));
    std::int32_t* indices = out.data_ptr<std::int32_t>();
    for (std::size_t i = 0; i < count; ++i) {
        const float target = fractions[i] * total;
        const auto after = std::upper_bound(cumulative.begin(), cumulative.end(), target);
        indices[i] = static_cast<std::int32_t>(after - cumulative.begin()) - 1;
    }
    return out;
}

// `axis` is already normalised for `logits`; `shape` is the sample shape.
at::Tensor categoricalDraw(const at::Tensor& logits, std::int64_t axis, at::IntArrayRef shape,
                           const RandomKey& key) {
    const std::int64_t classes = logits.size(axis);
    if (classes == 0) {
        throw RandomError(RandomErrorCase::invalidShape, "[categorical] Cannot sample from zero classes.");
    }
    if (logits.numel() == classes && !shape.empty()) {
        return inverseCDFSamples(logits, shape, key);
    }
    const auto offset = axis + static_cast<std::int64_t>(shape.size()) - logits.dim() + 1;
    std::vector<std::int64_t> gumbelShape(shape.begin(), shape.end());
    gumbelShape.insert(gumbelShape.begin() + offset, classes);
    return at::argmax(gumbel(gumbelShape, key) + logits.to(at::kFloat), offset).to(at::kInt);
}

std::vector<std::int64_t> withoutAxis(at::IntArrayRef shape, std::int64_t axis) {
    std::vector<std::int64_t> reduced(shape.begin(), shape.end());
    reduced.erase(reduced.begin() + axis);
    return reduced;
}

}  // namespace

RandomKey key(std::uint64_t seed) noexcept {
    return {static_cast<std::uint32_t>(seed >> 32), static_cast<std::uint32_t>(seed & 0xFFFFFFFFU)};
}

std::pair<RandomKey, RandomKey> split(const RandomKey& key) {
    const std::vector<RandomKey> keys = split(key, 2);
    return {keys[0], keys[1]};
}

std::vector<RandomKey> split(const RandomKey& key, std::int64_t count) {
    if (count < 0) {
        throw RandomError(RandomErrorCase::invalidCount,
                          "[split] Cannot split a key into " + std::to_string(count) + " keys.");
    }
    const std::vector<std::uint32_t> values = words(static_cast<std::size_t>(count) * 2, key);
    std::vector<RandomKey> keys(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keys[i] = {values[2 * i], values[2 * i + 1]};
    }
    return keys;
}

at::Tensor bits(at::IntArrayRef shape, int width, const RandomKey& key) {
    at::ScalarType type = at::kByte;
    switch (width) {
        case 4:
            type = at::kInt;
            break;
        case 2:
            type = at::kShort;
            break;
        case 1:
            break;
        default:
            throw RandomError(RandomErrorCase::invalidBitWidth,
                              "[bits] Bit width must be in {1, 2, 4} but got " + std::to_string(width) + ".");
    }
    const std::size_t count = elementCount(shape, "bits");
    const std::vector<std::uint8_t> bytes = threefryBytes(key, count * static_cast<std::size_t>(width));
    at::Tensor out = at::empty(shape, at::TensorOptions().dtype(type));
    if (!bytes.empty()) {
        std::memcpy(out.data_ptr(), bytes.data(), bytes.size());
    }
    return out;
}

at::Tensor uniform(float low, float high, at::IntArrayRef shape, DType dtype, const RandomKey& key) {
    const std::size_t count = elementCount(shape, "uniform");
    return floatingTensor(shape, dtype, "uniform",
                          [&](auto* out) { fillUniform(out, count, low, high, key); });
}

at::Tensor normal(at::IntArrayRef shape, DType dtype, std::optional<float> loc, std::optional<float> scale,
                  const RandomKey& key) {
    const std::size_t count = elementCount(shape, "normal");
    // The range below rounds to exactly 2 in float32, so the draw is symmetric about 0.
    const std::vector<float> fractions = uniformFloat32(count, std::nextafter(-1.0F, 0.0F), 1.0F, key);
    return floatingTensor(shape, dtype, "normal", [&](auto* out) {
        using T = std::remove_pointer_t<decltype(out)>;
        T factor(static_cast<float>(std::sqrt(2.0)));
        if (scale) {
            factor = factor * T(*scale);
        }
        for (std::size_t i = 0; i < count; ++i) {
            const T deviate(inverseErrorFunction(fractions[i]));
            const T value = factor * deviate;
            out[i] = loc ? T(*loc) + value : value;
        }
    });
}

at::Tensor bernoulli(const at::Tensor& p, at::IntArrayRef shape, const RandomKey& key) {
    if (p.scalar_type() != at::kFloat) {
        throw RandomError(RandomErrorCase::unsupportedDType,
                          "[bernoulli] The probability p must be float32.");
    }
    if (!broadcastsTo(p.sizes(), shape)) {
        throw RandomError(RandomErrorCase::invalidShape,
                          "[bernoulli] Probabilities of shape " + shapeText(p.sizes()) +
                              " do not broadcast to shape " + shapeText(shape) + ".");
    }
    const std::size_t count = elementCount(shape, "bernoulli");
    const at::Tensor probabilities = p.expand(shape).contiguous();
    const float* probability = probabilities.data_ptr<float>();
    // Just above 2^32, so that p = 1 is true for every word.
    const float limit = std::nextafter(4294967296.0F, std::numeric_limits<float>::max());
    const std::vector<std::uint32_t> values = words(count, key);
    at::Tensor out = at::empty(shape, at::TensorOptions().dtype(at::kBool));
    bool* result = out.data_ptr<bool>();
    for (std::size_t i = 0; i < count; ++i) {
        result[i] = static_cast<float>(values[i]) < probability[i] * limit;
    }
    return out;
}

at::Tensor bernoulli(const at::Tensor& p, const RandomKey& key) {
    return bernoulli(p, p.sizes(), key);
}

at::Tensor bernoulli(float p, at::IntArrayRef shape, const RandomKey& key) {
    return bernoulli(at::full({}, p, at::TensorOptions().dtype(at::kFloat)), shape, key);
}

at::Tensor randint(std::int64_t low, std::int64_t high, at::IntArrayRef shape, DType dtype,
                   const RandomKey& key) {
    std::int64_t smallest = 0;
    std::int64_t largest = 0;
    switch (dtype) {
        case DType::uint8:
            largest = std::numeric_limits<std::uint8_t>::max();
            break;
        case DType::int8:
            smallest = std::numeric_limits<std::int8_t>::min();
            largest = std::numeric_limits<std::int8_t>::max();
            break;
        case DType::int16:
            smallest = std::numeric_limits<std::int16_t>::min();
            largest = std::numeric_limits<std::int16_t>::max();
            break;
        case DType::int32:
            smallest = std::numeric_limits<std::int32_t>::min();
            largest = std::numeric_limits<std::int32_t>::max();
            break;
        case DType::int64:
            smallest = std::numeric_limits<std::int64_t>::min();
            largest = std::numeric_limits<std::int64_t>::max();
            break;
        default:
            throw RandomError(RandomErrorCase::unsupportedDType, "[randint] Cannot draw integers of type " +
                                                                     std::string(dtypeName(dtype)) + ".");
    }
    if (low >= high || low < smallest || high - 1 > largest) {
        throw RandomError(RandomErrorCase::invalidRange, "[randint] No " + std::string(dtypeName(dtype)) +
                                                             " value lies in [" + std::to_string(low) + ", " +
                                                             std::to_string(high) + ").");
    }
    const std::size_t count = elementCount(shape, "randint");
    const std::vector<float> values =
        uniformFloat32(count, static_cast<float>(low), static_cast<float>(high), key);
    at::Tensor out = at::empty(shape, at::TensorOptions().dtype(at::kLong));
    std::int64_t* result = out.data_ptr<std::int64_t>();
    for (std::size_t i = 0; i < count; ++i) {
        // Rounding to float32 can carry a draw onto or past either bound; the clamp keeps it inside.
        const double whole = std::floor(static_cast<double>(values[i]));
        if (whole <= static_cast<double>(low)) {
            result[i] = low;
        } else if (whole >= static_cast<double>(high - 1)) {
            result[i] = high - 1;
        } else {
            result[i] = static_cast<std::int64_t>(whole);
        }
    }
    return out.to(storageType(dtype));
}

at::Tensor gumbel(at::IntArrayRef shape, const RandomKey& key) {
    const std::size_t count = elementCount(shape, "gumbel");
    const std::vector<float> fractions = uniformFloat32(count, 0.0F, 1.0F, key);
    at::Tensor out = at::empty(shape, at::TensorOptions().dtype(at::kFloat));
    float* result = out.data_ptr<float>();
    for (std::size_t i = 0; i < count; ++i) {
        result[i] = -std::log(-std::log(fractions[i]));
    }
    return out;
}

at::Tensor categorical(const at::Tensor& logits, std::int64_t axis, const RandomKey& key) {
    requireFloatingLogits(logits);
    const std::int64_t normalized = normalizedAxis(axis, logits.dim());
    return categoricalDraw(logits, normalized, withoutAxis(logits.sizes(), normalized), key);
}

at::Tensor categorical(const at::Tensor& logits, std::int64_t axis, at::IntArrayRef shape,
                       const RandomKey& key) {
    requireFloatingLogits(logits);
    const std::int64_t normalized = normalizedAxis(axis, logits.dim());
    elementCount(shape, "categorical");
    const std::vector<std::int64_t> reduced = withoutAxis(logits.sizes(), normalized);
    if (!broadcastsTo(reduced, shape)) {
        throw RandomError(RandomErrorCase::invalidShape, "[categorical] Requested shape " + shapeText(shape) +
                                                             " is not compatible with logits shape " +
                                                             shapeText(logits.sizes()) + ".");
    }
    return categoricalDraw(logits, normalized, shape, key);
}

at::Tensor categoricalSamples(const at::Tensor& logits, std::int64_t axis, std::int64_t sampleCount,
                              const RandomKey& key) {
    requireFloatingLogits(logits);
    const std::int64_t normalized = normalizedAxis(axis, logits.dim());
    if (sampleCount < 0) {
        throw RandomError(RandomErrorCase::invalidCount,
                          "[categorical] Cannot draw " + std::to_string(sampleCount) + " samples.");
    }
    std::vector<std::int64_t> shape = withoutAxis(logits.sizes(), normalized);
    shape.push_back(sampleCount);
    return categoricalDraw(logits.unsqueeze(-1), normalized, shape, key);
}

}  // namespace zandrel::random
