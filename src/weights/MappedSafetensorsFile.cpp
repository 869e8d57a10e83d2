#include "weights/MappedSafetensorsFile.hpp"

namespace zandrel {

MappedSafetensorsFile::MappedSafetensorsFile(const std::filesystem::path& path,
                                             const std::optional<std::filesystem::path>& confinedTo)
    : file_(std::make_shared<const MappedFile>(path, confinedTo)),
      header_(SafetensorsHeader::parse(file_->bytes(), path)) {}

const SafetensorsTensorMetadata* MappedSafetensorsFile::tensor(std::string_view name) const {
    const auto found = header_.tensors.find(name);
    return found == header_.tensors.end() ? nullptr : &found->second;
}

}  // namespace zandrel
