#pragma once

#include <cstdint>
#include <string>

#include "weights/ByteRange.hpp"

namespace zandrel {

// One member of a stored ZIP archive, as its central directory describes it.
struct StoredZIPEntry {
    std::string name;
    // General-purpose bit flags; only bit 3 (sizes in a data descriptor) and bit 11 (UTF-8 name)
    // can be set in an accepted archive.
    std::uint16_t flags = 0;
    // Always 0 (stored) for an accepted entry.
    std::uint16_t compressionMethod = 0;
    std::uint32_t crc32 = 0;
    std::int64_t uncompressedSize = 0;
    // Where the member's bytes lie in the archive file: right after the local header's name and
    // extra field, uncompressedSize bytes long.
    ByteRange dataRange;

    bool operator==(const StoredZIPEntry&) const = default;
};

}  // namespace zandrel
