#include "tensor/DenseLayerFactory.hpp"

#include "tensor/ModuleTree.hpp"
#include "tensor/PortableQuantizedLinear.hpp"

namespace zandrel {

const DenseLayerFactory& DenseLayerFactory::standard() {
    static const DenseLayerFactory factory;
    return factory;
}

const at::Tensor* DenseLayerFactory::find(const std::string& name) const {
    const auto found = arrays.find(name);
    return found == arrays.end() ? nullptr : &found->second;
}

bool DenseLayerFactory::isQuantized(std::string_view path) const {
    const std::string prefix(path);
    return find(prefix + ".scales") != nullptr && find(prefix + ".biases") != nullptr;
}

std::shared_ptr<Linear> DenseLayerFactory::makeDenseLayer(const std::string& path, std::int64_t inputDim,
                                                          std::int64_t outputDim, bool bias) const {
    const at::Tensor* weight = find(path + ".weight");
    const at::Tensor* scales = find(path + ".scales");
    const at::Tensor* biases = find(path + ".biases");
    const at::Tensor* storedBias = bias ? find(path + ".bias") : nullptr;
    if (weight != nullptr && scales != nullptr && biases != nullptr && quantConfig.has_value()) {
        std::optional<at::Tensor> layerBias;
        if (storedBias != nullptr) {
            layerBias = *storedBias;
        }
        return std::make_shared<PortableQuantizedLinear>(*weight, layerBias, *scales, *biases,
                                                         quantConfig->groupSize, quantConfig->bits,
                                                         QuantizationMode::affine);
    }
    auto layer = std::make_shared<Linear>(inputDim, outputDim, bias);
    if (weight != nullptr) {
        ParameterTree::Dictionary stored{{"weight", ParameterTree(*weight)}};
        if (storedBias != nullptr) {
            stored.push_back({"bias", ParameterTree(*storedBias)});
        }
        update(*layer, ParameterTree(std::move(stored)), VerifyUpdate::none());
    }
    return layer;
}

std::pair<std::shared_ptr<Linear>, std::shared_ptr<Linear>> DenseLayerFactory::makeDenseLayerPair(
    const std::string& path, std::int64_t inputDim, std::int64_t hiddenDim, std::int64_t outputDim,
    bool bias) const {
    return {makeDenseLayer(path + ".0", inputDim, hiddenDim, bias),
            makeDenseLayer(path + ".1", hiddenDim, outputDim, bias)};
}

}  // namespace zandrel
