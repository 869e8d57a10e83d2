#include "tensor/BFloat16SwiGLU.hpp"

#include <ATen/ATen.h>

namespace zandrel {

// Rounded through float explicitly so that each step is one float operation and one rounding,
// whatever ATen's own half-width kernels do internally (and it has no float16 exp on the CPU).
at::Tensor roundedStableSigmoid(const at::Tensor& x, at::ScalarType type) {
    const auto rounded = [type](const at::Tensor& value) { return value.to(type); };
    const at::Tensor g = rounded(x);
    const at::Tensor e = rounded(at::exp(g.abs().to(at::kFloat)));
    const at::Tensor d = rounded(e.to(at::kFloat) + 1.0F);
    const at::Tensor y = rounded(at::reciprocal(d.to(at::kFloat)));
    const at::Tensor complement = rounded(1.0F - y.to(at::kFloat));
    return at::where(g.lt(0), y, complement);
}

at::Tensor roundedSwiGLU(const at::Tensor& gate, const at::Tensor& up, at::ScalarType type) {
    const at::Tensor g = gate.to(type);
    const at::Tensor u = up.to(type);
    const at::Tensor activated = (g.to(at::kFloat) * roundedStableSigmoid(g, type).to(at::kFloat)).to(type);
    return (activated.to(at::kFloat) * u.to(at::kFloat)).to(type);
}

at::Tensor bfloat16StableSigmoid(const at::Tensor& x) {
    return roundedStableSigmoid(x, at::kBFloat16);
}

at::Tensor bfloat16SwiGLU(const at::Tensor& gate, const at::Tensor& up) {
    return roundedSwiGLU(gate, up, at::kBFloat16);
}

}  // namespace zandrel
