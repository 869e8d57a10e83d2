#include "tensor/MicroscalingQuantization.hpp"

#include <ATen/TensorOperators.h>
#include <ATen/ops/constant_pad_nd.h>
#include <ATen/ops/empty.h>
#include <ATen/ops/exp2.h>
#include <ATen/ops/tensor.h>
#include <ATen/ops/where.h>
#include <ATen/ops/zeros_like.h>

#include <array>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "tensor/QuantizationError.hpp"

namespace zandrel {

namespace {

constexpr std::int64_t kWordBits = 32;
constexpr std::array<float, 8> kE2M1Magnitudes{0.0F, 0.5F, 1.0F, 1.5F, 2.0F, 3.0F, 4.0F, 6.0F};
constexpr std::uint8_t kE2M1Sign = 0x8;
// The largest magnitude of each element coding: a group's scale maps its largest value onto it.
constexpr double kE2M1Max = 6.0;
constexpr double kE4M3Max = 448.0;
constexpr double kE8M0Bias = 127.0;
// The largest E4M3 scale times the largest E2M1 element: the unit a global scale is measured in.
constexpr float kGlobalScaleUnit = 448.0F * 6.0F;
// The E8M0 exponent range that leaves the infinity code unused.
constexpr double kE8M0MaxExponent = 127.0;

bool usesE8M0Scales(QuantizationMode mode) {
    return mode == QuantizationMode::mxfp4 || mode == QuantizationMode::mxfp8;
}

// A 16-code group of 4-bit values fills two words, not the 32-code block the affine packer works
// in: the row is padded with zero codes to whole blocks and the extra words dropped, which is exact
// because power-of-two codes never straddle words.
at::Tensor packElementCodes(const at::Tensor& codes, std::int64_t bits) {
    const std::int64_t count = codes.size(-1);
    const std::int64_t padding = (kWordBits - count % kWordBits) % kWordBits;
    return packCodes(at::constant_pad_nd(codes, {0, padding}), bits).narrow(-1, 0, count * bits / kWordBits);
}

at::Tensor unpackElementCodes(const at::Tensor& words, std::int64_t bits) {
    const std::int64_t count = words.size(-1);
    const std::int64_t padding = (bits - count % bits) % bits;
    return unpackCodes(at::constant_pad_nd(words, {0, padding}), bits)
        .narrow(-1, 0, count * kWordBits / bits);
}

// Float values of every code of a byte-wide coding, for decoding whole tensors by lookup.
at::Tensor decodingTable(float (*decode)(std::uint8_t), std::int64_t size) {
    std::vector<float> values(static_cast<std::size_t>(size));
    for (std::int64_t code = 0; code < size; ++code) {
        values[static_cast<std::size_t>(code)] = decode(static_cast<std::uint8_t>(code));
    }
    return at::tensor(values, at::kFloat);
}

// The table's value for every code, in the codes' shape.
at::Tensor lookUp(const at::Tensor& table, const at::Tensor& codes) {
    return table.index_select(0, codes.flatten().to(at::kLong)).reshape(codes.sizes());
}

// Codes of float element values, one by one.
at::Tensor encodeElements(const at::Tensor& values, std::uint8_t (*encode)(float)) {
    const at::Tensor input = values.to(at::kFloat).contiguous();
    at::Tensor codes = at::empty(input.sizes(), at::kInt);
    const float* source = input.data_ptr<float>();
    std::int32_t* target = codes.data_ptr<std::int32_t>();
    for (std::int64_t i = 0; i < input.numel(); ++i) {
        target[i] = encode(source[i]);
    }
    return codes;
}

}  // namespace

MicroscalingFormat microscalingFormat(QuantizationMode mode) {
    switch (mode) {
        case QuantizationMode::mxfp4:
            return {32, 4};
        case QuantizationMode::mxfp8:
            return {32, 8};
        case QuantizationMode::nvfp4:
            return {16, 4};
        case QuantizationMode::affine:
            break;
    }
    throw QuantizationError(QuantizationError::Case::unsupportedMode,
                            "quantization mode " + std::string(quantizationModeName(mode)) +
                                " has no floating-point element format");
}

void requireMicroscalingParameters(QuantizationMode mode, std::int64_t groupSize, std::int64_t bits) {
    const MicroscalingFormat format = microscalingFormat(mode);
    const std::string name(quantizationModeName(mode));
    if (bits != format.bits) {
        throw QuantizationError(QuantizationError::Case::unsupportedBits,
                                name + " quantization has " + std::to_string(format.bits) +
                                    "-bit codes, not " + std::to_string(bits));
    }
    if (groupSize != format.groupSize) {
        throw QuantizationError(QuantizationError::Case::unsupportedGroupSize,
                                name + " quantization has groups of " + std::to_string(format.groupSize) +
                                    ", not " + std::to_string(groupSize));
    }
}

float decodeE2M1(std::uint8_t code) noexcept {
    const float magnitude = kE2M1Magnitudes[code & 0x7U];
    return (code & kE2M1Sign) != 0 ? -magnitude : magnitude;
}

std::uint8_t encodeE2M1(float value) noexcept {
    if (!std::isfinite(value)) {
        return 0;
    }
    const float magnitude = std::fabs(value);
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < kE2M1Magnitudes.size(); ++i) {
        if (std::fabs(magnitude - kE2M1Magnitudes[i]) < std::fabs(magnitude - kE2M1Magnitudes[nearest])) {
            nearest = i;
        }
    }
    const auto code = static_cast<std::uint8_t>(nearest);
    return value < 0.0F && code != 0 ? static_cast<std::uint8_t>(code | kE2M1Sign) : code;
}

float decodeE4M3(std::uint8_t code) noexcept {
    const int exponent = (code >> 3) & 0xF;
    const auto mantissa = static_cast<float>(code & 0x7);
    const float magnitude =
        exponent == 0 ? std::ldexp(mantissa / 8.0F, -6) : std::ldexp(1.0F + mantissa / 8.0F, exponent - 7);
    return (code & 0x80) != 0 ? -magnitude : magnitude;
}

std::uint8_t encodeE4M3(float value) noexcept {
    // Rounding on the float's bit pattern, so that ties go to the even mantissa exactly.
    constexpr std::uint32_t kSaturation = 543U << 21;      // 448.0F
    constexpr std::uint32_t kSmallestNormal = 121U << 23;  // 2^-6
    constexpr std::uint32_t kSubnormalShift = 141U << 23;  // 2^14: its ulp is the subnormal step 2^-9
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = bits & 0x80000000U;
    bits ^= sign;
    const auto signBit = static_cast<std::uint8_t>(sign >> 24);
    if (bits >= kSaturation) {
        return static_cast<std::uint8_t>(0x7E | signBit);
    }
    std::uint8_t magnitude = 0;
    if (bits < kSmallestNormal) {
        const float shifted = std::bit_cast<float>(bits) + std::bit_cast<float>(kSubnormalShift);
        magnitude = static_cast<std::uint8_t>(std::bit_cast<std::uint32_t>(shifted) - kSubnormalShift);
    } else {
        const std::uint32_t mantissaOdd = (bits >> 20) & 1U;
        bits += static_cast<std::uint32_t>(7 - 127) << 23;
        bits += 0x7FFFFU + mantissaOdd;
        magnitude = static_cast<std::uint8_t>(bits >> 20);
    }
    return static_cast<std::uint8_t>(magnitude | signBit);
}

float decodeE8M0(std::uint8_t code) noexcept {
    return std::ldexp(1.0F, static_cast<int>(code) - 127);
}

QuantizedWeights quantizeMicroscaling(const at::Tensor& weight, QuantizationMode mode,
                                      std::optional<float> globalScale) {
    const MicroscalingFormat format = microscalingFormat(mode);
    const at::ScalarType type = weight.scalar_type();
    // Every step below runs in the weight's own dtype, rounding where the framework rounds; the
    // global scale's terms are float32.
    const at::Tensor groups = weight.unflatten(-1, {-1, format.groupSize});
    const at::Tensor amax = groups.abs().amax(-1, /*keepdim=*/true);
    const at::Tensor scale = amax / (format.bits == 4 ? kE2M1Max : kE4M3Max);
    at::Tensor scaleBytes;
    at::Tensor divisor;
    at::Tensor scaled = groups;
    if (usesE8M0Scales(mode)) {
        const at::Tensor exponent = at::where(scale == 0, at::zeros_like(scale), scale.log2().round())
                                        .to(at::kFloat)
                                        .clamp(-kE8M0MaxExponent, kE8M0MaxExponent);
        scaleBytes = (exponent + kE8M0Bias).to(at::kByte);
        divisor = at::exp2(exponent).to(type);
    } else if (globalScale.has_value()) {
        const float encoding = kGlobalScaleUnit / *globalScale;
        scaleBytes = encodeElements(scale.to(at::kFloat) * encoding, encodeE4M3).to(at::kByte);
        divisor = lookUp(decodingTable(decodeE4M3, 256), scaleBytes);
        scaled = groups.to(at::kFloat) * encoding;
    } else {
        scaleBytes = encodeElements(scale, encodeE4M3).to(at::kByte);
        divisor = lookUp(decodingTable(decodeE4M3, 256), scaleBytes).to(type);
    }
    const at::Tensor elements = (scaled / divisor).reshape(weight.sizes());
    const at::Tensor codes = encodeElements(elements, format.bits == 4 ? encodeE2M1 : encodeE4M3);
    return {packElementCodes(codes, format.bits), scaleBytes.squeeze(-1), at::Tensor()};
}

at::Tensor dequantizeMicroscaling(const at::Tensor& weight, const at::Tensor& scales, QuantizationMode mode,
                                  at::ScalarType dtype, std::optional<float> globalScale) {
    const MicroscalingFormat format = microscalingFormat(mode);
    const at::Tensor codes = unpackElementCodes(weight, format.bits);
    const at::Tensor elementTable =
        format.bits == 4 ? decodingTable(decodeE2M1, 16) : decodingTable(decodeE4M3, 256);
    const at::Tensor scaleTable = decodingTable(usesE8M0Scales(mode) ? decodeE8M0 : decodeE4M3, 256);
    const at::Tensor values = lookUp(elementTable, codes).unflatten(-1, {-1, format.groupSize}).to(dtype);
    const at::Tensor scaleValues = lookUp(scaleTable, scales).to(dtype);
    const at::Tensor product = (values * scaleValues.unsqueeze(-1)).reshape(codes.sizes());
    if (!globalScale.has_value()) {
        return product;
    }
    // Applied in float32 and rounded once, as the framework's float32 global scale promotes the
    // product before it is cast back; a scalar factor would be rounded to a half-width type first.
    const float factor = *globalScale / kGlobalScaleUnit;
    return (product.to(at::kFloat) * static_cast<double>(factor)).to(dtype);
}

}  // namespace zandrel
