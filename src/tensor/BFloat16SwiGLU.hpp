#pragma once

#include <ATen/core/Tensor.h>

namespace zandrel {

// The epilogue of the fused gate/up kernels, in their bfloat16 arithmetic: g and u are the float
// accumulators rounded to bfloat16, then (g × sigmoid(g)) × u with every operation rounded to
// bfloat16. Same shapes in, bfloat16 out.
at::Tensor bfloat16SwiGLU(const at::Tensor& gate, const at::Tensor& up);

// The kernels' stable sigmoid of a bfloat16 tensor: y = 1 / (1 + exp(|x|)), y where x < 0 else
// 1 − y, each step rounded to bfloat16 and the exponential taken in float.
at::Tensor bfloat16StableSigmoid(const at::Tensor& x);

}  // namespace zandrel
