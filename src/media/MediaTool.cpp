#include "media/MediaTool.hpp"

#include <stdlib.h>

namespace zandrel {

namespace {

std::string configuredOrDefault(const char* variable, const char* defaultName) {
    if (const char* value = ::getenv(variable)) {
        return value;
    }
    return defaultName;
}

}  // namespace

std::string MediaTool::ffmpegPath() {
    return configuredOrDefault("ZANDREL_FFMPEG", "ffmpeg");
}

std::string MediaTool::ffprobePath() {
    return configuredOrDefault("ZANDREL_FFPROBE", "ffprobe");
}

}  // namespace zandrel
