#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "media/MediaTypes.hpp"
#include "platform/BoundedProcessRunner.hpp"

namespace zandrel {

// Runs a reference script under Debian's Python, which sees python3-pil, and fails the test when
// the script fails. Pillow is the byte-exact reference for the resize and the JPEG decoder.
inline std::string runPillowScript(const std::string& script,
                                   const std::vector<std::string>& arguments = {}) {
    BoundedProcessRunner::RunParameters parameters;
    parameters.executable = "/usr/bin/python3";
    parameters.arguments = {"-c", script};
    parameters.arguments.insert(parameters.arguments.end(), arguments.begin(), arguments.end());
    parameters.timeoutSeconds = 300;
    parameters.outputLimitBytes = 1 << 20;
    const BoundedProcessRunner::RunResult result = BoundedProcessRunner::run(parameters);
    EXPECT_EQ(result.terminationStatus, 0) << result.standardError.text;
    return result.standardOutput.text;
}

// Runs an installed checker (pngcheck, exrheader) by absolute path; returns its status and output.
inline BoundedProcessRunner::RunResult runChecker(const std::string& program,
                                                  const std::vector<std::string>& arguments) {
    BoundedProcessRunner::RunParameters parameters;
    parameters.executable = std::filesystem::path("/usr/bin") / program;
    parameters.arguments = arguments;
    parameters.timeoutSeconds = 60;
    parameters.outputLimitBytes = 1 << 20;
    parameters.mergeStandardError = true;
    return BoundedProcessRunner::run(parameters);
}

inline std::vector<std::uint8_t> randomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> bytes(count);
    for (auto& value : bytes) {
        value = static_cast<std::uint8_t>(byte(generator));
    }
    return bytes;
}

inline MediaImage randomImage(std::int64_t width, std::int64_t height, std::uint32_t seed) {
    return MediaImage(width, height, randomBytes(static_cast<std::size_t>(width * height * 4), seed));
}

// The colour bytes of a picture, alpha dropped, as Pillow's RGB tobytes() gives them.
inline std::string rgbBytes(const MediaImage& image) {
    std::string rgb;
    rgb.reserve(static_cast<std::size_t>(image.width() * image.height() * 3));
    const auto pixels = image.rgba8();
    for (std::size_t index = 0; index < pixels.size(); index += 4) {
        rgb.append(reinterpret_cast<const char*>(pixels.data() + index), 3);
    }
    return rgb;
}

inline std::vector<std::uint8_t> alphaBytes(const MediaImage& image) {
    std::vector<std::uint8_t> alpha;
    const auto pixels = image.rgba8();
    for (std::size_t index = 3; index < pixels.size(); index += 4) {
        alpha.push_back(pixels[index]);
    }
    return alpha;
}

inline std::vector<std::uint8_t> pixelAt(const MediaImage& image, std::int64_t x, std::int64_t y) {
    const auto first = image.rgba8().begin() + (y * image.width() + x) * 4;
    return {first, first + 4};
}

}  // namespace zandrel
