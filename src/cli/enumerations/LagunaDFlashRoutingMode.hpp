#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class LagunaDFlashRoutingMode { automatic, targetOnly, dflash };

template <>
struct RawValues<LagunaDFlashRoutingMode> {
    static constexpr std::array table{
        std::pair{LagunaDFlashRoutingMode::automatic, std::string_view("automatic")},
        std::pair{LagunaDFlashRoutingMode::targetOnly, std::string_view("target-only")},
        std::pair{LagunaDFlashRoutingMode::dflash, std::string_view("dflash")},
    };
};

}  // namespace zandrel
