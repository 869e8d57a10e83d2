#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "weights/SafetensorsTensorMetadata.hpp"

namespace zandrel {

// The header of a safetensors file (8-byte little-endian length N, N bytes of JSON, then the
// data section), decoded and checked against the whole file image before anything is handed
// out: every tensor's range lies inside the data section and, for a recognised element type,
// is exactly as long as its shape says, and the ranges together cover the data section exactly,
// without overlapping.
struct SafetensorsHeader {
    // The format's own bound on N.
    static constexpr std::uint64_t headerByteLimit = 100'000'000;

    // By tensor name; "__metadata__" is not a tensor.
    std::map<std::string, SafetensorsTensorMetadata, std::less<>> tensors;
    // The "__metadata__" strings; empty when absent or null.
    std::map<std::string, std::string> fileMetadata;
    // 8 + N: where the data section starts.
    std::size_t dataOffset = 0;

    // Reads the header of a complete file image; `path` only names the file in errors. Throws
    // SafetensorsStreamingLoaderError: fileTooSmall (under 8 bytes), truncatedHeader (N beyond
    // the image), headerTooLarge (N above headerByteLimit, before any of it is parsed),
    // invalidHeader (not a JSON object, a repeated or bad "__metadata__"),
    // malformedTensorMetadata (an entry that is not an object with an integer "shape" of
    // dimensions at least 0, a string "dtype" and two integer "data_offsets", or a name given
    // twice), invalidTensorDataRange (a range outside the data section or of the wrong length),
    // then, over the ranges ordered by position, overlappingTensorData (a range that begins
    // before the one ahead of it ends; an empty range inside another counts) and
    // unclaimedTensorData (bytes between ranges, before the first or after the last).
    static SafetensorsHeader parse(std::span<const std::byte> fileImage, const std::filesystem::path& path);

    // The tensor names by ascending start offset, the order in which reading moves forward
    // through the file; ties keep name order.
    std::vector<std::string> namesInFileOrder() const;
};

}  // namespace zandrel
