#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class AudioWAVEncoding { pcm16, pcm24, float32 };

template <>
struct RawValues<AudioWAVEncoding> {
    static constexpr std::array table{
        std::pair{AudioWAVEncoding::pcm16, std::string_view("pcm16")},
        std::pair{AudioWAVEncoding::pcm24, std::string_view("pcm24")},
        std::pair{AudioWAVEncoding::float32, std::string_view("float32")},
    };
};

}  // namespace zandrel
