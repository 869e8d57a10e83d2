#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class LTXVideoVariant { unifiedAV, distilled };

template <>
struct RawValues<LTXVideoVariant> {
    static constexpr std::array table{
        std::pair{LTXVideoVariant::unifiedAV, std::string_view("unified-av")},
        std::pair{LTXVideoVariant::distilled, std::string_view("distilled")},
    };
};

}  // namespace zandrel
