#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class ACEStepTask { text2music, repaint, cover, coverNoFSQ, extract, lego, complete };

template <>
struct RawValues<ACEStepTask> {
    static constexpr std::array table{
        std::pair{ACEStepTask::text2music, std::string_view("text2music")},
        std::pair{ACEStepTask::repaint, std::string_view("repaint")},
        std::pair{ACEStepTask::cover, std::string_view("cover")},
        std::pair{ACEStepTask::coverNoFSQ, std::string_view("cover-nofsq")},
        std::pair{ACEStepTask::extract, std::string_view("extract")},
        std::pair{ACEStepTask::lego, std::string_view("lego")},
        std::pair{ACEStepTask::complete, std::string_view("complete")},
    };
};

}  // namespace zandrel
