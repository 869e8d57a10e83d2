#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/LTXVideoVariant.hpp"
#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class LTXVideoOutputMode { videoOnly, audioVideo };

template <>
struct RawValues<LTXVideoOutputMode> {
    static constexpr std::array table{
        std::pair{LTXVideoOutputMode::videoOnly, std::string_view("video-only")},
        std::pair{LTXVideoOutputMode::audioVideo, std::string_view("audio-video")},
    };
};

constexpr bool writesAudio(LTXVideoOutputMode mode) {
    return mode == LTXVideoOutputMode::audioVideo;
}

// Sound needs the unified audio-video variant; a silent request can run on the distilled one.
constexpr LTXVideoVariant compatibilityVariant(LTXVideoOutputMode mode) {
    return mode == LTXVideoOutputMode::audioVideo ? LTXVideoVariant::unifiedAV : LTXVideoVariant::distilled;
}

}  // namespace zandrel
