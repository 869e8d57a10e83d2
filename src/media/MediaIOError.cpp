#include "media/MediaIOError.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include "media/ImageDecodeLimit.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {

namespace {

std::string integerText(std::int64_t value) {
    return std::to_string(value);
}

}  // namespace

std::string mediaErrorNumberText(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // Beyond 2^53 not every integer is representable, so digits past the shortest form would be
    // invented; tiny values would drown in zeros. Both read better with an exponent.
    const double magnitude = std::fabs(value);
    const bool exponential = magnitude != 0 && (magnitude < 1e-4 || magnitude > 0x1.0p53);
    char buffer[64];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value,
                                      exponential ? std::chars_format::scientific : std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (!exponential && text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

MediaIOError::MediaIOError(Case errorCase, const std::string& message) : CaseError(errorCase, message) {}

MediaIOError MediaIOError::invalidImageDimensions(std::int64_t width, std::int64_t height) {
    MediaIOError error(Case::invalidImageDimensions, "Invalid media image dimensions " + integerText(width) +
                                                         "x" + integerText(height) + ".");
    error.firstInteger_ = width;
    error.secondInteger_ = height;
    return error;
}

MediaIOError MediaIOError::invalidBufferSize(std::int64_t expected, std::int64_t actual) {
    MediaIOError error(Case::invalidBufferSize, "Invalid media buffer size: expected " +
                                                    integerText(expected) + " bytes, got " +
                                                    integerText(actual) + ".");
    error.firstInteger_ = expected;
    error.secondInteger_ = actual;
    return error;
}

MediaIOError MediaIOError::imageDecodeFailed(const std::filesystem::path& path) {
    MediaIOError error(Case::imageDecodeFailed, "Failed to decode image: " + path.string());
    error.path_ = path;
    return error;
}

MediaIOError MediaIOError::imageEncodeFailed(const std::filesystem::path& path) {
    MediaIOError error(Case::imageEncodeFailed, "Failed to encode image: " + path.string());
    error.path_ = path;
    return error;
}

MediaIOError MediaIOError::imageMetadataFailed(const std::filesystem::path& path) {
    MediaIOError error(Case::imageMetadataFailed, "Failed to read image metadata: " + path.string());
    error.path_ = path;
    return error;
}

MediaIOError MediaIOError::audioDecodeFailed(const std::filesystem::path& path, const std::string& detail) {
    MediaIOError error(Case::audioDecodeFailed, "Failed to decode audio " + path.string() + ": " + detail);
    error.path_ = path;
    error.text_ = detail;
    return error;
}

MediaIOError MediaIOError::audioEncodeFailed(const std::filesystem::path& path, const std::string& detail) {
    MediaIOError error(Case::audioEncodeFailed, "Failed to encode audio " + path.string() + ": " + detail);
    error.path_ = path;
    error.text_ = detail;
    return error;
}

MediaIOError MediaIOError::invalidAudioRange(double startTime, double duration) {
    MediaIOError error(Case::invalidAudioRange,
                       "Invalid audio range: start time " + mediaErrorNumberText(startTime) +
                           " and duration " + mediaErrorNumberText(duration) +
                           " must be finite, with a nonnegative start and positive duration.");
    error.firstReal_ = startTime;
    error.secondReal_ = duration;
    return error;
}

MediaIOError MediaIOError::invalidVideoFrameRate(double rate) {
    MediaIOError error(Case::invalidVideoFrameRate,
                       "Invalid video frame rate " + mediaErrorNumberText(rate) +
                           ". Expected a finite, positive rate whose rounded time scale fits in Int32.");
    error.firstReal_ = rate;
    return error;
}

MediaIOError MediaIOError::videoOperationFailed(const std::string& detail) {
    MediaIOError error(Case::videoOperationFailed, "Video operation failed: " + detail);
    error.text_ = detail;
    return error;
}

MediaIOError MediaIOError::missingTool(const std::string& tool) {
    MediaIOError error(Case::missingTool, tool + " was not found. Install ffmpeg or set ZANDREL_" +
                                              uppercased(tool) + " to the executable path.");
    error.tool_ = tool;
    return error;
}

MediaIOError MediaIOError::processFailed(const std::string& tool, std::int32_t status,
                                         const std::string& standardError) {
    std::string message = tool + " exited with status " + integerText(status) + ".";
    if (const std::string trimmedError = trimmed(standardError); !trimmedError.empty()) {
        message += " " + trimmedError;
    }
    MediaIOError error(Case::processFailed, message);
    error.tool_ = tool;
    error.firstInteger_ = status;
    error.text_ = standardError;
    return error;
}

MediaIOError MediaIOError::unsupportedPlatform(const std::string& detail) {
    MediaIOError error(Case::unsupportedPlatform, detail);
    error.text_ = detail;
    return error;
}

MediaIOError MediaIOError::imageTooLarge(const std::filesystem::path& path, std::int64_t width,
                                         std::int64_t height) {
    MediaIOError error(Case::imageTooLarge,
                       "Image too large to decode: " + path.string() + " is " + integerText(width) + "x" +
                           integerText(height) + " pixels; the limit is " +
                           integerText(ImageDecodeLimit::maximumSide) + " pixels per side and " +
                           integerText(ImageDecodeLimit::maximumPixels / 1'000'000) + " megapixels.");
    error.path_ = path;
    error.firstInteger_ = width;
    error.secondInteger_ = height;
    return error;
}

bool MediaIOError::operator==(const MediaIOError& other) const noexcept {
    return errorCase() == other.errorCase() && firstInteger_ == other.firstInteger_ &&
           secondInteger_ == other.secondInteger_ && firstReal_ == other.firstReal_ &&
           secondReal_ == other.secondReal_ && path_ == other.path_ && text_ == other.text_ &&
           tool_ == other.tool_;
}

}  // namespace zandrel
