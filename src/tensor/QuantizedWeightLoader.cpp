#include "tensor/QuantizedWeightLoader.hpp"

#include <string_view>

#include "platform/JsonRead.hpp"
#include "tensor/SafetensorsStreamingLoader.hpp"
#include "weights/MappedFile.hpp"

namespace zandrel {

TensorMap QuantizedWeightLoader::loadArrays(const std::filesystem::path& path) {
    return SafetensorsStreamingLoader::loadArrays(path);
}

QuantizationConfig QuantizedWeightLoader::loadConfig(const std::filesystem::path& path) {
    const MappedFile file(path);
    const auto bytes = file.bytes();
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return QuantizationConfig::fromJson(json::parseJson(text));
}

}  // namespace zandrel
