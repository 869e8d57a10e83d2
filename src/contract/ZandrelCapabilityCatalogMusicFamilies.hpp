#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"
#include "contract/ZandrelCapabilityCatalog.hpp"

namespace zandrel {

enum class ZandrelCapabilityCatalog::MusicGenerateFamily {
    aceStepTurbo,
    aceStepSFT,
    aceStepBase,
    miniMaxMusic3,
    yue2,
    ondrava2,
};

enum class ZandrelCapabilityCatalog::MusicSeparateFamily {
    bsRoFormer2Stem,
    bsRoFormer4Stem,
    melRoFormerDereverb,
    melRoFormerDenoise,
};

// Serving knows one ACE-Step family where generation tells three variants apart.
enum class ZandrelCapabilityCatalog::MusicServeFamily {
    aceStep,
    miniMaxMusic3,
};

template <>
struct RawValues<ZandrelCapabilityCatalog::MusicGenerateFamily> {
    using Family = ZandrelCapabilityCatalog::MusicGenerateFamily;
    static constexpr std::array table{
        std::pair{Family::aceStepTurbo, std::string_view("ace-step-turbo")},
        std::pair{Family::aceStepSFT, std::string_view("ace-step-sft")},
        std::pair{Family::aceStepBase, std::string_view("ace-step-base")},
        std::pair{Family::miniMaxMusic3, std::string_view("minimax-music3")},
        std::pair{Family::yue2, std::string_view("yue2")},
        std::pair{Family::ondrava2, std::string_view("magenta-rt2")},
    };
};

template <>
struct RawValues<ZandrelCapabilityCatalog::MusicSeparateFamily> {
    using Family = ZandrelCapabilityCatalog::MusicSeparateFamily;
    static constexpr std::array table{
        std::pair{Family::bsRoFormer2Stem, std::string_view("bs-roformer-2stem")},
        std::pair{Family::bsRoFormer4Stem, std::string_view("bs-roformer-4stem")},
        std::pair{Family::melRoFormerDereverb, std::string_view("mel-roformer-dereverb")},
        std::pair{Family::melRoFormerDenoise, std::string_view("mel-roformer-denoise")},
    };
};

template <>
struct RawValues<ZandrelCapabilityCatalog::MusicServeFamily> {
    using Family = ZandrelCapabilityCatalog::MusicServeFamily;
    static constexpr std::array table{
        std::pair{Family::aceStep, std::string_view("ace-step")},
        std::pair{Family::miniMaxMusic3, std::string_view("minimax-music3")},
    };
};

}  // namespace zandrel
