#include "tensor/AffineQuantization.hpp"

#include <ATen/TensorOperators.h>
#include <ATen/ops/arange.h>
#include <ATen/ops/cat.h>
#include <ATen/ops/matmul.h>
#include <ATen/ops/where.h>
#include <ATen/ops/zeros.h>
#include <ATen/ops/zeros_like.h>
#include <c10/core/ScalarType.h>

#include <string>
#include <vector>

#include "tensor/MicroscalingQuantization.hpp"
#include "tensor/PackedWords.hpp"
#include "tensor/QuantizationError.hpp"

namespace zandrel {

namespace {

constexpr std::int64_t kWordBits = 32;
// Below this a constant group would divide by zero; the framework keeps its sign on the scale.
constexpr float kMinimumScale = 1e-7F;

bool isPowerOfTwo(std::int64_t bits) {
    return bits == 2 || bits == 4 || bits == 8;
}

std::string shapeText(at::IntArrayRef shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(shape[i]);
    }
    return text + "]";
}

[[noreturn]] void shapeMismatch(const std::string& message) {
    throw QuantizationError(QuantizationError::Case::shapeMismatch, message);
}

void requireWords(const at::Tensor& words) {
    if (words.scalar_type() != at::kInt) {
        throw QuantizationError(QuantizationError::Case::unsupportedDType,
                                "packed quantized weights must be uint32 words stored as int32, not " +
                                    std::string(c10::toString(words.scalar_type())));
    }
    if (words.dim() < 1) {
        shapeMismatch("packed quantized weights need at least one dimension");
    }
}

// The shape with its last axis replaced by `last`.
std::vector<std::int64_t> withLastAxis(at::IntArrayRef shape, std::int64_t last) {
    std::vector<std::int64_t> result(shape.begin(), shape.end());
    result.back() = last;
    return result;
}

// The shape with its last axis split into groups of `groupSize`.
std::vector<std::int64_t> grouped(at::IntArrayRef shape, std::int64_t groupSize) {
    std::vector<std::int64_t> result(shape.begin(), shape.end());
    result.back() /= groupSize;
    result.push_back(groupSize);
    return result;
}

// Where each of the 32 codes of a block of `bits` words starts: its first word and bit offset.
struct CodePositions {
    at::Tensor word;
    at::Tensor shift;
};

CodePositions codePositions(std::int64_t bits) {
    const at::Tensor start = at::arange(kWordBits, at::kLong) * bits;
    return {start.div(kWordBits, "floor"), start.remainder(kWordBits)};
}

void requireParameters(QuantizationMode mode, std::int64_t groupSize, std::int64_t bits) {
    if (mode == QuantizationMode::affine) {
        requireAffineParameters(groupSize, bits);
    } else {
        requireMicroscalingParameters(mode, groupSize, bits);
    }
}

void requireQuantizable(const at::Tensor& weight, std::int64_t groupSize) {
    if (!weight.is_floating_point()) {
        throw QuantizationError(QuantizationError::Case::unsupportedDType,
                                "only floating weights can be quantized, not " +
                                    std::string(c10::toString(weight.scalar_type())));
    }
    if (weight.dim() < 2 || weight.size(-1) % groupSize != 0) {
        shapeMismatch("a weight of shape " + shapeText(weight.sizes()) +
                      " cannot be quantized in groups of " + std::to_string(groupSize) +
                      " (at least 2 dimensions, last a multiple of the group size)");
    }
}

// Affine weights come with one bias per scale; the floating-point modes have none.
void requireBiasesOfMode(QuantizationMode mode, const std::optional<at::Tensor>& biases) {
    const bool given = biases.has_value() && biases->defined();
    if (mode == QuantizationMode::affine && !given) {
        shapeMismatch("affine quantized weights need biases");
    }
    if (mode != QuantizationMode::affine && given) {
        shapeMismatch(std::string(quantizationModeName(mode)) + " quantized weights have no biases");
    }
}

}  // namespace

void requireAffineParameters(std::int64_t groupSize, std::int64_t bits) {
    if (bits != 2 && bits != 3 && bits != 4 && bits != 5 && bits != 6 && bits != 8) {
        throw QuantizationError(
            QuantizationError::Case::unsupportedBits,
            "quantization with " + std::to_string(bits) + " bits is not supported (use 2, 3, 4, 5, 6 or 8)");
    }
    if (groupSize != 32 && groupSize != 64 && groupSize != 128) {
        throw QuantizationError(
            QuantizationError::Case::unsupportedGroupSize,
            "quantization group size " + std::to_string(groupSize) + " is not supported (use 32, 64 or 128)");
    }
}

void requireComputableMode(QuantizationMode mode) {
    switch (mode) {
        case QuantizationMode::affine:
        case QuantizationMode::mxfp4:
        case QuantizationMode::mxfp8:
        case QuantizationMode::nvfp4:
            return;
    }
    throw QuantizationError(
        QuantizationError::Case::unsupportedMode,
        "quantization mode " + std::to_string(static_cast<int>(mode)) + " is not supported");
}

std::optional<float> globalScaleValue(QuantizationMode mode, const std::optional<at::Tensor>& globalScale) {
    if (!globalScale.has_value() || !globalScale->defined()) {
        return std::nullopt;
    }
    if (mode != QuantizationMode::nvfp4) {
        throw QuantizationError(QuantizationError::Case::unsupportedMode,
                                std::string(quantizationModeName(mode)) +
                                    " quantization takes no global scale (only nvfp4 does)");
    }
    if (!globalScale->is_floating_point()) {
        throw QuantizationError(QuantizationError::Case::unsupportedDType,
                                "a global scale must be a floating-point value, not " +
                                    std::string(c10::toString(globalScale->scalar_type())));
    }
    if (globalScale->numel() != 1) {
        shapeMismatch("a global scale is a single value, not an array of shape " +
                      shapeText(globalScale->sizes()));
    }
    return globalScale->to(at::kFloat).item<float>();
}

at::Tensor packCodes(const at::Tensor& codes, std::int64_t bits) {
    requireAffineParameters(64, bits);
    if (codes.dim() < 1 || codes.size(-1) % kWordBits != 0) {
        shapeMismatch("codes to pack need a last axis that is a multiple of 32, not " +
                      shapeText(codes.sizes()));
    }
    // Every 32 codes fill exactly `bits` words. A code shifted to its stream offset within its first
    // word spills its high bits into the next word; the halves never overlap other codes, so adding
    // them up is the same as or-ing them.
    const std::int64_t blocks = codes.size(-1) / kWordBits;
    const at::Tensor values = codes.to(at::kLong).reshape({-1, blocks, kWordBits});
    const auto [word, shift] = codePositions(bits);
    const at::Tensor shifted = values.bitwise_left_shift(shift);
    at::Tensor sums = at::zeros({values.size(0), blocks, bits + 1}, at::kLong);
    const auto index = [&](const at::Tensor& positions) { return positions.expand(values.sizes()); };
    sums.scatter_add_(2, index(word), shifted.bitwise_and(std::int64_t{0xFFFFFFFF}));
    sums.scatter_add_(2, index(word + 1), shifted.bitwise_right_shift(kWordBits));
    const at::Tensor words = sums.narrow(2, 0, bits);
    return narrowToWords(words).reshape(withLastAxis(codes.sizes(), blocks * bits));
}

at::Tensor unpackCodes(const at::Tensor& words, std::int64_t bits) {
    requireAffineParameters(64, bits);
    requireWords(words);
    const std::int64_t wordCount = words.size(-1);
    if (wordCount % bits != 0) {
        shapeMismatch(std::to_string(wordCount) + " words per row do not hold whole blocks of " +
                      std::to_string(bits) + "-bit codes");
    }
    const std::int64_t codeCount = wordCount * kWordBits / bits;
    if (isPowerOfTwo(bits)) {
        const at::Tensor offsets = at::arange(0, kWordBits, bits, at::kInt);
        return extractBits(words.unsqueeze(-1), offsets, bits)
            .reshape(withLastAxis(words.sizes(), codeCount));
    }
    // A code may start near the top of one word and end in the next: read each code from its word
    // joined with the low byte of the following one (codes are at most 8 bits wide).
    const std::int64_t blocks = wordCount / bits;
    const at::Tensor unsigned64 = widenUnsigned(words).reshape({-1, blocks, bits});
    const at::Tensor padded = at::cat({unsigned64, at::zeros({unsigned64.size(0), blocks, 1}, at::kLong)}, 2);
    const auto [word, shift] = codePositions(bits);
    const at::Tensor low = padded.index_select(2, word);
    const at::Tensor high = padded.index_select(2, word + 1).bitwise_and(0xFF).bitwise_left_shift(kWordBits);
    const at::Tensor codes =
        low.bitwise_or(high).bitwise_right_shift(shift).bitwise_and((std::int64_t{1} << bits) - 1);
    return codes.to(at::kInt).reshape(withLastAxis(words.sizes(), codeCount));
}

QuantizedWeights quantize(const at::Tensor& weight, std::int64_t groupSize, std::int64_t bits,
                          QuantizationMode mode, const std::optional<at::Tensor>& globalScale) {
    requireComputableMode(mode);
    requireParameters(mode, groupSize, bits);
    const std::optional<float> global = globalScaleValue(mode, globalScale);
    requireQuantizable(weight, groupSize);
    if (mode != QuantizationMode::affine) {
        return quantizeMicroscaling(weight, mode, global);
    }
    const auto bins = static_cast<double>((std::int64_t{1} << bits) - 1);
    const at::Tensor w = weight.to(at::kFloat).reshape(grouped(weight.sizes(), groupSize));
    const at::Tensor high = w.amax(-1, /*keepdim=*/true);
    const at::Tensor low = w.amin(-1, /*keepdim=*/true);
    // The edge of larger magnitude maps to code 0 or to the top code, so the scale turns negative
    // when that edge is the maximum; the edge itself becomes the bias.
    const at::Tensor lowIsEdge = low.abs() > high.abs();
    const at::Tensor width = ((high - low) / bins).clamp_min(kMinimumScale);
    at::Tensor scale = at::where(lowIsEdge, width, -width);
    const at::Tensor edge = at::where(lowIsEdge, low, high);
    // Rescaling so that the edge is a whole number of steps makes 0.0 exactly representable.
    const at::Tensor edgeSteps = (edge / scale).round();
    const at::Tensor rescaled = edgeSteps != 0;
    scale = at::where(rescaled, edge / edgeSteps, scale);
    const at::Tensor bias = at::where(rescaled, edge, at::zeros_like(edge));
    const at::Tensor codes = ((w - bias) / scale).round().clamp(0, bins).reshape(weight.sizes());
    return {packCodes(codes, bits), scale.squeeze(-1).to(weight.scalar_type()),
            bias.squeeze(-1).to(weight.scalar_type())};
}

at::Tensor dequantize(const at::Tensor& weight, const at::Tensor& scales,
                      const std::optional<at::Tensor>& biases, std::int64_t groupSize, std::int64_t bits,
                      QuantizationMode mode, std::optional<at::ScalarType> dtype,
                      const std::optional<at::Tensor>& globalScale) {
    requireComputableMode(mode);
    requireParameters(mode, groupSize, bits);
    const std::optional<float> global = globalScaleValue(mode, globalScale);
    requireWords(weight);
    requireBiasesOfMode(mode, biases);
    const bool affine = mode == QuantizationMode::affine;
    const std::int64_t columns = weight.size(-1) * kWordBits / bits;
    const auto expectedScales = withLastAxis(weight.sizes(), columns / groupSize);
    if ((weight.size(-1) * kWordBits) % bits != 0 || columns % groupSize != 0 ||
        scales.sizes() != at::IntArrayRef(expectedScales) || (affine && biases->sizes() != scales.sizes())) {
        shapeMismatch("packed weight " + shapeText(weight.sizes()) + " with scales " +
                      shapeText(scales.sizes()) +
                      (affine ? " and biases " + shapeText(biases->sizes()) : std::string()) +
                      " do not fit " + std::to_string(bits) + "-bit groups of " + std::to_string(groupSize));
    }
    if (!affine) {
        if (scales.scalar_type() != at::kByte) {
            throw QuantizationError(QuantizationError::Case::unsupportedDType,
                                    std::string(quantizationModeName(mode)) +
                                        " scales must be uint8 bytes, not " +
                                        std::string(c10::toString(scales.scalar_type())));
        }
        return dequantizeMicroscaling(weight, scales, mode, dtype.value_or(at::kBFloat16), global);
    }
    const at::ScalarType type =
        dtype.value_or(c10::promoteTypes(scales.scalar_type(), biases->scalar_type()));
    const at::Tensor codes =
        unpackCodes(weight, bits).reshape(grouped(withLastAxis(weight.sizes(), columns), groupSize));
    // Two operations in the result type, each rounding, as the framework computes them.
    const at::Tensor scaled = codes.to(type) * scales.unsqueeze(-1).to(type);
    return (scaled + biases->unsqueeze(-1).to(type)).reshape(withLastAxis(weight.sizes(), columns));
}

at::Tensor quantizedMatmulReference(const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales,
                                    const std::optional<at::Tensor>& biases, std::int64_t groupSize,
                                    std::int64_t bits, QuantizationMode mode,
                                    const std::optional<at::Tensor>& globalScale) {
    const bool affine = mode == QuantizationMode::affine;
    const at::Tensor dense =
        dequantize(weight, scales, biases, groupSize, bits, mode,
                   affine ? std::nullopt : std::optional<at::ScalarType>(at::kFloat), globalScale);
    if (x.dim() < 1 || x.size(-1) != dense.size(-1)) {
        shapeMismatch("input " + shapeText(x.sizes()) + " does not fit a quantized weight of " +
                      std::to_string(dense.size(-1)) + " inputs");
    }
    const at::ScalarType type =
        affine ? c10::promoteTypes(x.scalar_type(), dense.scalar_type()) : x.scalar_type();
    return at::matmul(x.to(at::kFloat), dense.to(at::kFloat).transpose(-1, -2)).to(type);
}

}  // namespace zandrel
