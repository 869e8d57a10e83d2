#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class LTXHDRColorSpace { srgbLinear, acescg, acescct };

template <>
struct RawValues<LTXHDRColorSpace> {
    static constexpr std::array table{
        std::pair{LTXHDRColorSpace::srgbLinear, std::string_view("srgb-linear")},
        std::pair{LTXHDRColorSpace::acescg, std::string_view("acescg")},
        std::pair{LTXHDRColorSpace::acescct, std::string_view("acescct")},
    };
};

}  // namespace zandrel
