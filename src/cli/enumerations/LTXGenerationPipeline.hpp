#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class LTXGenerationPipeline { twoStage, keyframeInterpolation, devOneStage };

template <>
struct RawValues<LTXGenerationPipeline> {
    static constexpr std::array table{
        std::pair{LTXGenerationPipeline::twoStage, std::string_view("two-stage")},
        std::pair{LTXGenerationPipeline::keyframeInterpolation, std::string_view("keyframe-interpolation")},
        std::pair{LTXGenerationPipeline::devOneStage, std::string_view("dev-one-stage")},
    };
};

}  // namespace zandrel
