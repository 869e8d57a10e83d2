#include "tensor/SDNQWeightsLoader.hpp"

#include <ATen/TensorOperators.h>

#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "tensor/Conv2d.hpp"
#include "tensor/Embedding.hpp"
#include "tensor/Linear.hpp"
#include "tensor/ModuleTree.hpp"
#include "tensor/SDNQUInt4Dequantizer.hpp"
#include "tensor/SDNQUInt4Embedding.hpp"
#include "tensor/SDNQUInt4Linear.hpp"
#include "tensor/SDNQWeightsLoaderError.hpp"
#include "tensor/SafetensorsStreamingLoader.hpp"
#include "weights/HFSafetensorsIndexFile.hpp"

namespace zandrel {

namespace {

using Replacements = std::vector<std::pair<std::string, std::shared_ptr<torch::nn::Module>>>;

const at::Tensor* find(const TensorMap& arrays, const std::string& name) {
    const auto found = arrays.find(name);
    return found == arrays.end() ? nullptr : &found->second;
}

// G of a linear or embedding layer: the scale's second dimension (at least 1), or one group for a
// 1-D scale.
std::int64_t groupCount(const at::Tensor& scale) {
    return scale.dim() >= 2 ? std::max<std::int64_t>(scale.size(1), 1) : 1;
}

// The checks that keep a stored layer from reaching a computation it cannot do.
void requireRows(const std::string& path, std::int64_t rows, std::int64_t rowLength, std::int64_t groups,
                 const at::Tensor& codes, const at::Tensor& scale, const at::Tensor& zeroPoint) {
    const auto refuse = [&](const std::string& reason) {
        throw SDNQWeightsLoaderError::invalidLayer(path, reason);
    };
    if (rows < 1 || rowLength < 1 || rowLength % 2 != 0) {
        refuse("rows of " + std::to_string(rowLength) + " values cannot hold two codes per byte");
    }
    if (rowLength % groups != 0) {
        refuse(std::to_string(groups) + " groups do not divide rows of " + std::to_string(rowLength));
    }
    if (codes.numel() * 2 != rows * rowLength) {
        refuse(std::to_string(codes.numel()) + " packed bytes for " + std::to_string(rows) + " rows of " +
               std::to_string(rowLength));
    }
    if (scale.numel() != rows * groups || zeroPoint.sizes() != scale.sizes()) {
        refuse("scale and zero point do not hold one value per group");
    }
}

// The dense kernel [O, KH, KW, I] of a convolution stored as SDNQ codes, in `type`.
at::Tensor dequantizedKernel(const std::string& path, const Conv2d& conv, const at::Tensor& codes,
                             const at::Tensor& scale, const at::Tensor& zeroPoint, at::ScalarType type) {
    const std::int64_t outputs = conv.weight.size(0);
    const std::int64_t height = conv.weight.size(1);
    const std::int64_t width = conv.weight.size(2);
    const std::int64_t inputs = conv.weight.size(3);
    std::vector<std::int64_t> shape = {outputs, inputs, height, width};
    if (scale.dim() >= 5) {
        const std::int64_t groups = std::max<std::int64_t>(scale.size(1), 1);
        if (inputs % groups != 0) {
            throw SDNQWeightsLoaderError::invalidLayer(path, std::to_string(groups) +
                                                                 " groups do not divide " +
                                                                 std::to_string(inputs) + " input channels");
        }
        shape = {outputs, groups, inputs / groups, height, width};
    }
    if (codes.numel() * 2 != outputs * inputs * height * width) {
        throw SDNQWeightsLoaderError::invalidLayer(path, "the packed bytes do not hold the kernel's codes");
    }
    at::Tensor dense;
    try {
        dense = zeroPoint.to(type) + SDNQUInt4Dequantizer::unpack(codes, shape).to(type) * scale.to(type);
    } catch (const c10::Error&) {
        throw SDNQWeightsLoaderError::invalidLayer(
            path, "scale and zero point do not broadcast against the kernel");
    }
    if (dense.sizes() != at::IntArrayRef(shape)) {
        throw SDNQWeightsLoaderError::invalidLayer(
            path, "scale and zero point do not broadcast against the kernel");
    }
    return HFSafetensorsWeightsLoader::convWeightOIHWToOHWI(dense.reshape({outputs, inputs, height, width}));
}

// Puts each new module in its place: the parent is the longest proper prefix of the path that
// names a module (the model itself at the end), the child key the rest.
void install(torch::nn::Module& model, const Replacements& replacements) {
    std::map<std::string, std::shared_ptr<torch::nn::Module>> modules;
    for (const auto& item : model.named_modules("", /*include_self=*/false)) {
        modules.emplace(item.key(), item.value());
    }
    std::map<std::string, Replacements> byParent;
    for (const auto& [path, module] : replacements) {
        std::vector<std::string> pieces;
        for (std::size_t start = 0; start <= path.size();) {
            const std::size_t dot = std::min(path.find('.', start), path.size());
            if (dot > start) {
                pieces.push_back(path.substr(start, dot - start));
            }
            start = dot + 1;
        }
        std::string parent;
        std::size_t taken = 0;
        for (std::size_t count = pieces.empty() ? 0 : pieces.size() - 1; count >= 1; --count) {
            std::string prefix;
            for (std::size_t i = 0; i < count; ++i) {
                prefix += (i == 0 ? "" : ".") + pieces[i];
            }
            if (modules.contains(prefix)) {
                parent = prefix;
                taken = count;
                break;
            }
        }
        std::string child;
        for (std::size_t i = taken; i < pieces.size(); ++i) {
            child += (i == taken ? "" : ".") + pieces[i];
        }
        if (child.empty()) {
            throw SDNQWeightsLoaderError::unsupportedModule(path);
        }
        byParent[parent].emplace_back(child, module);
    }
    for (const auto& [parent, group] : byParent) {
        if (parent.empty()) {
            updateModules(model, group);
            continue;
        }
        const auto found = modules.find(parent);
        if (found == modules.end()) {
            throw SDNQWeightsLoaderError::unsupportedModule(parent);
        }
        updateModules(*found->second, group);
    }
}

}  // namespace

bool SDNQWeightsLoader::isSDNQQuantized(const TensorMap& arrays) {
    bool scale = false;
    bool zeroPoint = false;
    for (const auto& [name, tensor] : arrays) {
        scale = scale || name.ends_with(".scale");
        zeroPoint = zeroPoint || name.ends_with(".zero_point");
    }
    return scale && zeroPoint;
}

void SDNQWeightsLoader::applyWeightsFromArrays(const TensorMap& input, torch::nn::Module& model,
                                               std::optional<DType> dtype, const KeyMapper& keyMapper,
                                               bool allowPlainUpdates, const TensorMapper& mapper) {
    TensorMap mapped;
    if (keyMapper) {
        for (const auto& [name, tensor] : input) {
            mapped.insert_or_assign(keyMapper(name), tensor);
        }
    }
    const TensorMap& arrays = keyMapper ? mapped : input;
    const bool quantized = isSDNQQuantized(arrays);
    if (!quantized && !allowPlainUpdates) {
        throw SDNQWeightsLoaderError::notSDNQWeights();
    }

    Replacements replacements;
    FlatParameters updates;
    std::set<std::string, std::less<>> consumed;
    if (quantized) {
        const at::ScalarType rowType = storageType(dtype.value_or(DType::bfloat16));
        for (const auto& [path, leaf] : leafModules(model)) {
            const at::Tensor* scale = find(arrays, path + ".scale");
            const at::Tensor* zeroPoint = find(arrays, path + ".zero_point");
            if (scale == nullptr || zeroPoint == nullptr) {
                continue;
            }
            const at::Tensor* codes = find(arrays, path + ".weight");
            if (codes == nullptr) {
                throw SDNQWeightsLoaderError::missingWeight(path + ".weight");
            }
            std::optional<at::Tensor> bias;
            if (const at::Tensor* stored = find(arrays, path + ".bias")) {
                bias = HFSafetensorsWeightsLoader::castIfNeeded(*stored, dtype);
            }
            if (const auto* linear = dynamic_cast<const Linear*>(leaf.get())) {
                const auto [outputs, inputs] = linear->shape();
                const std::int64_t groups = groupCount(*scale);
                requireRows(path, outputs, inputs, groups, *codes, *scale, *zeroPoint);
                replacements.emplace_back(
                    path, std::make_shared<SDNQUInt4Linear>(*codes, bias, *scale, *zeroPoint, inputs, outputs,
                                                            inputs / groups));
            } else if (const auto* embedding = dynamic_cast<const Embedding*>(leaf.get())) {
                const auto [count, dimensions] = embedding->shape();
                const std::int64_t groups = groupCount(*scale);
                requireRows(path, count, dimensions, groups, *codes, *scale, *zeroPoint);
                replacements.emplace_back(
                    path, std::make_shared<SDNQUInt4Embedding>(*codes, *scale, *zeroPoint, count, dimensions,
                                                               dimensions / groups, rowType));
            } else if (const auto* conv = dynamic_cast<const Conv2d*>(leaf.get())) {
                const at::ScalarType kernelType = dtype ? storageType(*dtype) : scale->scalar_type();
                updates.emplace_back(path + ".weight",
                                     dequantizedKernel(path, *conv, *codes, *scale, *zeroPoint, kernelType));
                if (bias) {
                    updates.emplace_back(path + ".bias", *bias);
                }
            } else {
                throw SDNQWeightsLoaderError::unsupportedModule(path);
            }
            consumed.insert({path + ".scale", path + ".zero_point", path + ".weight"});
            if (bias) {
                consumed.insert(path + ".bias");
            }
        }
        if (!replacements.empty()) {
            install(model, replacements);
        }
    }
    for (const auto& [name, tensor] : arrays) {
        if (consumed.contains(name)) {
            continue;
        }
        for (auto& pair : mapper(name, HFSafetensorsWeightsLoader::castIfNeeded(tensor, dtype))) {
            updates.push_back(std::move(pair));
        }
    }
    if (!updates.empty()) {
        updateFlat(model, updates, VerifyUpdate::none());
    }
}

void SDNQWeightsLoader::applyWeights(const std::filesystem::path& path, torch::nn::Module& model,
                                     std::optional<DType> dtype, const KeyMapper& keyMapper,
                                     bool allowPlainUpdates, const TensorMapper& mapper) {
    applyWeightsFromArrays(SafetensorsStreamingLoader::loadArrays(path), model, dtype, keyMapper,
                           allowPlainUpdates, mapper);
}

void SDNQWeightsLoader::applyShardedWeights(const std::filesystem::path& indexPath, torch::nn::Module& model,
                                            std::optional<DType> dtype, const KeyMapper& keyMapper,
                                            const TensorMapper& mapper,
                                            const HFSafetensorsWeightsLoader::ProgressHandler& progress) {
    const HFSafetensorsIndexFile index(indexPath);
    const auto& shards = index.shardFilenames();
    for (std::size_t position = 0; position < shards.size(); ++position) {
        applyWeights(index.shardPath(shards[position]), model, dtype, keyMapper, /*allowPlainUpdates=*/true,
                     mapper);
        if (progress) {
            progress({static_cast<std::int64_t>(position), static_cast<std::int64_t>(shards.size()),
                      shards[position]});
        }
    }
}

}  // namespace zandrel
