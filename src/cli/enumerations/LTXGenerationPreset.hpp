#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class LTXGenerationPreset { standard, hq };

template <>
struct RawValues<LTXGenerationPreset> {
    static constexpr std::array table{
        std::pair{LTXGenerationPreset::standard, std::string_view("standard")},
        std::pair{LTXGenerationPreset::hq, std::string_view("hq")},
    };
};

}  // namespace zandrel
