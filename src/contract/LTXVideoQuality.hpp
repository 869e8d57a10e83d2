#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class LTXVideoQuality { draft, final };

template <>
struct RawValues<LTXVideoQuality> {
    static constexpr std::array table{
        std::pair{LTXVideoQuality::draft, std::string_view("draft")},
        std::pair{LTXVideoQuality::final, std::string_view("final")},
    };
};

}  // namespace zandrel
