#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "weights/MappedFile.hpp"
#include "weights/SafetensorsHeader.hpp"

namespace zandrel {

// A safetensors file mapped into memory with its header read and validated, so that each
// tensor's bytes are a view into the mapping. Immutable once built.
class MappedSafetensorsFile {
public:
    // Throws SafetensorsStreamingLoaderError for a file it refuses and MappedFileError when the
    // file cannot be mapped or, with `confinedTo`, really lies outside that folder.
    explicit MappedSafetensorsFile(const std::filesystem::path& path,
                                   const std::optional<std::filesystem::path>& confinedTo = std::nullopt);

    const SafetensorsHeader& header() const noexcept { return header_; }
    // Nullptr for an unknown name.
    const SafetensorsTensorMetadata* tensor(std::string_view name) const;
    // The bytes of one of this file's tensors.
    std::span<const std::byte> data(const SafetensorsTensorMetadata& tensor) const {
        return file_->bytes(tensor.dataRange());
    }

    // The mapping the views above point into, for callers whose views outlive this object.
    const std::shared_ptr<const MappedFile>& mappedFile() const noexcept { return file_; }

private:
    std::shared_ptr<const MappedFile> file_;
    SafetensorsHeader header_;
};

}  // namespace zandrel
