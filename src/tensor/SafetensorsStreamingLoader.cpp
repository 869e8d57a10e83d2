#include "tensor/SafetensorsStreamingLoader.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "tensor/HFSafetensorsWeightsLoader.hpp"
#include "tensor/MappedTensor.hpp"
#include "weights/SafetensorsStreamingLoaderError.hpp"

namespace zandrel {

namespace {

using Case = SafetensorsStreamingLoaderError::Case;

bool accepts(const SafetensorsStreamingLoader::NameFilter& filter, const std::string& name) {
    return !filter || filter(name);
}

void applyInBatches(const std::filesystem::path& path, torch::nn::Module& module, std::optional<DType> dtype,
                    VerifyUpdate verify, const SafetensorsStreamingLoader::NameFilter& include,
                    const TensorMapper& mapper, std::int64_t batchSize) {
    const MappedSafetensorsFile file(path);
    FlatParameters pending;
    pending.reserve(static_cast<std::size_t>(std::max<std::int64_t>(batchSize, 1)));
    const auto flush = [&] {
        updateFlat(module, pending, verify);
        pending.clear();
    };
    for (const std::string& name : file.header().namesInFileOrder()) {
        if (!accepts(include, name)) {
            continue;
        }
        const at::Tensor tensor =
            SafetensorsStreamingLoader::makeArray(file, name, *file.tensor(name), dtype);
        FlatParameters pairs = mapTensor(mapper, name, tensor);
        if (pairs.empty()) {
            continue;
        }
        std::move(pairs.begin(), pairs.end(), std::back_inserter(pending));
        if (static_cast<std::int64_t>(pending.size()) >= batchSize) {
            flush();
        }
    }
    if (!pending.empty()) {
        flush();
    }
}

}  // namespace

SafetensorsStreamingLoader::Metadata SafetensorsStreamingLoader::metadata(const std::filesystem::path& path) {
    return MappedSafetensorsFile(path).header().tensors;
}

SafetensorsStreamingLoader::Metadata SafetensorsStreamingLoader::metadata(std::span<const std::byte> fileData,
                                                                          const std::filesystem::path& path) {
    return SafetensorsHeader::parse(fileData, path).tensors;
}

std::map<std::string, std::string> SafetensorsStreamingLoader::fileMetadata(
    const std::filesystem::path& path) {
    return MappedSafetensorsFile(path).header().fileMetadata;
}

at::Tensor SafetensorsStreamingLoader::makeArray(const MappedSafetensorsFile& file, const std::string& name,
                                                 const SafetensorsTensorMetadata& metadata,
                                                 std::optional<DType> dtype) {
    // Bytes of a type the program does not know are never read as one it does, whatever their
    // length would allow.
    const std::optional<DType> storedType = dtypeOf(metadata.dataType);
    if (!storedType) {
        throw SafetensorsStreamingLoaderError::unsupportedDataType(file.mappedFile()->path(), name,
                                                                   metadata.dtypeName);
    }
    at::Tensor stored;
    try {
        stored = mappedTensor(file.mappedFile(), metadata.dataRange(), metadata.shape, *storedType);
    } catch (const MappedTensorError&) {
        // The header fixed the length of every recognised type; a view it cannot make is its range's fault.
        throw SafetensorsStreamingLoaderError(Case::invalidTensorDataRange, file.mappedFile()->path(), name);
    }
    return HFSafetensorsWeightsLoader::castIfNeeded(stored, dtype);
}

TensorMap SafetensorsStreamingLoader::loadArrays(const std::filesystem::path& path, const NameFilter& filter,
                                                 std::optional<DType> dtype) {
    TensorMap tensors;
    forEachTensor(path, filter, dtype,
                  [&](const std::string& name, const at::Tensor& tensor) { tensors.emplace(name, tensor); });
    return tensors;
}

std::size_t SafetensorsStreamingLoader::forEachTensor(const std::filesystem::path& path,
                                                      const NameFilter& filter, std::optional<DType> dtype,
                                                      const TensorBody& body) {
    const MappedSafetensorsFile file(path);
    std::size_t delivered = 0;
    for (const std::string& name : file.header().namesInFileOrder()) {
        if (accepts(filter, name)) {
            body(name, makeArray(file, name, *file.tensor(name), dtype));
            ++delivered;
        }
    }
    return delivered;
}

std::size_t SafetensorsStreamingLoader::forEachTensorPair(const std::filesystem::path& path,
                                                          const std::string& firstSuffix,
                                                          const std::string& secondSuffix,
                                                          std::optional<DType> dtype, const PairBody& body) {
    const MappedSafetensorsFile file(path);
    std::size_t delivered = 0;
    for (const std::string& name : file.header().namesInFileOrder()) {
        if (!name.ends_with(firstSuffix)) {
            continue;
        }
        const std::string baseName = name.substr(0, name.size() - firstSuffix.size());
        const std::string partnerName = baseName + secondSuffix;
        const SafetensorsTensorMetadata* partner = file.tensor(partnerName);
        if (partner == nullptr) {
            throw SafetensorsStreamingLoaderError(Case::missingTensorPair, path, name);
        }
        const at::Tensor first = makeArray(file, name, *file.tensor(name), dtype);
        body(baseName, first, makeArray(file, partnerName, *partner, dtype));
        ++delivered;
    }
    return delivered;
}

void SafetensorsStreamingLoader::applyWeightsStreaming(const std::filesystem::path& path,
                                                       torch::nn::Module& module, std::optional<DType> dtype,
                                                       VerifyUpdate verify, const NameFilter& include,
                                                       const TensorMapper& mapper, std::int64_t batchSize) {
    applyInBatches(path, module, dtype, verify, include, mapper, batchSize);
}

void SafetensorsStreamingLoader::applyWeightsLazyMaterialized(const std::filesystem::path& path,
                                                              torch::nn::Module& module, VerifyUpdate verify,
                                                              const NameFilter& include,
                                                              const TensorMapper& mapper,
                                                              std::int64_t batchSize) {
    applyInBatches(path, module, std::nullopt, verify, include, mapper, batchSize);
}

}  // namespace zandrel
