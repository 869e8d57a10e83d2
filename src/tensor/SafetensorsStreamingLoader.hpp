#pragma once

#include <ATen/core/Tensor.h>
#include <torch/nn/module.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "tensor/DType.hpp"
#include "tensor/ModuleTree.hpp"
#include "tensor/TensorMap.hpp"
#include "weights/MappedSafetensorsFile.hpp"
#include "weights/SafetensorsTensorMetadata.hpp"

namespace zandrel {

// The program's own reader of safetensors files. Every call maps its file, validates the whole
// header against it (see SafetensorsHeader) and hands out tensors that view the mapping, in file
// order, so only the pages a caller touches are ever read. Failures are
// SafetensorsStreamingLoaderError, MappedFileError when the file cannot be mapped, and whatever a
// caller's callback or the module update throws.
//
// A tensor's element type follows its "dtype"; a tensor whose "dtype" is outside the ten
// recognised ones is listed by metadata() but refused (unsupportedDataType) when it would be
// built, whatever the length of its bytes.
class SafetensorsStreamingLoader {
public:
    SafetensorsStreamingLoader() = delete;

    using Metadata = std::map<std::string, SafetensorsTensorMetadata, std::less<>>;
    using NameFilter = std::function<bool(const std::string& name)>;
    using TensorBody = std::function<void(const std::string& name, const at::Tensor& tensor)>;
    using PairBody =
        std::function<void(const std::string& baseName, const at::Tensor& first, const at::Tensor& second)>;

    // The tensor entries of the header ("__metadata__" is not one); touches no tensor data.
    static Metadata metadata(const std::filesystem::path& path);
    // The same for a complete file image in memory; offsets are positions in the image and
    // `path` only names it in errors.
    static Metadata metadata(std::span<const std::byte> fileData, const std::filesystem::path& path);
    // The "__metadata__" strings, empty when absent. The whole header must be valid.
    static std::map<std::string, std::string> fileMetadata(const std::filesystem::path& path);

    // The tensors `filter` accepts (all by default), each cast by the rule of
    // HFSafetensorsWeightsLoader::castIfNeeded.
    static TensorMap loadArrays(const std::filesystem::path& path, const NameFilter& filter = {},
                                std::optional<DType> dtype = std::nullopt);

    // Calls `body` once per accepted tensor in file order and returns the number of calls. A
    // throwing body stops the walk; what it was given stays given.
    static std::size_t forEachTensor(const std::filesystem::path& path, const NameFilter& filter,
                                     std::optional<DType> dtype, const TensorBody& body);

    // For every name ending in `firstSuffix` (in file order), calls `body` with the name without
    // the suffix, that tensor and its partner (the base name followed by `secondSuffix`); returns
    // the number of pairs. A partner missing from the file fails with missingTensorPair naming the
    // first tensor; a lone second tensor is ignored. An empty first suffix matches every name.
    static std::size_t forEachTensorPair(const std::filesystem::path& path, const std::string& firstSuffix,
                                         const std::string& secondSuffix, std::optional<DType> dtype,
                                         const PairBody& body);

    // Applies the accepted tensors to `module` in batches: each tensor passes through `mapper`,
    // and whenever `batchSize` pairs (at least one) are pending they are applied in one update
    // with `verify`. Batches applied before a failure stay applied; pending pairs are dropped.
    static void applyWeightsStreaming(const std::filesystem::path& path, torch::nn::Module& module,
                                      std::optional<DType> dtype, VerifyUpdate verify,
                                      const NameFilter& include, const TensorMapper& mapper,
                                      std::int64_t batchSize);

    // The same without a cast: the module receives the stored tensors as views, and their pages
    // are read when the model first touches them.
    static void applyWeightsLazyMaterialized(const std::filesystem::path& path, torch::nn::Module& module,
                                             VerifyUpdate verify, const NameFilter& include,
                                             const TensorMapper& mapper, std::int64_t batchSize);

    // One tensor of `file` as a view of its bytes (copied only when misaligned), then cast.
    static at::Tensor makeArray(const MappedSafetensorsFile& file, const std::string& name,
                                const SafetensorsTensorMetadata& metadata, std::optional<DType> dtype);
};

}  // namespace zandrel
