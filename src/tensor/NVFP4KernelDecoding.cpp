#include "tensor/NVFP4KernelDecoding.hpp"

#include <c10/util/Half.h>

#include "platform/ZandrelEnvironmentSwitch.hpp"

namespace zandrel {
namespace {

// 2^22 undoes the 2^-8 between an E4M3 exponent (bias 7) placed in a half exponent (bias 15) and
// adds the 2^14 every decoded term carries.
constexpr float kScaleFactor = 0x1p22F;

float halfValue(std::uint16_t bits) noexcept {
    return static_cast<float>(c10::Half(bits, c10::Half::from_bits()));
}

// Magnitude bits 9 to 11 and the sign in bit 15: the half value E2M1 · 2^-14.
std::uint16_t codeHalfBits(std::uint32_t code) noexcept {
    return static_cast<std::uint16_t>(((code & 0x7U) << 9) | ((code & 0x8U) << 12));
}

// Nibbles i and i + 4 lie 16 bits apart, so one shift places both in a pair of half patterns.
std::uint32_t referenceHalfPair(std::uint32_t word, unsigned pair) noexcept {
    const std::uint32_t low = codeHalfBits((word >> (4 * pair)) & 0xFU);
    const std::uint32_t high = codeHalfBits((word >> (4 * pair + 16)) & 0xFU);
    return low | (high << 16);
}

std::uint32_t fastHalfPair(std::uint32_t word, unsigned pair) noexcept {
    const std::uint32_t shifted = word >> (4 * pair);
    return ((shifted & 0x00070007U) << 9) | ((shifted & 0x00080008U) << 12);
}

}  // namespace

NVFP4KernelDecoding::Form NVFP4KernelDecoding::formFromEnvironment(const EnvironmentMap& environment) {
    return ZandrelEnvironmentSwitch::isEnabled("ZANDREL_LAGUNA_NVFP4_QDOT_FAST", true, environment)
               ? Form::fast
               : Form::reference;
}

NVFP4KernelDecoding::Form NVFP4KernelDecoding::configuredForm() {
    static const Form form = formFromEnvironment(currentEnvironment());
    return form;
}

float NVFP4KernelDecoding::scale(std::uint8_t byte, Form form) noexcept {
    if (form == Form::reference) {
        // Adding bit 7 to itself carries the sign into bit 8, which the shift moves to bit 15.
        const auto bits = static_cast<std::uint16_t>((byte + (byte & 0x80U)) << 7);
        return halfValue(bits) * kScaleFactor;
    }
    if (byte < 16) {
        // Subnormal E4M3 values and the lowest binade are exact multiples of 2^-9, so scaled they are
        // the byte's own value times 32.
        return static_cast<float>(byte) * 32.0F;
    }
    const float magnitude = halfValue(static_cast<std::uint16_t>((byte & 0x7FU) << 7));
    return ((byte & 0x80U) != 0 ? -magnitude : magnitude) * kScaleFactor;
}

std::array<float, 16> NVFP4KernelDecoding::codeValues(const std::array<std::uint32_t, 2>& words,
                                                      Form form) noexcept {
    std::array<float, 16> values{};
    for (std::size_t word = 0; word < 2; ++word) {
        for (unsigned pair = 0; pair < 4; ++pair) {
            const std::uint32_t bits = form == Form::reference ? referenceHalfPair(words[word], pair)
                                                               : fastHalfPair(words[word], pair);
            values[word * 8 + pair] = halfValue(static_cast<std::uint16_t>(bits & 0xFFFFU));
            values[word * 8 + pair + 4] = halfValue(static_cast<std::uint16_t>(bits >> 16));
        }
    }
    return values;
}

float NVFP4KernelDecoding::qdotCodes16(const std::array<std::uint32_t, 2>& words,
                                       const std::array<float, 16>& inputs, float scale, Form form) noexcept {
    const std::array<float, 16> codes = codeValues(words, form);
    float sum = 0.0F;
    for (std::size_t bracketIndex = 0; bracketIndex < 4; ++bracketIndex) {
        const std::size_t first = bracketIndex * 4;
        const float bracket = inputs[first] * codes[first] + inputs[first + 1] * codes[first + 1] +
                              inputs[first + 2] * codes[first + 2] + inputs[first + 3] * codes[first + 3];
        sum += bracket;
    }
    return scale * sum;
}

float NVFP4KernelDecoding::qdot16(const std::uint8_t* codeBytes, const std::array<float, 16>& inputs,
                                  float scale, Form form) noexcept {
    std::array<std::uint32_t, 2> words{};
    for (std::size_t word = 0; word < 2; ++word) {
        for (std::size_t byte = 0; byte < 4; ++byte) {
            words[word] |= static_cast<std::uint32_t>(codeBytes[word * 4 + byte]) << (8 * byte);
        }
    }
    return qdotCodes16(words, inputs, scale, form);
}

}  // namespace zandrel
