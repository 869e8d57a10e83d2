#pragma once

#include <filesystem>

#include "tensor/QuantizationConfig.hpp"
#include "tensor/TensorMap.hpp"

namespace zandrel {

// Reading a pre-quantized folder's two files.
class QuantizedWeightLoader {
public:
    QuantizedWeightLoader() = delete;

    // Every tensor of one safetensors file, viewing the mapped file. Raises the reader's errors
    // (SafetensorsStreamingLoaderError, MappedFileError).
    static TensorMap loadArrays(const std::filesystem::path& path);

    // The configuration in a "quantization_config.json". Raises MappedFileError when the file cannot
    // be read and JsonDecodingError when it is not such a document.
    static QuantizationConfig loadConfig(const std::filesystem::path& path);
};

}  // namespace zandrel
