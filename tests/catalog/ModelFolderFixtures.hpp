#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "weights/SafetensorsWriter.hpp"

// Files of the small model folders the catalog tests make by hand.
namespace zandrel::foldertest {

// A safetensors shard whose header names one byte tensor of `declaredBytes` bytes, followed by
// `writtenBytes` bytes of data: with fewer written than declared it is a truncated download.
inline std::string safetensorsShard(std::int64_t declaredBytes, std::int64_t writtenBytes) {
    return fixtures::safetensorsFileWithHeader(
        {{"w", fixtures::tensorEntry("U8", {declaredBytes}, 0, declaredBytes)}},
        std::string(static_cast<std::size_t>(writtenBytes), '\0'));
}

// The smallest shard a load opens: a header that names no tensor.
inline std::string emptyShard() {
    return fixtures::safetensorsFileWithHeader(nlohmann::json::object(), "");
}

// "x" stands for any file; a safetensors file then gets the smallest one a load opens.
inline void touch(const std::filesystem::path& file, const std::string& contents = "x") {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        << (contents == "x" && file.extension() == ".safetensors" ? emptyShard() : contents);
}

}  // namespace zandrel::foldertest
