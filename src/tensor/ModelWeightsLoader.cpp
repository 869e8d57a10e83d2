#include "tensor/ModelWeightsLoader.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"
#include "store/DirectoryListing.hpp"
#include "tensor/ModelWeightsLoaderError.hpp"
#include "tensor/SafetensorsStreamingLoader.hpp"
#include "weights/HFSafetensorsIndexFile.hpp"
#include "weights/MappedSafetensorsFile.hpp"

namespace zandrel {

namespace {

namespace fs = std::filesystem;
using Precision = ZandrelModelManifest::Precision;

bool needsQuantizationRecord(Precision precision) {
    return precision == Precision::int1 || precision == Precision::int2 || precision == Precision::int4 ||
           precision == Precision::int6 || precision == Precision::int8;
}

// The refusal of a quantized checkpoint that came without its layout; `where` names what held it.
ModelWeightsLoaderError missingParameters(std::string_view where) {
    return ModelWeightsLoaderError::invalidQuantizationMetadata(
        "Quantized weights detected in " + std::string(where) +
        ", but no quantization params were provided (missing " + std::string(ZandrelModelManifest::filename) +
        ").");
}

void applyQuantized(TensorMap arrays, torch::nn::Module& module,
                    const ModelWeightsLoader::LoadOptions& options, std::string_view where) {
    if (!options.quantization) {
        throw missingParameters(where);
    }
    HFSafetensorsWeightsLoader::QuantizedOptions quantized;
    quantized.groupSize = options.quantization->groupSize;
    quantized.bits = options.quantization->bits;
    quantized.applySVDResiduals = options.quantization->applySVDResiduals();
    quantized.keyMapper = options.keyMapper;
    quantized.mapper = options.mapper;
    HFSafetensorsWeightsLoader::applyQuantizedWeightsFromArrays(std::move(arrays), module, quantized);
}

bool fileExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// The tensors of a file of a model folder, which must really lie in the folder that names it: a
// link in a model folder may lead anywhere on the machine.
TensorMap confinedArrays(const fs::path& file) {
    const MappedSafetensorsFile mapped(file, file.has_parent_path() ? file.parent_path() : fs::path("."));
    TensorMap arrays;
    for (const std::string& name : mapped.header().namesInFileOrder()) {
        arrays.emplace(
            name, SafetensorsStreamingLoader::makeArray(mapped, name, *mapped.tensor(name), std::nullopt));
    }
    return arrays;
}

}  // namespace

std::optional<bool> ModelWeightsLoader::QuantizationParams::applySVDResiduals() const {
    return svdResidualRank ? std::optional<bool>(*svdResidualRank > 0) : std::nullopt;
}

std::optional<ModelWeightsLoader::QuantizationParams> ModelWeightsLoader::QuantizationParams::fromManifest(
    const std::optional<ZandrelModelManifest>& manifest) {
    if (!manifest) {
        return std::nullopt;
    }
    if (!manifest->quantization) {
        if (manifest->precision && needsQuantizationRecord(*manifest->precision)) {
            throw ModelWeightsLoaderError::invalidQuantizationMetadata(
                "Missing quantization metadata for precision=" + std::string(toString(*manifest->precision)));
        }
        return std::nullopt;
    }
    const ZandrelModelManifest::Quantization& record = *manifest->quantization;
    if (!record.bits) {
        throw ModelWeightsLoaderError::invalidQuantizationMetadata("Missing quantization.bits");
    }
    if (!record.groupSize) {
        throw ModelWeightsLoaderError::invalidQuantizationMetadata("Missing quantization.groupSize");
    }
    if (record.svdResidualRank && *record.svdResidualRank < 0) {
        throw ModelWeightsLoaderError::invalidQuantizationMetadata(
            "Invalid quantization.svdResidualRank=" + std::to_string(*record.svdResidualRank) +
            " (expected >= 0)");
    }
    return QuantizationParams{*record.bits, *record.groupSize, record.svdResidualRank};
}

void ModelWeightsLoader::applyHFSafetensors(const fs::path& indexPath, const fs::path& singlePath,
                                            torch::nn::Module& module, const LoadOptions& options) {
    if (fileExists(indexPath)) {
        if (isQuantizedIndex(indexPath)) {
            if (!options.quantization) {
                throw missingParameters("index");
            }
            applyQuantized(HFSafetensorsWeightsLoader::loadShardedArrays(indexPath, options.progressHandler),
                           module, options, "index");
        } else {
            HFSafetensorsWeightsLoader::applyShardedWeights(indexPath, module, options.dtype, options.verify,
                                                            options.mapper, options.progressHandler);
        }
        return;
    }
    if (fileExists(singlePath)) {
        TensorMap arrays = confinedArrays(singlePath);
        if (HFSafetensorsWeightsLoader::isQuantized(arrays)) {
            applyQuantized(std::move(arrays), module, options, "safetensors");
        } else {
            applyNonQuantizedWeightsFromArrays(arrays, module, options.dtype, options.verify, options.mapper);
        }
        return;
    }
    throw ModelWeightsLoaderError::weightsNotFound(indexPath, singlePath);
}

std::vector<fs::path> ModelWeightsLoader::safetensorsShards(const fs::path& folder) {
    std::vector<fs::path> shards;
    for (fs::path& entry : contentsOfDirectoryResolvingSymlinks(folder, /*skipsHiddenFiles=*/true)) {
        if (entry.extension() == ".safetensors") {
            shards.push_back(std::move(entry));
        }
    }
    std::sort(shards.begin(), shards.end(), [](const fs::path& left, const fs::path& right) {
        return left.filename().string() < right.filename().string();
    });
    return shards;
}

void ModelWeightsLoader::applySafetensorsShards(const std::vector<fs::path>& files, torch::nn::Module& module,
                                                const LoadOptions& options) {
    if (files.empty()) {
        throw ModelWeightsLoaderError::noSafetensorsShards(".");
    }
    TensorMap first = confinedArrays(files.front());
    if (HFSafetensorsWeightsLoader::isQuantized(first)) {
        if (!options.quantization) {
            throw missingParameters("safetensors shards");
        }
        for (auto file = std::next(files.begin()); file != files.end(); ++file) {
            for (auto& [name, tensor] : confinedArrays(*file)) {
                first.insert_or_assign(name, std::move(tensor));
            }
        }
        applyQuantized(std::move(first), module, options, "safetensors shards");
        return;
    }
    applyNonQuantizedWeightsFromArrays(first, module, options.dtype, options.verify, options.mapper);
    for (auto file = std::next(files.begin()); file != files.end(); ++file) {
        applyNonQuantizedWeightsFromArrays(confinedArrays(*file), module, options.dtype, options.verify,
                                           options.mapper);
    }
}

bool ModelWeightsLoader::isQuantizedIndex(const fs::path& indexPath) {
    try {
        const HFSafetensorsIndexFile index(indexPath);
        return std::any_of(index.index().weightMap.begin(), index.index().weightMap.end(),
                           [](const auto& entry) { return entry.first.ends_with(".scales"); });
    } catch (const std::exception&) {
        // The dense path reads the index again and reports what is wrong with it.
        return false;
    }
}

void ModelWeightsLoader::applyNonQuantizedWeightsFromArrays(const TensorMap& arrays,
                                                            torch::nn::Module& module,
                                                            std::optional<DType> dtype, VerifyUpdate verify,
                                                            const TensorMapper& mapper) {
    FlatParameters pairs;
    for (const auto& [name, tensor] : arrays) {
        FlatParameters mapped =
            mapTensor(mapper, name, HFSafetensorsWeightsLoader::castIfNeeded(tensor, dtype));
        std::move(mapped.begin(), mapped.end(), std::back_inserter(pairs));
    }
    if (!pairs.empty()) {
        updateFlat(module, pairs, verify);
    }
}

}  // namespace zandrel
