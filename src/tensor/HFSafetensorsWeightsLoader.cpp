#include "tensor/HFSafetensorsWeightsLoader.hpp"

#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Unicode.hpp"
#include "platform/ZandrelEnvironmentSwitch.hpp"
#include "tensor/Embedding.hpp"
#include "tensor/Linear.hpp"
#include "tensor/PackedWords.hpp"
#include "tensor/PortableQuantizedLinear.hpp"
#include "tensor/PreQuantizedEmbedding.hpp"
#include "tensor/ResidualQuantizedLinear.hpp"
#include "tensor/SafetensorsStreamingLoader.hpp"
#include "weights/HFSafetensorsIndexFile.hpp"
#include "weights/HFSafetensorsWeightsLoaderError.hpp"
#include "weights/MappedSafetensorsFile.hpp"

namespace zandrel {

namespace {

using NameFilter = std::function<bool(const std::string&)>;

void append(FlatParameters& list, FlatParameters pairs) {
    std::move(pairs.begin(), pairs.end(), std::back_inserter(list));
}

// One file's tensors (those `keep` accepts) through the mapper into one update.
void applyFile(const MappedSafetensorsFile& file, torch::nn::Module& module, std::optional<DType> dtype,
               VerifyUpdate verify, const TensorMapper& mapper, const NameFilter& keep) {
    FlatParameters pairs;
    for (const auto& [name, metadata] : file.header().tensors) {
        if (keep && !keep(name)) {
            continue;
        }
        append(pairs,
               mapTensor(mapper, name, SafetensorsStreamingLoader::makeArray(file, name, metadata, dtype)));
    }
    if (!pairs.empty()) {
        updateFlat(module, pairs, verify);
    }
}

// Walks the shards of an index in order, handing each shard's file, opened confined to the index's
// folder, and the filter of the tensors the index assigns to it to `visit`, then reporting the
// shard.
void walkShards(const std::filesystem::path& indexPath,
                const std::function<void(const MappedSafetensorsFile&, const NameFilter&)>& visit,
                const HFSafetensorsWeightsLoader::ProgressHandler& progress) {
    const HFSafetensorsIndexFile index(indexPath);
    const auto& weightMap = index.index().weightMap;
    const auto& shards = index.shardFilenames();
    for (std::size_t position = 0; position < shards.size(); ++position) {
        const std::string& shard = shards[position];
        visit(MappedSafetensorsFile(index.shardPath(shard), index.folder()), [&](const std::string& name) {
            const auto assigned = weightMap.find(name);
            return assigned != weightMap.end() && assigned->second == shard;
        });
        if (progress) {
            progress({static_cast<std::int64_t>(position), static_cast<std::int64_t>(shards.size()), shard});
        }
    }
}

const at::Tensor* find(const TensorMap& arrays, const std::string& name) {
    const auto found = arrays.find(name);
    return found == arrays.end() ? nullptr : &found->second;
}

std::optional<at::Tensor> findOptional(const TensorMap& arrays, const std::string& name) {
    const at::Tensor* found = find(arrays, name);
    return found == nullptr ? std::nullopt : std::optional<at::Tensor>(*found);
}

// The layout of one stored layer whose dense input width is `inputs`: the packed columns and
// the scale columns tell bits and group size when they divide evenly; otherwise the defaults hold.
HFSafetensorsWeightsLoader::QuantizedLayerChoice inferredLayout(
    std::int64_t inputs, const at::Tensor& weight, const at::Tensor& scales,
    const HFSafetensorsWeightsLoader::QuantizedOptions& options) {
    HFSafetensorsWeightsLoader::QuantizedLayerChoice choice{options.groupSize, options.bits,
                                                            QuantizationMode::affine};
    if (inputs < 1) {
        return choice;
    }
    if (weight.dim() == 2 && (weight.size(1) * 32) % inputs == 0) {
        const std::int64_t bits = weight.size(1) * 32 / inputs;
        if (bits >= 2 && bits <= 8) {
            choice.bits = bits;
        }
    }
    if (scales.dim() == 2 && scales.size(1) >= 1 && inputs % scales.size(1) == 0) {
        choice.groupSize = inputs / scales.size(1);
    }
    return choice;
}

}  // namespace

HFSafetensorsWeightsLoader::Switches HFSafetensorsWeightsLoader::Switches::read(
    const EnvironmentMap& environment) {
    Switches switches;
    switches.residualEnabled =
        ZandrelEnvironmentSwitch::isEnabled("ZANDREL_SVD_RESIDUAL", false, environment);
    switches.residualDebug =
        ZandrelEnvironmentSwitch::isEnabled("ZANDREL_SVD_RESIDUAL_DEBUG", false, environment);
    if (const auto found = environment.find("ZANDREL_VERIFY_UNUSED_KEYS"); found != environment.end()) {
        const std::string word = lowercased(found->second);
        switches.verifyUnusedKeys = word == "1" || word == "true" || word == "yes";
    }
    return switches;
}

const HFSafetensorsWeightsLoader::Switches& HFSafetensorsWeightsLoader::switches() {
    static const Switches processSwitches = Switches::read(currentEnvironment());
    return processSwitches;
}

void HFSafetensorsWeightsLoader::applyWeights(const std::filesystem::path& path, torch::nn::Module& module,
                                              std::optional<DType> dtype, VerifyUpdate verify,
                                              const TensorMapper& mapper) {
    applyFile(MappedSafetensorsFile(path), module, dtype, verify, mapper, {});
}

void HFSafetensorsWeightsLoader::applyShardedWeights(const std::filesystem::path& indexPath,
                                                     torch::nn::Module& module, std::optional<DType> dtype,
                                                     VerifyUpdate verify, const TensorMapper& mapper,
                                                     const ProgressHandler& progress) {
    walkShards(
        indexPath,
        [&](const MappedSafetensorsFile& shard, const NameFilter& assigned) {
            applyFile(shard, module, dtype, verify, mapper, assigned);
        },
        progress);
}

TensorMap HFSafetensorsWeightsLoader::loadShardedArrays(const std::filesystem::path& indexPath,
                                                        const ProgressHandler& progress) {
    TensorMap arrays;
    walkShards(
        indexPath,
        [&](const MappedSafetensorsFile& file, const NameFilter& assigned) {
            for (const auto& [name, metadata] : file.header().tensors) {
                if (assigned(name)) {
                    arrays.emplace(name,
                                   SafetensorsStreamingLoader::makeArray(file, name, metadata, std::nullopt));
                }
            }
        },
        progress);
    return arrays;
}

void HFSafetensorsWeightsLoader::applyQuantizedWeights(const std::filesystem::path& indexPath,
                                                       torch::nn::Module& module,
                                                       const QuantizedOptions& options,
                                                       const ProgressHandler& progress) {
    applyQuantizedWeightsFromArrays(loadShardedArrays(indexPath, progress), module, options);
}

void HFSafetensorsWeightsLoader::applyQuantizedWeightsFromArrays(TensorMap arrays, torch::nn::Module& module,
                                                                 const QuantizedOptions& options) {
    const bool residuals = options.applySVDResiduals.value_or(switches().residualEnabled);
    if (options.keyMapper) {
        TensorMap renamed;
        for (auto& [name, tensor] : arrays) {
            renamed.insert_or_assign(options.keyMapper(name), std::move(tensor));
        }
        arrays = std::move(renamed);
    }
    if (!isQuantized(arrays)) {
        throw HFSafetensorsWeightsLoaderError::notQuantizedWeights();
    }

    std::set<std::string, std::less<>> consumed;
    std::vector<std::pair<std::string, std::shared_ptr<torch::nn::Module>>> replacements;
    std::int64_t residualLayers = 0;
    for (const auto& [path, leaf] : leafModules(module)) {
        const at::Tensor* scales = find(arrays, path + ".scales");
        if (scales == nullptr) {
            continue;
        }
        const at::Tensor* weight = find(arrays, path + ".weight");
        if (weight == nullptr) {
            throw HFSafetensorsWeightsLoaderError::missingQuantizedWeight(path + ".weight");
        }
        const std::optional<at::Tensor> biases = findOptional(arrays, path + ".biases");
        const std::optional<at::Tensor> residualUp = findOptional(arrays, path + ".svd_up");
        const std::optional<at::Tensor> residualDown = findOptional(arrays, path + ".svd_down");
        for (const auto* suffix : {".svd_up", ".svd_down"}) {
            if (find(arrays, path + suffix) != nullptr) {
                consumed.insert(path + suffix);
            }
        }
        const auto choose = [&](std::int64_t inputs) {
            const QuantizedLayerChoice inferred = inferredLayout(inputs, *weight, *scales, options);
            return options.quantizedModuleResolver
                       ? options.quantizedModuleResolver(path, *leaf, *weight, *scales, biases,
                                                         inferred.groupSize, inferred.bits)
                       : inferred;
        };
        if (const auto* linear = dynamic_cast<const Linear*>(leaf.get())) {
            const std::optional<at::Tensor> bias = findOptional(arrays, path + ".bias");
            const QuantizedLayerChoice choice = choose(linear->shape().second);
            if (residuals && residualUp && residualDown) {
                replacements.emplace_back(path, std::make_shared<ResidualQuantizedLinear>(
                                                    *weight, bias, *scales, biases, choice.groupSize,
                                                    choice.bits, choice.mode, residualDown, residualUp));
                ++residualLayers;
            } else {
                replacements.emplace_back(
                    path, std::make_shared<PortableQuantizedLinear>(
                              *weight, bias, *scales, biases, choice.groupSize, choice.bits, choice.mode));
            }
            if (bias) {
                consumed.insert(path + ".bias");
            }
        } else if (const auto* embedding = dynamic_cast<const Embedding*>(leaf.get())) {
            const QuantizedLayerChoice choice = choose(embedding->shape().second);
            replacements.emplace_back(
                path, std::make_shared<PreQuantizedEmbedding>(*weight, *scales, biases, choice.groupSize,
                                                              choice.bits, choice.mode));
        } else {
            // Other kinds keep their place; their tensors reach the update below like any other.
            continue;
        }
        consumed.insert(path + ".weight");
        consumed.insert(path + ".scales");
        if (biases) {
            consumed.insert(path + ".biases");
        }
    }
    if (!replacements.empty()) {
        updateModules(module, replacements);
    }

    FlatParameters parameters;
    for (const auto& [name, tensor] : arrays) {
        if (consumed.count(name) == 0) {
            append(parameters, mapTensor(options.mapper, name, tensor));
        }
    }
    if (!parameters.empty()) {
        VerifyUpdate verify = VerifyUpdate::none();
        verify.noUnusedKeys = switches().verifyUnusedKeys;
        updateFlat(module, parameters, verify);
    }
    if (residualLayers >= 1 && switches().residualDebug) {
        std::cerr << "[HFSafetensorsWeightsLoader] Applied SVD residuals to " << residualLayers
                  << " layers\n";
    }
}

at::Tensor HFSafetensorsWeightsLoader::castIfNeeded(const at::Tensor& tensor, std::optional<DType> dtype) {
    if (!dtype || !(tensor.is_floating_point() || tensor.is_complex())) {
        return tensor;
    }
    if (*dtype == DType::uint32) {
        // Through int64, so that values above 2^31 keep their low 32 bits as the words do.
        return narrowToWords(tensor.to(at::kLong));
    }
    return tensor.scalar_type() == storageType(*dtype) ? tensor : tensor.to(storageType(*dtype));
}

bool HFSafetensorsWeightsLoader::isQuantized(const TensorMap& arrays) {
    for (const auto& [name, tensor] : arrays) {
        if (name.ends_with(".scales")) {
            return true;
        }
    }
    return false;
}

at::Tensor HFSafetensorsWeightsLoader::convWeightOIHWToOHWI(const at::Tensor& tensor) {
    return tensor.dim() == 4 ? tensor.permute({0, 2, 3, 1}).contiguous() : tensor;
}

}  // namespace zandrel
