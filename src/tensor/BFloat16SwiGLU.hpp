#pragma once

#include <ATen/core/Tensor.h>
#include <c10/core/ScalarType.h>

namespace zandrel {

// The epilogue of the fused gate/up kernels, in their bfloat16 arithmetic: g and u are the float
// accumulators rounded to bfloat16, then (g × sigmoid(g)) × u with every operation rounded to
// bfloat16. Same shapes in, bfloat16 out.
at::Tensor bfloat16SwiGLU(const at::Tensor& gate, const at::Tensor& up);

// The kernels' stable sigmoid of a bfloat16 tensor: y = 1 / (1 + exp(|x|)), y where x < 0 else
// 1 − y, each step rounded to bfloat16 and the exponential taken in float.
at::Tensor bfloat16StableSigmoid(const at::Tensor& x);

// The same two operations with every step rounded to `type` (bfloat16 or float16) instead.
at::Tensor roundedSwiGLU(const at::Tensor& gate, const at::Tensor& up, at::ScalarType type);
at::Tensor roundedStableSigmoid(const at::Tensor& x, at::ScalarType type);

}  // namespace zandrel
