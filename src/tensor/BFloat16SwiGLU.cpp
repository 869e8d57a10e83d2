#include "tensor/BFloat16SwiGLU.hpp"

#include <ATen/ATen.h>

namespace zandrel {
namespace {

at::Tensor bf16(const at::Tensor& value) {
    return value.to(at::kBFloat16);
}

}  // namespace

at::Tensor bfloat16StableSigmoid(const at::Tensor& x) {
    const at::Tensor g = bf16(x);
    // Rounded through float explicitly so that each step is one float operation and one rounding,
    // whatever ATen's own bfloat16 kernels do internally.
    const at::Tensor e = bf16(at::exp(g.abs().to(at::kFloat)));
    const at::Tensor d = bf16(e.to(at::kFloat) + 1.0F);
    const at::Tensor y = bf16(at::reciprocal(d.to(at::kFloat)));
    const at::Tensor complement = bf16(1.0F - y.to(at::kFloat));
    return at::where(g.lt(0), y, complement);
}

at::Tensor bfloat16SwiGLU(const at::Tensor& gate, const at::Tensor& up) {
    const at::Tensor g = bf16(gate);
    const at::Tensor u = bf16(up);
    const at::Tensor activated = bf16(g.to(at::kFloat) * bfloat16StableSigmoid(g).to(at::kFloat));
    return bf16(activated.to(at::kFloat) * u.to(at::kFloat));
}

}  // namespace zandrel
