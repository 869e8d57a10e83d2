#pragma once

#include <array>
#include <cstdint>

#include "platform/Environment.hpp"

namespace zandrel {

// How the routed-expert kernels decode NVFP4 weights: every term is scaled by 2^14 so that codes
// and scales can be built as half-precision bit patterns without a table and their products stay in
// half range. Two textually different forms exist and must give identical values; the switch
// "ZANDREL_LAGUNA_NVFP4_QDOT_FAST" picks the one the kernels are built with.
struct NVFP4KernelDecoding {
    enum class Form { reference, fast };

    // The form named by the environment (fast unless the switch is off).
    static Form formFromEnvironment(const EnvironmentMap& environment);
    // formFromEnvironment of the process environment, read once.
    static Form configuredForm();

    // E4M3(byte) · 2^14.
    static float scale(std::uint8_t byte, Form form) noexcept;

    // The 16 codes of two words (lowest nibble first) as E2M1 · 2^-14, each exactly a half value.
    static std::array<float, 16> codeValues(const std::array<std::uint32_t, 2>& words, Form form) noexcept;

    // scale · Σ inputs · codes, accumulated in float per word as (nibbles 0..3) then (nibbles 4..7),
    // each bracket left to right.
    static float qdotCodes16(const std::array<std::uint32_t, 2>& words, const std::array<float, 16>& inputs,
                             float scale, Form form) noexcept;

    // qdotCodes16 of 8 code bytes read as two little-endian words.
    static float qdot16(const std::uint8_t* codeBytes, const std::array<float, 16>& inputs, float scale,
                        Form form) noexcept;
};

}  // namespace zandrel
