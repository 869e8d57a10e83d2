#include "tensor/FusedQuantizedProjection.hpp"

#include <ATen/ATen.h>

#include <typeinfo>
#include <utility>

namespace zandrel {
namespace {

// Subclasses (the residual layer, for one) compute more than their packed weight says, so only the
// two plain layer types may be stacked.
const QuantizedLinear* plainQuantized(const Linear* layer) {
    if (layer == nullptr ||
        (typeid(*layer) != typeid(QuantizedLinear) && typeid(*layer) != typeid(PortableQuantizedLinear))) {
        return nullptr;
    }
    return static_cast<const QuantizedLinear*>(layer);
}

QuantizedVerificationBackend backendOf(const QuantizedLinear& layer) {
    if (typeid(layer) == typeid(PortableQuantizedLinear)) {
        return static_cast<const PortableQuantizedLinear&>(layer).verificationBackend;
    }
    return QuantizedVerificationBackend::reference;
}

// A global scale belongs to one weight: stacked rows could not keep each layer's own.
bool stacksWith(const QuantizedLinear& first, const QuantizedLinear& layer) {
    return !first.globalScale() && !layer.globalScale() && layer.groupSize() == first.groupSize() &&
           layer.bits() == first.bits() && layer.mode() == first.mode() && layer.weight.dim() == 2 &&
           layer.weight.size(1) == first.weight.size(1) &&
           layer.weight.scalar_type() == first.weight.scalar_type() &&
           layer.scales.size(-1) == first.scales.size(-1);
}

}  // namespace

FusedQuantizedProjection::FusedQuantizedProjection(std::unique_ptr<PortableQuantizedLinear> projection,
                                                   std::vector<std::int64_t> splitIndices,
                                                   std::vector<const Linear*> sourceIDs,
                                                   QuantizedVerificationBackend sourceBackend)
    : projection_(std::move(projection)),
      splitIndices_(std::move(splitIndices)),
      sourceIDs_(std::move(sourceIDs)),
      sourceBackend_(sourceBackend) {}

std::unique_ptr<FusedQuantizedProjection> FusedQuantizedProjection::fuse(const std::vector<Linear*>& layers) {
    std::vector<const QuantizedLinear*> sources;
    for (const Linear* layer : layers) {
        const QuantizedLinear* source = plainQuantized(layer);
        if (source == nullptr || source->bias.defined()) {
            return nullptr;
        }
        sources.push_back(source);
    }
    if (sources.size() < 2) {
        return nullptr;
    }
    const QuantizedLinear& first = *sources.front();
    const QuantizedVerificationBackend backend = backendOf(first);
    std::vector<at::Tensor> weights;
    std::vector<at::Tensor> scales;
    std::vector<at::Tensor> biases;
    std::vector<std::int64_t> splitIndices;
    std::vector<const Linear*> sourceIDs;
    std::int64_t outputs = 0;
    for (const QuantizedLinear* source : sources) {
        if (backendOf(*source) != backend || !stacksWith(first, *source) ||
            source->hasBiases() != first.hasBiases()) {
            return nullptr;
        }
        weights.push_back(source->weight);
        scales.push_back(source->scales);
        if (source->hasBiases()) {
            biases.push_back(source->biases);
        }
        outputs += source->weight.size(0);
        splitIndices.push_back(outputs);
        sourceIDs.push_back(source);
    }
    splitIndices.pop_back();
    // ATen's concatenation is eager, so the fused layer holds materialised arrays from here on.
    auto projection = std::make_unique<PortableQuantizedLinear>(
        at::cat(weights, 0), std::nullopt, at::cat(scales, 0),
        biases.empty() ? std::nullopt : std::optional<at::Tensor>(at::cat(biases, 0)), first.groupSize(),
        first.bits(), first.mode());
    projection->verificationBackend = backend;
    return std::unique_ptr<FusedQuantizedProjection>(new FusedQuantizedProjection(
        std::move(projection), std::move(splitIndices), std::move(sourceIDs), backend));
}

bool FusedQuantizedProjection::matches(const std::vector<Linear*>& layers) const {
    if (layers.size() != sourceIDs_.size()) {
        return false;
    }
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const QuantizedLinear* source = plainQuantized(layers[i]);
        if (layers[i] != sourceIDs_[i] || source == nullptr || backendOf(*source) != sourceBackend_) {
            return false;
        }
    }
    return true;
}

at::Tensor FusedQuantizedProjection::callFused(const at::Tensor& x) {
    return projection_->forward(x);
}

std::vector<at::Tensor> FusedQuantizedProjection::callSplit(const at::Tensor& x) {
    return at::tensor_split(callFused(x), splitIndices_, -1);
}

std::optional<M5NativeFFN::Projection> FusedQuantizedProjection::nativeWeights(M5NativeDevice& device) {
    return nativeProjectionWeights(*projection_, device, QuantizedVerificationBackend::m5Matrix);
}

std::optional<M5NativeSmallProjection::Weights> FusedQuantizedProjection::nativeSerialWeights(
    M5NativeDevice& device) const {
    return nativeSmallProjectionWeights(*projection_, device);
}

}  // namespace zandrel
