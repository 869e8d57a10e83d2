#include "tensor/PreQuantizedModelLoader.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tensor/Embedding.hpp"
#include "tensor/Linear.hpp"
#include "tensor/ModuleTree.hpp"
#include "tensor/PortableQuantizedLinear.hpp"
#include "tensor/PreQuantizedEmbedding.hpp"

namespace zandrel {

namespace {

std::optional<at::Tensor> stored(const TensorMap& arrays, const std::string& name) {
    const auto found = arrays.find(name);
    return found == arrays.end() ? std::nullopt : std::optional<at::Tensor>(found->second);
}

}  // namespace

void PreQuantizedModelLoader::applyQuantizedLeafModules(const TensorMap& arrays,
                                                        const QuantizationConfig& quantConfig,
                                                        torch::nn::Module& module) {
    std::vector<std::pair<std::string, std::shared_ptr<torch::nn::Module>>> replacements;
    for (const auto& [path, leaf] : leafModules(module)) {
        const auto weight = stored(arrays, path + ".weight");
        const auto scales = stored(arrays, path + ".scales");
        if (!weight || !scales) {
            continue;
        }
        const auto biases = stored(arrays, path + ".biases");
        // Tested first: a table is never mistaken for a projection.
        if (isKind<Embedding>(*leaf)) {
            replacements.emplace_back(
                path, std::make_shared<PreQuantizedEmbedding>(*weight, *scales, biases, quantConfig.groupSize,
                                                              quantConfig.bits, QuantizationMode::affine));
        } else if (isKind<Linear>(*leaf)) {
            replacements.emplace_back(
                path, std::make_shared<PortableQuantizedLinear>(*weight, stored(arrays, path + ".bias"),
                                                                *scales, biases, quantConfig.groupSize,
                                                                quantConfig.bits, QuantizationMode::affine));
        }
    }
    if (!replacements.empty()) {
        updateModules(module, replacements);
    }
}

}  // namespace zandrel
