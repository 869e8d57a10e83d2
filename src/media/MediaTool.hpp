#pragma once

#include <string>

namespace zandrel {

// The names of the two external media programs. Each access reads the environment anew, so a
// changed setting applies to the next run without a restart.
class MediaTool {
public:
    MediaTool() = delete;

    // "ZANDREL_FFMPEG" exactly as set (even when empty), else "ffmpeg".
    static std::string ffmpegPath();
    // "ZANDREL_FFPROBE" exactly as set (even when empty), else "ffprobe".
    static std::string ffprobePath();
};

}  // namespace zandrel
