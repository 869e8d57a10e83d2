#include "tensor/GroupAffineArithmetic.hpp"

#include <cmath>

namespace zandrel {

std::optional<GroupAffineArithmetic> groupAffineArithmetic(std::int64_t raw) noexcept {
    if (raw < 0 || raw > 2) {
        return std::nullopt;
    }
    return static_cast<GroupAffineArithmetic>(raw);
}

void GroupAffineAccumulator::add(GroupAffineArithmetic arithmetic, float scale, float bias, float dot,
                                 float sum) noexcept {
    if (arithmetic == GroupAffineArithmetic::standard) {
        value = std::fma(scale, dot, std::fma(bias, sum, value));
        return;
    }
    const float term = std::fma(std::fma(8.0F, scale, bias), sum, scale * dot);
    if (arithmetic == GroupAffineArithmetic::centered) {
        value = value + term;
        return;
    }
    const float adjusted = term - correction;
    const float next = value + adjusted;
    correction = (next - value) - adjusted;
    value = next;
}

}  // namespace zandrel
