#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "weights/MappedFile.hpp"
#include "weights/MappedStoredZIP.hpp"
#include "weights/PyTorchTensorDescriptor.hpp"

namespace zandrel {

// A PyTorch checkpoint in the zip-based format (a stored ZIP holding the state dictionary's
// pickle and one member per storage), opened without running any pickle code. Opening validates
// the whole checkpoint: the member set must be exactly what the format allows, every storage
// must be referenced and exactly as large as its tensors declare, and every tensor must be
// C-contiguous and lie inside its storage. Afterwards each tensor's bytes are a view into the
// mapped file. Immutable once built, so it may be read from several threads.
class PyTorchStateDictArchive {
public:
    static constexpr std::string_view bareTensorName = "__tensor__";
    static constexpr std::size_t pickleByteLimit = 64 * 1024 * 1024;

    // Throws PyTorchStateDictError, or MappedFileError when the file cannot be mapped.
    // verifyEntryChecksums governs every later CRC-32 check as well.
    PyTorchStateDictArchive(const std::filesystem::path& path, bool verifyEntryChecksums);

    // Every tensor in the state dictionary's order.
    const std::vector<PyTorchTensorDescriptor>& tensors() const noexcept { return tensors_; }
    // Nullptr for an unknown name.
    const PyTorchTensorDescriptor* descriptor(std::string_view name) const;
    // The only tensor of a file that holds one bare tensor, otherwise nullptr.
    const PyTorchTensorDescriptor* bareTensor() const;

    // The tensor's bytes in the mapped file, byteCount() long. The descriptor must be this
    // archive's own, unaltered (else unknownTensorDescriptor); with verification on, the CRC-32 of
    // the whole storage member is checked on every call (checksumMismatch).
    std::span<const std::byte> rawData(const PyTorchTensorDescriptor& descriptor) const;
    // Throws unknownTensorDescriptor for an unknown name.
    std::span<const std::byte> rawData(std::string_view name) const;

    // The mapping the views above point into, for callers whose views outlive the archive.
    const std::shared_ptr<const MappedFile>& mappedFile() const noexcept { return zip_.mappedFile(); }

private:
    MappedStoredZIP zip_;
    std::map<std::string, StoredZIPEntry, std::less<>> storageEntryByKey_;
    std::map<std::string, std::size_t, std::less<>> tensorIndexByName_;
    std::vector<PyTorchTensorDescriptor> tensors_;
};

}  // namespace zandrel
