#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class LTXHDRTransfer { logc3, acescct };

template <>
struct RawValues<LTXHDRTransfer> {
    static constexpr std::array table{
        std::pair{LTXHDRTransfer::logc3, std::string_view("logc3")},
        std::pair{LTXHDRTransfer::acescct, std::string_view("acescct")},
    };
};

}  // namespace zandrel
