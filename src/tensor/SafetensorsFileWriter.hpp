#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tensor/DType.hpp"

namespace zandrel {

// Writes safetensors files: an 8-byte little-endian header length N, N bytes of compact JSON with
// sorted keys padded with spaces to a multiple of 8 (so that the data section starts aligned and a
// mapped tensor can be viewed in place), then the tensor bytes back to back.
class SafetensorsFileWriter {
public:
    SafetensorsFileWriter() = delete;

    // One tensor's header entry: "dtype", "shape" and "data_offsets" (relative to the data section).
    struct HeaderEntry {
        std::string dtype;
        std::vector<std::int64_t> shape;
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
    };

    // A tensor to write with the element type it stands for (uint32 words live in int32 storage).
    struct Tensor {
        at::Tensor tensor;
        DType dtype;
    };

    // The stored name of a type ("U32", "BF16", ...).
    static std::string_view dtypeName(DType dtype) noexcept;

    // The tag of a tensor as ATen stores it (int32 stays int32); nothing for types files do not hold.
    static std::optional<DType> dtypeOfStorage(at::ScalarType type) noexcept;

    // The padded header text; "__metadata__" only when `metadata` is not empty.
    static std::string encodeHeader(const std::map<std::string, HeaderEntry>& entries,
                                    const std::map<std::string, std::string>& metadata);

    // Writes `tensors` (data in name order) to `destination`, replacing it in one rename once the new
    // file is complete. Raises std::invalid_argument for a tensor whose storage does not match its
    // tag, and std::filesystem::filesystem_error for file-system failures.
    static void write(const std::filesystem::path& destination, const std::map<std::string, Tensor>& tensors,
                      const std::map<std::string, std::string>& metadata = {});
};

}  // namespace zandrel
