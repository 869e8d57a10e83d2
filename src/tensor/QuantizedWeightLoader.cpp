#include "tensor/QuantizedWeightLoader.hpp"

#include <cstdint>

#include "platform/JsonRead.hpp"
#include "platform/OutsideFile.hpp"
#include "tensor/SafetensorsStreamingLoader.hpp"

namespace zandrel {

TensorMap QuantizedWeightLoader::loadArrays(const std::filesystem::path& path) {
    return SafetensorsStreamingLoader::loadArrays(path);
}

QuantizationConfig QuantizedWeightLoader::loadConfig(const std::filesystem::path& path) {
    // A configuration is a few hundred bytes; the cap keeps a device or a huge file from being read.
    constexpr std::uint64_t largestConfig = 16 * 1024 * 1024;
    return QuantizationConfig::fromJson(
        json::parseJson(readOutsideFile(path, {.maximumBytes = largestConfig})));
}

}  // namespace zandrel
