#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "media/MediaTypes.hpp"
#include "platform/BoundedProcessRunner.hpp"
#include "platform/JsonRead.hpp"
#include "support/ScopedEnvironmentVariable.hpp"

namespace zandrel {

// A shell script standing in for a media tool, so that tests see exactly what it was given.
inline std::filesystem::path writeToolScript(const std::filesystem::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

// Runs a fixture maker or an oracle (the installed ffmpeg, ffprobe, sox, qpdf) by absolute path,
// so that tests which empty PATH still reach them. Fails the test when the program fails.
inline std::string runFixtureTool(const std::string& program, const std::vector<std::string>& arguments) {
    BoundedProcessRunner::RunParameters parameters;
    parameters.executable = std::filesystem::path("/usr/bin") / program;
    parameters.arguments = arguments;
    parameters.timeoutSeconds = 120;
    parameters.outputLimitBytes = 16 << 20;
    const BoundedProcessRunner::RunResult result = BoundedProcessRunner::run(parameters);
    EXPECT_EQ(result.terminationStatus, 0) << program << ": " << result.standardError.text;
    return result.standardOutput.text;
}

// What ffprobe reports about a file's streams and container.
inline nlohmann::json probeMedia(const std::filesystem::path& file) {
    return json::parseJson(runFixtureTool(
        "ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", "file:" + file.string()}));
}

// Runs a fixture maker with `input` as its standard input.
inline void runFixtureToolWithInput(const std::string& program, const std::vector<std::string>& arguments,
                                    std::string input) {
    BoundedProcessRunner::RunParameters parameters;
    parameters.executable = std::filesystem::path("/usr/bin") / program;
    parameters.arguments = arguments;
    parameters.timeoutSeconds = 120;
    parameters.outputLimitBytes = 1 << 20;
    parameters.standardInput = std::move(input);
    const BoundedProcessRunner::RunResult result = BoundedProcessRunner::run(parameters);
    EXPECT_EQ(result.terminationStatus, 0) << program << ": " << result.standardError.text;
}

// Counter clips: frame i is gray, its left half at (i / 16) × 12 and its right half at
// (i % 16) × 16, so that a decoded frame tells which source frame it is.
constexpr int counterWidth = 32;
constexpr int counterHeight = 16;

inline std::string counterFrames(std::int64_t count) {
    std::string frames;
    for (std::int64_t index = 0; index < count; ++index) {
        for (int y = 0; y < counterHeight; ++y) {
            for (int x = 0; x < counterWidth; ++x) {
                frames.push_back(
                    static_cast<char>(x < counterWidth / 2 ? (index / 16) * 12 : (index % 16) * 16));
            }
        }
    }
    return frames;
}

// An H.264 MP4 of `count` counter frames at `rate` ("30", "30000/1001"), luma lossless.
inline void makeCounterVideo(const std::filesystem::path& file, std::int64_t count, const std::string& rate) {
    runFixtureToolWithInput("ffmpeg",
                            {"-nostdin",
                             "-v",
                             "error",
                             "-y",
                             "-f",
                             "rawvideo",
                             "-pix_fmt",
                             "gray",
                             "-s",
                             std::to_string(counterWidth) + "x" + std::to_string(counterHeight),
                             "-r",
                             rate,
                             "-i",
                             "pipe:0",
                             "-c:v",
                             "libx264",
                             "-qp",
                             "0",
                             "-pix_fmt",
                             "yuv420p",
                             "file:" + file.string()},
                            counterFrames(count));
}

// A copy of a 30 fps counter clip `stored` whose video stream carries a rotation of 90 degrees.
inline void makeRotatedCounterVideo(const std::filesystem::path& stored, const std::filesystem::path& rotated,
                                    std::int64_t count) {
    makeCounterVideo(stored, count, "30");
    runFixtureTool("ffmpeg", {"-nostdin", "-v", "error", "-i", "file:" + stored.string(), "-c", "copy",
                              "-metadata:s:v:0", "rotate=90", "file:" + rotated.string()});
}

// Which counter frame a decoded picture shows, read at the middle of each half of the stored
// (unrotated) picture.
inline std::int64_t counterIndex(const MediaImage& image) {
    const auto gray = [&](std::int64_t x, std::int64_t y) {
        return static_cast<int>(image.rgba8()[static_cast<std::size_t>((y * image.width() + x) * 4 + 1)]);
    };
    const std::int64_t left = gray(counterWidth / 4, counterHeight / 2);
    const std::int64_t right = gray(counterWidth * 3 / 4, counterHeight / 2);
    return (left + 6) / 12 * 16 + (right + 8) / 16;
}

inline std::string argumentsRecorded(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The arguments a script recorded with `printf '%s\n' "$@"`, one per line.
inline std::vector<std::string> recordedLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream stream(file);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace zandrel
