#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "weights/ByteRange.hpp"
#include "weights/SafetensorsDataType.hpp"

namespace zandrel {

// One tensor entry of a safetensors header, validated against the file: its data lies inside the
// data section, and for a recognised element type it is exactly elementCount() elements long.
struct SafetensorsTensorMetadata {
    // Every dimension at least 0.
    std::vector<std::int64_t> shape;
    SafetensorsDataType dataType = SafetensorsDataType::float32;
    // The header's "dtype" text as stored, which tells unrecognised types apart.
    std::string dtypeName;
    // Absolute byte positions in the file, end exclusive: data offset + data_offsets[0] and
    // data offset + data_offsets[1].
    std::size_t startOffset = 0;
    std::size_t endOffset = 0;

    ByteRange dataRange() const noexcept { return {startOffset, endOffset}; }
    // The product of the shape (1 for rank 0); it fits 64 bits for every accepted entry.
    std::int64_t elementCount() const noexcept;

    bool operator==(const SafetensorsTensorMetadata&) const = default;
};

}  // namespace zandrel
