#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "weights/CRC32.hpp"

namespace zandrel::fixtures {

// One member of a test archive, with knobs for the ways a damaged archive can lie.
struct ZIPMember {
    std::string name;
    std::string data;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    // Defaults: the data's size and CRC-32, the central name and flags.
    std::optional<std::uint32_t> compressedSize;
    std::optional<std::uint32_t> uncompressedSize;
    std::optional<std::uint32_t> crc32;
    std::optional<std::string> localName;
    std::optional<std::uint16_t> localFlags;
    // Padding in the local header, the way aligning writers use it.
    std::string localExtra;
    // Zero sizes and CRC-32 in the local header followed by a data descriptor, as streaming
    // writers do with flag bit 3.
    bool dataDescriptor = false;
    std::optional<std::uint32_t> localHeaderOffset;
};

struct ZIPLayout {
    std::string comment;
    bool zip64Trailer = false;
    std::uint64_t zip64RecordSize = 44;
    std::uint32_t zip64DiskCount = 1;
    std::uint16_t diskNumber = 0;
    // Bytes between the central directory and the end record(s).
    std::string afterDirectory;
    // Bytes after the end record's comment.
    std::string trailing;
    std::optional<std::uint32_t> directoryOffset;
};

class LittleEndianBuffer {
public:
    void u16(std::uint64_t value) { put(value, 2); }
    void u32(std::uint64_t value) { put(value, 4); }
    void u64(std::uint64_t value) { put(value, 8); }
    void text(const std::string& bytes) { bytes_ += bytes; }
    std::size_t size() const { return bytes_.size(); }
    std::string& bytes() { return bytes_; }

private:
    void put(std::uint64_t value, int width) {
        for (int index = 0; index < width; ++index) {
            bytes_.push_back(static_cast<char>((value >> (8 * index)) & 0xFF));
        }
    }
    std::string bytes_;
};

inline std::uint32_t crcOf(const std::string& data) {
    return crc32({reinterpret_cast<const std::byte*>(data.data()), data.size()});
}

// The bytes of a stored ZIP archive holding the members in order.
inline std::string storedZIP(const std::vector<ZIPMember>& members, const ZIPLayout& layout = {}) {
    LittleEndianBuffer file;
    std::vector<std::uint32_t> offsets;
    for (const ZIPMember& member : members) {
        offsets.push_back(static_cast<std::uint32_t>(file.size()));
        const std::string localName = member.localName.value_or(member.name);
        const auto size = static_cast<std::uint32_t>(member.data.size());
        file.u32(0x04034b50);
        file.u16(20);
        file.u16(member.localFlags.value_or(member.flags));
        file.u16(member.method);
        file.u32(0);
        file.u32(member.dataDescriptor ? 0 : member.crc32.value_or(crcOf(member.data)));
        file.u32(member.dataDescriptor ? 0 : member.compressedSize.value_or(size));
        file.u32(member.dataDescriptor ? 0 : member.uncompressedSize.value_or(size));
        file.u16(localName.size());
        file.u16(member.localExtra.size());
        file.text(localName);
        file.text(member.localExtra);
        file.text(member.data);
        if (member.dataDescriptor) {
            file.u32(0x08074b50);
            file.u32(member.crc32.value_or(crcOf(member.data)));
            file.u32(size);
            file.u32(size);
        }
    }
    const auto directoryOffset = static_cast<std::uint32_t>(file.size());
    for (std::size_t index = 0; index < members.size(); ++index) {
        const ZIPMember& member = members[index];
        const auto size = static_cast<std::uint32_t>(member.data.size());
        file.u32(0x02014b50);
        file.u16(20);
        file.u16(20);
        file.u16(member.flags);
        file.u16(member.method);
        file.u32(0);
        file.u32(member.crc32.value_or(crcOf(member.data)));
        file.u32(member.compressedSize.value_or(size));
        file.u32(member.uncompressedSize.value_or(size));
        file.u16(member.name.size());
        file.u16(0);
        file.u16(0);
        file.u16(0);
        file.u16(0);
        file.u32(0);
        file.u32(member.localHeaderOffset.value_or(offsets[index]));
        file.text(member.name);
    }
    const auto directorySize = static_cast<std::uint32_t>(file.size() - directoryOffset);
    const std::uint32_t statedOffset = layout.directoryOffset.value_or(directoryOffset);
    file.text(layout.afterDirectory);
    if (layout.zip64Trailer) {
        const std::uint64_t record = file.size();
        file.u32(0x06064b50);
        file.u64(layout.zip64RecordSize);
        file.u16(45);
        file.u16(45);
        file.u32(0);
        file.u32(0);
        file.u64(members.size());
        file.u64(members.size());
        file.u64(directorySize);
        file.u64(statedOffset);
        file.u32(0x07064b50);
        file.u32(0);
        file.u64(record);
        file.u32(layout.zip64DiskCount);
    }
    file.u32(0x06054b50);
    file.u16(layout.diskNumber);
    file.u16(0);
    file.u16(members.size());
    file.u16(members.size());
    file.u32(directorySize);
    file.u32(statedOffset);
    file.u16(layout.comment.size());
    file.text(layout.comment);
    file.text(layout.trailing);
    return file.bytes();
}

}  // namespace zandrel::fixtures
