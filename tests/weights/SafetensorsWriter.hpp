#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace zandrel::fixtures {

// A safetensors file: the little-endian header length, the header text, then the data section.
inline std::string safetensorsFile(const std::string& headerText, const std::string& data,
                                   std::uint64_t statedHeaderLength) {
    std::string file;
    for (int index = 0; index < 8; ++index) {
        file.push_back(static_cast<char>((statedHeaderLength >> (8 * index)) & 0xFF));
    }
    return file + headerText + data;
}

inline std::string safetensorsFile(const std::string& headerText, const std::string& data) {
    return safetensorsFile(headerText, data, headerText.size());
}

inline std::string safetensorsFileWithHeader(const nlohmann::json& header, const std::string& data) {
    return safetensorsFile(header.dump(), data);
}

inline nlohmann::json tensorEntry(const std::string& dtype, const nlohmann::json& shape, std::int64_t begin,
                                  std::int64_t end) {
    return {{"dtype", dtype}, {"shape", shape}, {"data_offsets", {begin, end}}};
}

}  // namespace zandrel::fixtures
