#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class ACEStepChunkMaskMode { automatic, explicitMask };

template <>
struct RawValues<ACEStepChunkMaskMode> {
    static constexpr std::array table{
        std::pair{ACEStepChunkMaskMode::automatic, std::string_view("auto")},
        std::pair{ACEStepChunkMaskMode::explicitMask, std::string_view("explicit")},
    };
};

}  // namespace zandrel
