#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class AudioNormalizationMode { none, peak };

template <>
struct RawValues<AudioNormalizationMode> {
    static constexpr std::array table{
        std::pair{AudioNormalizationMode::none, std::string_view("none")},
        std::pair{AudioNormalizationMode::peak, std::string_view("peak")},
    };
};

}  // namespace zandrel
