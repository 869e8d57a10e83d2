#include "weights/MappedStoredZIP.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "weights/CRC32.hpp"
#include "weights/PyTorchStateDictError.hpp"
#include "weights/UTF8Text.hpp"

namespace zandrel {

namespace {

using Bytes = std::span<const std::byte>;

constexpr std::uint32_t endOfCentralDirectorySignature = 0x06054b50;
constexpr std::uint32_t zip64EndOfCentralDirectorySignature = 0x06064b50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t centralDirectorySignature = 0x02014b50;
constexpr std::uint32_t localHeaderSignature = 0x04034b50;
constexpr std::uint64_t endRecordSize = 22;
constexpr std::uint64_t zip64TrailerSize = 76;
constexpr std::uint64_t longestComment = 65535;
// Bit 3 (sizes in a trailing data descriptor) and bit 11 (UTF-8 name) change nothing about how
// a stored member is read; every other flag (encryption first of all) does.
constexpr std::uint16_t unsupportedFlags = 0xF7F7;

// Every fixed-size field read goes through here, so no offset taken from the file can reach past
// the mapping.
class LittleEndianFields {
public:
    explicit LittleEndianFields(Bytes bytes) : bytes_(bytes) {}

    std::uint16_t uint16(std::uint64_t at) const {
        if (at > bytes_.size() || bytes_.size() - at < 2) {
            throw PyTorchStateDictError::malformedZIP("unexpected end of archive");
        }
        return static_cast<std::uint16_t>(
            static_cast<std::uint16_t>(bytes_[at]) |
            static_cast<std::uint16_t>(static_cast<std::uint16_t>(bytes_[at + 1]) << 8));
    }
    std::uint32_t uint32(std::uint64_t at) const {
        const std::uint32_t low = uint16(at);
        return low | static_cast<std::uint32_t>(uint16(at + 2)) << 16;
    }
    std::uint64_t uint64(std::uint64_t at) const {
        std::uint64_t value = 0;
        for (int half = 0; half < 4; ++half) {
            value |= static_cast<std::uint64_t>(uint16(at + 2 * static_cast<std::uint64_t>(half)))
                     << (16 * half);
        }
        return value;
    }
    std::string_view text(std::uint64_t at, std::uint64_t length) const {
        return {reinterpret_cast<const char*>(bytes_.data() + at), static_cast<std::size_t>(length)};
    }
    std::uint64_t size() const noexcept { return bytes_.size(); }

private:
    Bytes bytes_;
};

std::uint64_t endOfCentralDirectory(const LittleEndianFields& fields) {
    const std::uint64_t size = fields.size();
    if (size < endRecordSize) {
        throw PyTorchStateDictError::malformedZIP("archive is too small");
    }
    const std::uint64_t highest = size - endRecordSize;
    const std::uint64_t lowest = highest > longestComment ? highest - longestComment : 0;
    for (std::uint64_t candidate = highest + 1; candidate-- > lowest;) {
        if (fields.uint32(candidate) == endOfCentralDirectorySignature &&
            candidate + endRecordSize + fields.uint16(candidate + 20) == size) {
            return candidate;
        }
    }
    throw PyTorchStateDictError::malformedZIP("missing end-of-central-directory record");
}

// A ZIP64 trailer is accepted only when it says exactly what the classic record says, so that the
// two can never disagree about where the directory is.
void checkZIP64Trailer(const LittleEndianFields& fields, std::uint64_t trailer, std::uint64_t entryCount,
                       std::uint64_t directorySize, std::uint64_t directoryOffset) {
    const std::uint64_t locator = trailer + 56;
    const bool mirrors =
        fields.uint32(trailer) == zip64EndOfCentralDirectorySignature && fields.uint64(trailer + 4) == 44 &&
        fields.uint64(trailer + 24) == entryCount && fields.uint64(trailer + 32) == entryCount &&
        fields.uint64(trailer + 40) == directorySize && fields.uint64(trailer + 48) == directoryOffset &&
        fields.uint32(locator) == zip64LocatorSignature && fields.uint64(locator + 8) == trailer &&
        fields.uint32(locator + 16) == 1;
    if (!mirrors) {
        throw PyTorchStateDictError::malformedZIP("invalid ZIP64 trailer");
    }
}

// Names are used as keys and compared with fixed layouts; refusing every form that could mean
// another place (absolute, parent, empty or dot components, backslashes) keeps a name from ever
// addressing anything but itself.
bool isSafeName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = name.find('/', start);
        const std::string_view component =
            name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (component.empty() || component == "." || component == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

std::string entryDetail(const std::string& name, std::string_view problem) {
    return "entry '" + name + "' " + std::string(problem);
}

}  // namespace

MappedStoredZIP::MappedStoredZIP(const std::filesystem::path& path, bool verifyEntryChecksums)
    : file_(std::make_shared<const MappedFile>(path)), verifyEntryChecksums_(verifyEntryChecksums) {
    const LittleEndianFields fields(file_->bytes());
    const std::uint64_t size = fields.size();
    const std::uint64_t end = endOfCentralDirectory(fields);
    if (fields.uint16(end + 4) != 0 || fields.uint16(end + 6) != 0) {
        throw PyTorchStateDictError::malformedZIP("multi-disk archives are rejected");
    }
    const std::uint64_t entryCount = fields.uint16(end + 10);
    const std::uint64_t directorySize = fields.uint32(end + 12);
    const std::uint64_t directoryOffset = fields.uint32(end + 16);
    if (entryCount == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF ||
        directoryOffset + directorySize > size) {
        throw PyTorchStateDictError::malformedZIP("unsupported ZIP64 central-directory sentinel");
    }
    const std::uint64_t directoryEnd = directoryOffset + directorySize;
    if (end == directoryEnd + zip64TrailerSize) {
        checkZIP64Trailer(fields, directoryEnd, entryCount, directorySize, directoryOffset);
    } else if (end != directoryEnd) {
        throw PyTorchStateDictError::malformedZIP("invalid ZIP64 trailer");
    }

    std::uint64_t record = directoryOffset;
    for (std::uint64_t index = 0; index < entryCount; ++index) {
        if (fields.uint32(record) != centralDirectorySignature) {
            throw PyTorchStateDictError::malformedZIP("invalid central-directory signature");
        }
        const std::uint16_t flags = fields.uint16(record + 8);
        const std::uint16_t method = fields.uint16(record + 10);
        const std::uint32_t checksum = fields.uint32(record + 16);
        const std::uint32_t compressedSize = fields.uint32(record + 20);
        const std::uint32_t uncompressedSize = fields.uint32(record + 24);
        const std::uint16_t nameLength = fields.uint16(record + 28);
        const std::uint16_t extraLength = fields.uint16(record + 30);
        const std::uint16_t commentLength = fields.uint16(record + 32);
        const std::uint64_t localHeader = fields.uint32(record + 42);
        const std::uint64_t nameStart = record + 46;
        if (nameStart + nameLength > size) {
            throw PyTorchStateDictError::malformedZIP("central filename exceeds archive");
        }
        const std::string_view nameBytes = fields.text(nameStart, nameLength);
        if (!isValidUTF8(nameBytes) || !isSafeName(nameBytes)) {
            throw PyTorchStateDictError::unsafeArchivePath(repairedUTF8(nameBytes));
        }
        std::string name(nameBytes);
        if (entries_.contains(name)) {
            throw PyTorchStateDictError::duplicateArchiveEntry(name);
        }
        if ((flags & unsupportedFlags) != 0) {
            throw PyTorchStateDictError::malformedZIP(entryDetail(name, "uses unsupported flags"));
        }
        if (method != 0) {
            throw PyTorchStateDictError::unsupportedCompression(name, method);
        }
        if (compressedSize != uncompressedSize) {
            throw PyTorchStateDictError::unsupportedCompression(name, 0);
        }
        if (fields.uint32(localHeader) != localHeaderSignature || fields.uint16(localHeader + 6) != flags ||
            fields.uint16(localHeader + 8) != 0) {
            throw PyTorchStateDictError::malformedZIP(entryDetail(name, "has an inconsistent local header"));
        }
        // The local sizes and CRC-32 are not read: with bit 3 they are zero and the central
        // directory's values rule.
        const std::uint64_t localNameLength = fields.uint16(localHeader + 26);
        const std::uint64_t localExtraLength = fields.uint16(localHeader + 28);
        const std::uint64_t dataStart = localHeader + 30 + localNameLength + localExtraLength;
        if (localNameLength != nameLength || dataStart + uncompressedSize > size ||
            fields.text(localHeader + 30, localNameLength) != nameBytes) {
            throw PyTorchStateDictError::malformedZIP(entryDetail(name, "has an invalid local data range"));
        }
        StoredZIPEntry entry{.name = name,
                             .flags = flags,
                             .compressionMethod = 0,
                             .crc32 = checksum,
                             .uncompressedSize = uncompressedSize,
                             .dataRange = {dataStart, dataStart + uncompressedSize}};
        entries_.emplace(std::move(name), std::move(entry));
        record = nameStart + nameLength + extraLength + commentLength;
    }
    if (record != directoryEnd) {
        throw PyTorchStateDictError::malformedZIP("central-directory size mismatch");
    }
}

std::string MappedStoredZIP::utf8Entry(const std::string& name) const {
    const auto found = entries_.find(name);
    if (found == entries_.end()) {
        throw PyTorchStateDictError::malformedZIP("missing " + name);
    }
    verifyChecksum(found->second);
    const Bytes bytes = data(found->second);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!isValidUTF8(text)) {
        throw PyTorchStateDictError::malformedZIP(entryDetail(name, "is not UTF-8"));
    }
    return std::string(text);
}

void MappedStoredZIP::verifyChecksum(const StoredZIPEntry& entry) const {
    if (verifyEntryChecksums_ && crc32(data(entry)) != entry.crc32) {
        throw PyTorchStateDictError::checksumMismatch(entry.name);
    }
}

}  // namespace zandrel
