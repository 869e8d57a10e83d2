#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "weights/MappedFile.hpp"
#include "weights/ONNXTensorDescriptor.hpp"

namespace zandrel {

// The weights of an ONNX model file, read without an ONNX runtime: the protobuf encoding is
// walked just far enough to find ModelProto.graph (field 7), its initializers (GraphProto field
// 5) and four fields of each TensorProto (dims 1, data_type 2, name 8, raw_data 9); everything
// else is skipped by wire type. Only initializers that embed their bytes in raw_data are
// accepted: values in typed fields (float_data and its siblings) or in external files are
// refused as missing raw data. Every read is bounded by the message that contains it, so a raw
// data range always lies inside the file. Immutable once built.
class ONNXInitializerArchive {
public:
    // Throws ONNXInitializerError, or MappedFileError when the file cannot be mapped.
    explicit ONNXInitializerArchive(const std::filesystem::path& path);

    // Every initializer in file order; names are unique.
    const std::vector<ONNXTensorDescriptor>& tensors() const noexcept { return tensors_; }
    // Nullptr for an unknown name.
    const ONNXTensorDescriptor* descriptor(std::string_view name) const;

    // The raw bytes of one of this archive's descriptors, viewed in the mapped file.
    std::span<const std::byte> rawData(const ONNXTensorDescriptor& descriptor) const {
        return file_->bytes(descriptor.rawDataRange);
    }
    // Nothing for an unknown name.
    std::optional<std::span<const std::byte>> rawData(std::string_view name) const;

    // The mapping the views above point into, for callers whose views outlive the archive.
    const std::shared_ptr<const MappedFile>& mappedFile() const noexcept { return file_; }

private:
    std::shared_ptr<const MappedFile> file_;
    std::vector<ONNXTensorDescriptor> tensors_;
    std::map<std::string, std::size_t, std::less<>> tensorIndexByName_;
};

}  // namespace zandrel
