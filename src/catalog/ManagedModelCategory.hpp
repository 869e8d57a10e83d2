#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

// The task area of a catalog model. Listings and filters use the raw values, and the declared
// order is the order every listing of categories follows.
enum class ManagedModelCategory {
    image,
    textChat,
    textCode,
    textEmbed,
    textAnonymize,
    textDecide,
    textClassify,
    textExtract,
    speechTTS,
    speechASR,
    speechDiarization,
    visionOCR,
    visionChat,
    omniChat,
    visionSegment,
    visionGround,
    visionFlood,
    visionFire,
    visionEmbed,
    visionFace,
    visionGeometry,
    visionDepth,
    image3D,
    audio,
    music,
    sfx,
    video,
};

template <>
struct RawValues<ManagedModelCategory> {
    static constexpr std::array table{
        std::pair{ManagedModelCategory::image, std::string_view("image")},
        std::pair{ManagedModelCategory::textChat, std::string_view("text-chat")},
        std::pair{ManagedModelCategory::textCode, std::string_view("text-code")},
        std::pair{ManagedModelCategory::textEmbed, std::string_view("text-embed")},
        std::pair{ManagedModelCategory::textAnonymize, std::string_view("text-anonymize")},
        std::pair{ManagedModelCategory::textDecide, std::string_view("text-decide")},
        std::pair{ManagedModelCategory::textClassify, std::string_view("text-classify")},
        std::pair{ManagedModelCategory::textExtract, std::string_view("text-extract")},
        std::pair{ManagedModelCategory::speechTTS, std::string_view("speech-tts")},
        std::pair{ManagedModelCategory::speechASR, std::string_view("speech-asr")},
        std::pair{ManagedModelCategory::speechDiarization, std::string_view("speech-diarization")},
        std::pair{ManagedModelCategory::visionOCR, std::string_view("vision-ocr")},
        std::pair{ManagedModelCategory::visionChat, std::string_view("vision-chat")},
        std::pair{ManagedModelCategory::omniChat, std::string_view("omni-chat")},
        std::pair{ManagedModelCategory::visionSegment, std::string_view("vision-segment")},
        std::pair{ManagedModelCategory::visionGround, std::string_view("vision-ground")},
        std::pair{ManagedModelCategory::visionFlood, std::string_view("vision-flood")},
        std::pair{ManagedModelCategory::visionFire, std::string_view("vision-fire")},
        std::pair{ManagedModelCategory::visionEmbed, std::string_view("vision-embed")},
        std::pair{ManagedModelCategory::visionFace, std::string_view("vision-face")},
        std::pair{ManagedModelCategory::visionGeometry, std::string_view("vision-geometry")},
        std::pair{ManagedModelCategory::visionDepth, std::string_view("vision-depth")},
        std::pair{ManagedModelCategory::image3D, std::string_view("image-3d")},
        std::pair{ManagedModelCategory::audio, std::string_view("audio")},
        std::pair{ManagedModelCategory::music, std::string_view("music")},
        std::pair{ManagedModelCategory::sfx, std::string_view("sfx")},
        std::pair{ManagedModelCategory::video, std::string_view("video")},
    };
};

}  // namespace zandrel
