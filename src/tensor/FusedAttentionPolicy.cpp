#include "tensor/FusedAttentionPolicy.hpp"

#include <ATen/ATen.h>

#include "platform/ZandrelEnvironmentSwitch.hpp"
#include "tensor/ScaledDotProductAttention.hpp"
#include "tensor/attention/AttentionShape.hpp"
#include "tensor/attention/GroupedHeadProduct.hpp"

namespace zandrel {

bool FusedAttentionPolicy::enabledIn(const EnvironmentMap& environment) {
    return ZandrelEnvironmentSwitch::isEnabled("ZANDREL_FUSED_SDPA", true, environment);
}

bool FusedAttentionPolicy::enabled() {
    // A function-local static is initialised exactly once even when threads race to it.
    static const bool value = enabledIn(currentEnvironment());
    return value;
}

at::Tensor attentionByPolicy(const at::Tensor& queries, const at::Tensor& keys, const at::Tensor& values,
                             float scale, const std::optional<at::Tensor>& mask) {
    if (!FusedAttentionPolicy::enabled()) {
        return explicitAttention(queries, keys, values, scale, mask);
    }
    return scaledDotProductAttention(queries, keys, values, scale,
                                     mask ? AttentionMask::array(*mask) : AttentionMask());
}

at::Tensor explicitAttention(const at::Tensor& queries, const at::Tensor& keys, const at::Tensor& values,
                             float scale, const std::optional<at::Tensor>& mask) {
    const attention::AttentionShape shape = attention::checkedAttentionShape(queries, keys, values);
    at::Tensor scores = attention::groupedHeadProduct(queries, keys.transpose(-1, -2), shape.dtype) *
                        static_cast<double>(scale);
    if (mask) {
        scores = scores + mask->to(scores.scalar_type());
    }
    // The ordinary softmax, computed in float32 and rounded once: exact for float32 inputs and
    // within the type's rounding for half types.
    const at::Tensor probabilities = at::softmax(scores.to(at::kFloat), -1).to(scores.scalar_type());
    return attention::groupedHeadProduct(probabilities, values, shape.dtype);
}

}  // namespace zandrel
