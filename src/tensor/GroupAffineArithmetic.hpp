#pragma once

#include <cstdint>
#include <optional>

namespace zandrel {

// How the group-affine 4-bit product applies each group's scale and bias to its dot product. The raw
// value is the kernels' Arithmetic constant.
enum class GroupAffineArithmetic : std::int32_t { standard = 0, centered = 1, compensated = 2 };

// The member with raw value `raw`, or nothing.
std::optional<GroupAffineArithmetic> groupAffineArithmetic(std::int64_t raw) noexcept;

// One output element's running total across input groups. `dot` is the group's dot product of the
// inputs with the codes as the arithmetic holds them: q for standard, q − 8 for the other two (so
// that 8 × scale moves into the bias term); `sum` is the sum of the group's inputs.
struct GroupAffineAccumulator {
    float value = 0.0F;
    // Kahan compensation, used by compensated arithmetic only.
    float correction = 0.0F;

    void add(GroupAffineArithmetic arithmetic, float scale, float bias, float dot, float sum) noexcept;

    // The code offset the arithmetic subtracts before the dot product (0 or 8).
    static std::int32_t codeOffset(GroupAffineArithmetic arithmetic) noexcept {
        return arithmetic == GroupAffineArithmetic::standard ? 0 : 8;
    }
};

}  // namespace zandrel
