#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

// How an installed folder whose files are not at its top is mapped to the folder that holds
// them. Some published checkpoints nest their files one level down, and users copy them as
// they are.
enum class ManagedModelNormalizationKind {
    none,
    // The sub-folder named after the model id is used when it is complete.
    qwen3ASRNested,
    parakeetNested,
    // Used unchanged; the layout itself is checked by the required-files rule.
    musicACEStep,
    // One of the known language-model sub-folders is used when the top holds no language model.
    musicACEStepLM,
};

template <>
struct RawValues<ManagedModelNormalizationKind> {
    static constexpr std::array table{
        std::pair{ManagedModelNormalizationKind::none, std::string_view("none")},
        std::pair{ManagedModelNormalizationKind::qwen3ASRNested, std::string_view("qwen3ASRNested")},
        std::pair{ManagedModelNormalizationKind::parakeetNested, std::string_view("parakeetNested")},
        std::pair{ManagedModelNormalizationKind::musicACEStep, std::string_view("musicACEStep")},
        std::pair{ManagedModelNormalizationKind::musicACEStepLM, std::string_view("musicACEStepLM")},
    };
};

}  // namespace zandrel
