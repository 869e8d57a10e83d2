#include "tensor/QuantizationIO.hpp"

#include <ATen/TensorOperators.h>
#include <ATen/ops/linalg_svd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "tensor/AffineQuantization.hpp"
#include "tensor/Linear.hpp"
#include "tensor/ModuleTree.hpp"
#include "tensor/PreQuantizedEmbedding.hpp"
#include "tensor/QuantizedLinear.hpp"
#include "tensor/ResidualQuantizedLinear.hpp"
#include "tensor/SafetensorsFileWriter.hpp"

namespace zandrel {

namespace {

bool endsWithAny(const std::string& path, const std::vector<std::string>& suffixes) {
    return suffixes.empty() || std::any_of(suffixes.begin(), suffixes.end(),
                                           [&](const auto& suffix) { return path.ends_with(suffix); });
}

SafetensorsFileWriter::Tensor tagged(const std::string& name, const at::Tensor& tensor) {
    const auto dtype = SafetensorsFileWriter::dtypeOfStorage(tensor.scalar_type());
    if (!dtype) {
        throw std::invalid_argument("tensor " + name + " of type " +
                                    std::string(c10::toString(tensor.scalar_type())) +
                                    " cannot be saved in a safetensors file");
    }
    return {tensor, *dtype};
}

// Packed words of quantized layers are unsigned; ATen keeps them as int32.
SafetensorsFileWriter::Tensor packedWords(const at::Tensor& weight) {
    return {weight, weight.scalar_type() == at::kInt
                        ? DType::uint32
                        : *SafetensorsFileWriter::dtypeOfStorage(weight.scalar_type())};
}

}  // namespace

TensorMap QuantizationIO::captureLinearWeights(const torch::nn::Module& module) {
    TensorMap weights;
    for (const auto& [path, leaf] : leafModules(module)) {
        if (const auto* linear = dynamic_cast<const Linear*>(leaf.get());
            linear != nullptr && linear->weight.defined()) {
            weights.emplace(path, linear->weight.detach());
        }
    }
    return weights;
}

TensorMap QuantizationIO::computeSVDResiduals(const torch::nn::Module& module,
                                              const TensorMap& originalWeights, std::int64_t rank,
                                              const std::vector<std::string>& targetSuffixes,
                                              std::int64_t maxLayers, const std::string& label,
                                              std::ostream& progress) {
    TensorMap residuals;
    if (rank <= 0) {
        return residuals;
    }
    std::int64_t written = 0;
    std::int64_t skipped = 0;
    for (const auto& [path, leaf] : leafModules(module)) {
        if (maxLayers > 0 && written >= maxLayers) {
            break;
        }
        const auto* layer = dynamic_cast<const QuantizedLinear*>(leaf.get());
        // Only affine layers with offsets have a dequantized weight to compare with.
        if (layer == nullptr || layer->mode() != QuantizationMode::affine || !layer->hasBiases() ||
            !endsWithAny(path, targetSuffixes)) {
            continue;
        }
        const auto original = originalWeights.find(path);
        if (original == originalWeights.end() || original->second.dim() != 2) {
            continue;
        }
        const at::Tensor dense = original->second.to(at::kFloat);
        const at::Tensor quantized =
            dequantize(layer->weight, layer->scales, layer->biases, layer->groupSize(), layer->bits(),
                       QuantizationMode::affine, at::kFloat);
        const auto [u, s, vh] = at::linalg_svd(dense - quantized, /*full_matrices=*/false);
        const std::int64_t k = std::min({s.size(0), u.size(1), vh.size(0), rank});
        if (k < 1) {
            ++skipped;
            continue;
        }
        residuals[path + ".svd_up"] =
            (u.narrow(1, 0, k) * s.narrow(0, 0, k).reshape({1, k})).to(at::kFloat).contiguous();
        residuals[path + ".svd_down"] = vh.narrow(0, 0, k).to(at::kFloat).contiguous();
        ++written;
        if (written % 10 == 0) {
            progress << "  [" << label << "] SVD residuals: " << written << " layers...\n";
        }
    }
    if (written > 0) {
        progress << "  [" << label << "] SVD residuals: " << written << " layers written (" << skipped
                 << " skipped)\n";
    } else {
        progress << "  [" << label << "] SVD residuals: none written\n";
    }
    return residuals;
}

void QuantizationIO::saveQuantizedModule(const torch::nn::Module& module, const std::filesystem::path& path,
                                         const TensorMap& extraArrays) {
    std::map<std::string, SafetensorsFileWriter::Tensor> tensors;
    for (const auto& [name, tensor] : treeFlatten(parameters(module))) {
        tensors.insert_or_assign(name, tagged(name, tensor));
    }
    for (const auto& [prefix, leaf] : leafModules(module)) {
        const std::string base = prefix.empty() ? prefix : prefix + ".";
        if (isExactly<ResidualQuantizedLinear>(*leaf)) {
            const auto& layer = static_cast<const ResidualQuantizedLinear&>(*leaf);
            tensors.insert_or_assign(base + "weight", packedWords(layer.weight));
            tensors.insert_or_assign(base + "scales", tagged(base + "scales", layer.scales));
            if (layer.hasBiases()) {
                tensors.insert_or_assign(base + "biases", tagged(base + "biases", layer.biases));
            }
            const auto factor = [&](const std::string& name, const at::Tensor& value) {
                if (value.defined()) {
                    tensors.insert_or_assign(base + name, tagged(base + name, value));
                } else {
                    tensors.erase(base + name);
                }
            };
            factor("svd_up", layer.residualUp);
            factor("svd_down", layer.residualDown);
        } else if (const auto* layer = dynamic_cast<const QuantizedLinear*>(leaf.get())) {
            tensors.insert_or_assign(base + "weight", packedWords(layer->weight));
            tensors.insert_or_assign(base + "scales", tagged(base + "scales", layer->scales));
            if (layer->hasBiases()) {
                tensors.insert_or_assign(base + "biases", tagged(base + "biases", layer->biases));
            }
        } else if (const auto* table = dynamic_cast<const PreQuantizedEmbedding*>(leaf.get())) {
            tensors.insert_or_assign(base + "weight", packedWords(table->weight));
            tensors.insert_or_assign(base + "scales", tagged(base + "scales", table->scales));
            if (table->biases.defined()) {
                tensors.insert_or_assign(base + "biases", tagged(base + "biases", table->biases));
            }
        }
    }
    for (const auto& [name, tensor] : extraArrays) {
        tensors.insert_or_assign(name, tagged(name, tensor));
    }
    SafetensorsFileWriter::write(path, tensors);
}

}  // namespace zandrel
