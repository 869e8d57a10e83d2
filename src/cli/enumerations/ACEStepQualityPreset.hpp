#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class ACEStepQualityPreset { draft, song, final, edit };

template <>
struct RawValues<ACEStepQualityPreset> {
    static constexpr std::array table{
        std::pair{ACEStepQualityPreset::draft, std::string_view("draft")},
        std::pair{ACEStepQualityPreset::song, std::string_view("song")},
        std::pair{ACEStepQualityPreset::final, std::string_view("final")},
        std::pair{ACEStepQualityPreset::edit, std::string_view("edit")},
    };
};

}  // namespace zandrel
