#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/Error.hpp"

namespace zandrel {

enum class MediaIOErrorCase {
    invalidImageDimensions,
    invalidBufferSize,
    imageDecodeFailed,
    imageEncodeFailed,
    imageMetadataFailed,
    audioDecodeFailed,
    audioEncodeFailed,
    invalidAudioRange,
    invalidVideoFrameRate,
    videoOperationFailed,
    missingTool,
    processFailed,
    unsupportedPlatform,
    // Refused before any pixel memory is taken, so that a hostile header cannot exhaust memory.
    imageTooLarge,
};

// The one error of every media reader and writer; `what()` is the text a failing command prints.
// Each case keeps its payload in the accessors named after it; the others read as empty or zero.
class MediaIOError : public CaseError<MediaIOErrorCase> {
public:
    static MediaIOError invalidImageDimensions(std::int64_t width, std::int64_t height);
    // Both counts are bytes, also for float buffers.
    static MediaIOError invalidBufferSize(std::int64_t expected, std::int64_t actual);
    static MediaIOError imageDecodeFailed(const std::filesystem::path& path);
    static MediaIOError imageEncodeFailed(const std::filesystem::path& path);
    static MediaIOError imageMetadataFailed(const std::filesystem::path& path);
    static MediaIOError audioDecodeFailed(const std::filesystem::path& path, const std::string& detail);
    static MediaIOError audioEncodeFailed(const std::filesystem::path& path, const std::string& detail);
    static MediaIOError invalidAudioRange(double startTime, double duration);
    static MediaIOError invalidVideoFrameRate(double rate);
    static MediaIOError videoOperationFailed(const std::string& detail);
    // `tool` is the name as configured (see MediaTool), not a resolved path.
    static MediaIOError missingTool(const std::string& tool);
    static MediaIOError processFailed(const std::string& tool, std::int32_t status,
                                      const std::string& standardError);
    static MediaIOError unsupportedPlatform(const std::string& detail);
    // `path` is "<memory>" for in-memory data.
    static MediaIOError imageTooLarge(const std::filesystem::path& path, std::int64_t width,
                                      std::int64_t height);

    // invalidImageDimensions, imageTooLarge
    std::int64_t width() const noexcept { return firstInteger_; }
    std::int64_t height() const noexcept { return secondInteger_; }
    // invalidBufferSize
    std::int64_t expected() const noexcept { return firstInteger_; }
    std::int64_t actual() const noexcept { return secondInteger_; }
    // imageDecodeFailed, imageEncodeFailed, imageMetadataFailed, audioDecodeFailed, audioEncodeFailed,
    // imageTooLarge
    const std::filesystem::path& path() const noexcept { return path_; }
    // audioDecodeFailed, audioEncodeFailed, videoOperationFailed, unsupportedPlatform
    const std::string& detail() const noexcept { return text_; }
    // invalidAudioRange
    double startTime() const noexcept { return firstReal_; }
    double duration() const noexcept { return secondReal_; }
    // invalidVideoFrameRate
    double rate() const noexcept { return firstReal_; }
    // missingTool, processFailed
    const std::string& tool() const noexcept { return tool_; }
    // processFailed: the exit status and the untrimmed standard-error text
    std::int32_t status() const noexcept { return static_cast<std::int32_t>(firstInteger_); }
    const std::string& standardError() const noexcept { return text_; }

    // Case and payload; a NaN payload equals nothing, as NaN itself does.
    bool operator==(const MediaIOError& other) const noexcept;

private:
    MediaIOError(Case errorCase, const std::string& message);

    std::int64_t firstInteger_ = 0;
    std::int64_t secondInteger_ = 0;
    double firstReal_ = 0;
    double secondReal_ = 0;
    std::filesystem::path path_;
    std::string text_;
    std::string tool_;
};

// The spelling of 64-bit floats inside media error texts: the shortest text that reads back as the
// same value, always with a fraction or an exponent ("30.0", "1e+16", "1e-05", "nan", "-inf").
std::string mediaErrorNumberText(double value);

}  // namespace zandrel
