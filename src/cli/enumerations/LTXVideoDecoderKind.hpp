#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class LTXVideoDecoderKind { convolutional, diffusion };

template <>
struct RawValues<LTXVideoDecoderKind> {
    static constexpr std::array table{
        std::pair{LTXVideoDecoderKind::convolutional, std::string_view("convolutional")},
        std::pair{LTXVideoDecoderKind::diffusion, std::string_view("diffusion")},
    };
};

}  // namespace zandrel
