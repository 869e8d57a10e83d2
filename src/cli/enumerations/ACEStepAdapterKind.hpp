#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class ACEStepAdapterKind { automatic, lora, lokr };

template <>
struct RawValues<ACEStepAdapterKind> {
    static constexpr std::array table{
        std::pair{ACEStepAdapterKind::automatic, std::string_view("auto")},
        std::pair{ACEStepAdapterKind::lora, std::string_view("lora")},
        std::pair{ACEStepAdapterKind::lokr, std::string_view("lokr")},
    };
};

}  // namespace zandrel
