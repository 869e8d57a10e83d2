#include "media/FFmpegMediaIO.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "media/FFmpegProcess.hpp"
#include "media/LibavHandles.hpp"
#include "media/MediaIOError.hpp"
#include "media/MediaTemporaryFile.hpp"
#include "media/MediaTool.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {

namespace {

using Arguments = std::vector<std::string>;

constexpr std::string_view invalidMP4Message = "Invalid MP4 dimensions or frame rate.";
constexpr std::string_view invalidHLGMessage = "Invalid HLG dimensions or frame rate.";
constexpr std::string_view hlgFilterChain =
    "setparams=range=full:color_primaries=bt2020:color_trc=arib-std-b67:colorspace=gbr,"
    "colorspace=space=bt2020nc:range=tv:primaries=bt2020:trc=bt2020-10:ispace=gbr:irange=pc:iprimaries="
    "bt2020:"
    "itrc=bt2020-10:format=yuv420p10:fast=1,"
    "setparams=range=tv:color_primaries=bt2020:color_trc=arib-std-b67:colorspace=bt2020nc";
constexpr std::string_view hlgEncoderParameters =
    "colorprim=9:transfer=18:colormatrix=9:range=limited:repeat-headers=1:info=0:pools=16:frame-threads=4";

std::string sizeText(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string file(const std::filesystem::path& path) {
    return FFmpegProcess::fileArgument(path);
}

// A user's media file as the tool's input, read only as the containers the built-in readers
// accept: a playlist or concatenation list named like a movie would make the tool read files or
// devices nobody named.
Arguments mediaInput(const std::filesystem::path& path) {
    return {"-format_whitelist", libav::allowedContainerFormats, "-protocol_whitelist", "file", "-i",
            file(path)};
}

// width × height × perPixel, or nothing when it overflows (only absurd sizes do).
std::optional<std::int64_t> frameElementCount(std::int64_t width, std::int64_t height,
                                              std::int64_t perPixel) {
    std::int64_t pixels = 0;
    std::int64_t elements = 0;
    if (__builtin_mul_overflow(width, height, &pixels) ||
        __builtin_mul_overflow(pixels, perPixel, &elements)) {
        return std::nullopt;
    }
    return elements;
}

void createParentFolder(const std::filesystem::path& output) {
    if (const std::filesystem::path parent = output.parent_path(); !parent.empty()) {
        std::filesystem::create_directories(parent);
    }
}

// ffprobe's answers are short texts; ill-formed bytes only make them fail to parse.
std::string trimmedText(const std::string& bytes) {
    return trimmed(bytes);
}

std::optional<std::int64_t> parseInteger(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') {
        piece.remove_prefix(1);
        if (!piece.empty() && piece.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc() || end != piece.data() + piece.size() || piece.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parseDouble(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

Arguments rawVideoInput(std::string_view pixelFormat, std::int64_t width, std::int64_t height,
                        const std::string& rate) {
    return {"-v",
            "error",
            "-y",
            "-f",
            "rawvideo",
            "-pix_fmt",
            std::string(pixelFormat),
            "-s",
            sizeText(width, height),
            "-r",
            rate,
            "-i",
            std::string(FFmpegProcess::streamedInputArgument)};
}

void append(Arguments& arguments, std::initializer_list<std::string> more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
}

void append(Arguments& arguments, const Arguments& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
}

std::optional<Arguments> codecArguments(const std::string& normalisedFormat) {
    if (normalisedFormat == "mp3") {
        return Arguments{"-c:a", "libmp3lame", "-b:a", "192k", "-f", "mp3"};
    }
    if (normalisedFormat == "opus") {
        return Arguments{"-c:a", "libopus", "-b:a", "96k", "-f", "opus"};
    }
    if (normalisedFormat == "aac") {
        return Arguments{"-c:a", "aac", "-b:a", "192k", "-f", "adts"};
    }
    if (normalisedFormat == "flac") {
        return Arguments{"-c:a", "flac", "-f", "flac"};
    }
    return std::nullopt;
}

// Runs one ffmpeg encode into a temporary file beside `output` and moves it into place only when
// the tool succeeded.
template <typename Encode>
void encodeInPlace(const std::filesystem::path& output, Encode encode) {
    MediaTemporaryFile temporary = MediaTemporaryFile::beside(output);
    encode(file(temporary.path()));
    temporary.moveOnto(output);
}

// Refused before ffmpeg starts, so a request no encoder could take costs no process.
void requireStreamableVideo(std::int64_t width, std::int64_t height, std::int64_t frameCount, double fps,
                            const std::optional<std::int64_t>& frameBytes, std::string_view message) {
    if (width < 1 || height < 1 || frameCount < 1 || !std::isfinite(fps) || fps <= 0 || !frameBytes) {
        throw MediaIOError::videoOperationFailed(std::string(message));
    }
}

}  // namespace

MediaImageSize FFmpegMediaIO::imageSize(const std::filesystem::path& image) {
    const FFmpegProcess::Result result = FFmpegProcess::run(
        MediaTool::ffprobePath(), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "stream=width,height", "-of", "csv=p=0:s=x", file(image)});
    const std::string text = trimmedText(result.outputData);
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t separator = std::min(text.find('x', start), text.size());
        if (separator > start) {
            if (const auto number = parseInteger(std::string_view(text).substr(start, separator - start))) {
                numbers.push_back(*number);
            }
        }
        start = separator + 1;
    }
    if (numbers.size() != 2 || numbers[0] <= 0 || numbers[1] <= 0) {
        throw MediaIOError::imageMetadataFailed(image);
    }
    return {numbers[0], numbers[1]};
}

MediaImage FFmpegMediaIO::decodeImage(const std::filesystem::path& image) {
    const MediaImageSize size = imageSize(image);
    FFmpegProcess::Limits limits;
    // Room for a second frame, so that a clip fails the size check below rather than the limit.
    if (const auto bytes = frameElementCount(size.width, size.height, 8)) {
        limits.outputLimitBytes = std::max(limits.outputLimitBytes, *bytes);
    }
    FFmpegProcess::Result result =
        FFmpegProcess::run(MediaTool::ffmpegPath(),
                           {"-v", "error", "-i", file(image), "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"},
                           std::nullopt, limits);
    const auto* begin = reinterpret_cast<const std::uint8_t*>(result.outputData.data());
    return MediaImage(size.width, size.height,
                      std::vector<std::uint8_t>(begin, begin + result.outputData.size()));
}

MediaImage FFmpegMediaIO::h264RoundTrip(const MediaImage& image, std::int64_t crf) {
    if (image.width() < 2 || image.height() < 2) {
        return image;
    }
    const std::int64_t width = image.width() & ~std::int64_t{1};
    const std::int64_t height = image.height() & ~std::int64_t{1};
    std::string rgb;
    rgb.reserve(static_cast<std::size_t>(width * height * 3));
    const std::span<const std::uint8_t> pixels = image.rgba8();
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            const auto offset = static_cast<std::size_t>((y * image.width() + x) * 4);
            rgb.append(reinterpret_cast<const char*>(pixels.data() + offset), 3);
        }
    }
    const MediaTemporaryFile encoded =
        MediaTemporaryFile::inFolder(std::filesystem::temp_directory_path(), "zandrel-image-crf-", ".mp4");
    Arguments arguments = rawVideoInput("rgb24", width, height, "1");
    append(arguments, {"-frames:v", "1", "-an", "-c:v", "libx264", "-crf", std::to_string(crf), "-preset",
                       "veryfast", "-pix_fmt", "yuv420p", file(encoded.path())});
    FFmpegProcess::run(MediaTool::ffmpegPath(), arguments, std::move(rgb));
    return decodeImage(encoded.path());
}

void FFmpegMediaIO::writeMP4(std::span<const std::uint8_t> rgb24, std::int64_t width, std::int64_t height,
                             std::int64_t frameCount, std::int64_t fps, const std::filesystem::path& output) {
    if (width < 1 || height < 1 || frameCount < 1 || fps < 1) {
        throw MediaIOError::videoOperationFailed(std::string(invalidMP4Message));
    }
    createParentFolder(output);
    std::string input(reinterpret_cast<const char*>(rgb24.data()), rgb24.size());
    encodeInPlace(output, [&](const std::string& destination) {
        Arguments arguments = rawVideoInput("rgb24", width, height, std::to_string(fps));
        append(arguments, {"-an", "-c:v", "libx264", "-crf", "18", "-pix_fmt", "yuv420p", destination});
        FFmpegProcess::run(MediaTool::ffmpegPath(), arguments, std::move(input));
    });
}

void FFmpegMediaIO::writeMP4(const MediaBGRAFrameProducer& bgra32FrameAt, std::int64_t width,
                             std::int64_t height, std::int64_t frameCount, double fps,
                             const std::filesystem::path& output) {
    const std::optional<std::int64_t> frameBytes = frameElementCount(width, height, 4);
    requireStreamableVideo(width, height, frameCount, fps, frameBytes, invalidMP4Message);
    createParentFolder(output);
    encodeInPlace(output, [&](const std::string& destination) {
        Arguments arguments = rawVideoInput("bgra", width, height, mediaErrorNumberText(fps));
        append(arguments, {"-an", "-c:v", "libx264", "-crf", "18", "-pix_fmt", "yuv420p", destination});
        FFmpegProcess::runStreamingInput(
            MediaTool::ffmpegPath(), arguments, [&](FFmpegProcess::InputPipe& pipe) {
                for (std::int64_t index = 0; index < frameCount; ++index) {
                    const std::vector<std::uint8_t> frame = bgra32FrameAt(index);
                    if (static_cast<std::int64_t>(frame.size()) != *frameBytes) {
                        throw MediaIOError::invalidBufferSize(*frameBytes,
                                                              static_cast<std::int64_t>(frame.size()));
                    }
                    pipe.write(std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()));
                }
            });
    });
}

void FFmpegMediaIO::writeHLGMP4(const MediaRGBFloatFrameProducer& rgbFloatFrameAt, std::int64_t width,
                                std::int64_t height, std::int64_t frameCount, double fps,
                                const std::filesystem::path& output) {
    const std::optional<std::int64_t> frameBytes = frameElementCount(width, height, 12);
    requireStreamableVideo(width, height, frameCount, fps, frameBytes, invalidHLGMessage);
    createParentFolder(output);
    encodeInPlace(output, [&](const std::string& destination) {
        Arguments arguments = rawVideoInput("gbrpf32le", width, height, mediaErrorNumberText(fps));
        append(arguments, {"-an",
                           "-vf",
                           std::string(hlgFilterChain),
                           "-c:v",
                           "libx265",
                           "-tag:v",
                           "hvc1",
                           "-preset",
                           "ultrafast",
                           "-crf",
                           "12",
                           "-x265-params",
                           std::string(hlgEncoderParameters),
                           "-color_primaries",
                           "bt2020",
                           "-color_trc",
                           "arib-std-b67",
                           "-colorspace",
                           "bt2020nc",
                           "-color_range",
                           "tv",
                           "-pix_fmt",
                           "yuv420p10le",
                           "-movflags",
                           "+faststart",
                           destination});
        FFmpegProcess::runStreamingInput(
            MediaTool::ffmpegPath(), arguments, [&](FFmpegProcess::InputPipe& pipe) {
                for (std::int64_t index = 0; index < frameCount; ++index) {
                    const std::vector<float> frame = rgbFloatFrameAt(index);
                    const auto received = static_cast<std::int64_t>(frame.size()) * 4;
                    if (received != *frameBytes) {
                        throw MediaIOError::invalidBufferSize(*frameBytes, received);
                    }
                    pipe.write(planarGBRData(frame));
                }
            });
    });
}

void FFmpegMediaIO::transcodeAudio(const std::filesystem::path& input, const std::filesystem::path& output,
                                   const std::string& format) {
    createParentFolder(output);
    const std::optional<Arguments> codec = codecArguments(lowercased(trimmed(format)));
    if (!codec) {
        throw MediaIOError::audioEncodeFailed(output, "Unsupported audio format: " + format);
    }
    try {
        encodeInPlace(output, [&](const std::string& destination) {
            Arguments arguments = {"-v", "error", "-y"};
            append(arguments, mediaInput(input));
            append(arguments, {"-vn"});
            arguments.insert(arguments.end(), codec->begin(), codec->end());
            arguments.push_back(destination);
            FFmpegProcess::run(MediaTool::ffmpegPath(), arguments);
        });
    } catch (const std::exception& error) {
        throw MediaIOError::audioEncodeFailed(output, error.what());
    }
}

double FFmpegMediaIO::videoDurationSeconds(const std::filesystem::path& video) {
    const FFmpegProcess::Result result = FFmpegProcess::run(
        MediaTool::ffprobePath(),
        {"-v", "error", "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1",
         "-format_whitelist", libav::allowedContainerFormats, "-protocol_whitelist", "file", file(video)});
    const std::optional<double> duration = parseDouble(trimmedText(result.outputData));
    if (!duration || !std::isfinite(*duration) || *duration <= 0) {
        throw MediaIOError::videoOperationFailed("Could not determine video duration for muxing.");
    }
    return *duration;
}

void FFmpegMediaIO::mux(const std::filesystem::path& videoURL, const std::filesystem::path& audioURL,
                        const std::filesystem::path& outputURL, std::optional<std::int64_t> audioBitRate) {
    const double duration = videoDurationSeconds(videoURL);
    createParentFolder(outputURL);
    encodeInPlace(outputURL, [&](const std::string& destination) {
        Arguments arguments = {"-v", "error", "-y"};
        append(arguments, mediaInput(videoURL));
        append(arguments, mediaInput(audioURL));
        append(arguments, {"-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a", "aac", "-af", "apad"});
        if (audioBitRate) {
            append(arguments, {"-b:a", std::to_string(std::max<std::int64_t>(*audioBitRate, 1))});
        }
        append(arguments, {"-t", mediaErrorNumberText(duration), destination});
        FFmpegProcess::run(MediaTool::ffmpegPath(), arguments);
    });
}

std::string FFmpegMediaIO::planarGBRData(std::span<const float> rgb) {
    const std::size_t plane = rgb.size() / 3;
    std::vector<float> planar(rgb.size(), 0.0f);
    for (std::size_t pixel = 0; pixel < plane; ++pixel) {
        planar[pixel] = rgb[3 * pixel + 1];
        planar[plane + pixel] = rgb[3 * pixel + 2];
        planar[2 * plane + pixel] = rgb[3 * pixel];
    }
    static_assert(std::endian::native == std::endian::little, "gbrpf32le wants little-endian floats");
    std::string bytes(planar.size() * sizeof(float), '\0');
    std::memcpy(bytes.data(), planar.data(), bytes.size());
    return bytes;
}

}  // namespace zandrel
