#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "weights/MappedFile.hpp"
#include "weights/StoredZIPEntry.hpp"

namespace zandrel {

// A ZIP archive whose members are all stored uncompressed, as PyTorch's checkpoint writer makes
// them. Opening maps the file and validates the end record, an optional ZIP64 trailer that only
// repeats it, every central-directory record and every local header; anything outside that
// narrow shape refuses the whole archive with a PyTorchStateDictError. Nothing is ever
// decompressed or extracted, and member names that could address a path outside the archive
// are refused. Member bytes are views into the mapping. Immutable once built, so it may be read
// from several threads.
class MappedStoredZIP {
public:
    // Throws PyTorchStateDictError for an archive it refuses and MappedFileError when the file
    // cannot be mapped. CRC-32 is never checked here, only when members are read.
    MappedStoredZIP(const std::filesystem::path& path, bool verifyEntryChecksums);

    const std::shared_ptr<const MappedFile>& mappedFile() const noexcept { return file_; }
    std::span<const std::byte> mappedData() const noexcept { return file_->bytes(); }
    // Every member by name; names are unique.
    const std::map<std::string, StoredZIPEntry>& entries() const noexcept { return entries_; }
    bool verifyEntryChecksums() const noexcept { return verifyEntryChecksums_; }

    // The member's bytes, unchecked.
    std::span<const std::byte> data(const StoredZIPEntry& entry) const {
        return file_->bytes(entry.dataRange);
    }
    // The text of a member, as stored. Throws malformedZIP("missing " + name) for an absent
    // member, checksumMismatch when verification is on and the CRC-32 differs, and
    // malformedZIP for bytes that are not UTF-8.
    std::string utf8Entry(const std::string& name) const;
    // Does nothing when verification is off; otherwise throws checksumMismatch when the CRC-32 of
    // the member's bytes differs from its recorded one. Computed afresh on every call.
    void verifyChecksum(const StoredZIPEntry& entry) const;

private:
    std::shared_ptr<const MappedFile> file_;
    std::map<std::string, StoredZIPEntry> entries_;
    bool verifyEntryChecksums_;
};

}  // namespace zandrel
