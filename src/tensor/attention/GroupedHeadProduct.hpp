#pragma once

#include <ATen/core/Tensor.h>
#include <c10/core/ScalarType.h>

namespace zandrel::attention {

// a [B, Hq, M, K] × b [B, Hkv, K, N] → [B, Hq, M, N] in `dtype`, query head h using key/value head
// h / (Hq / Hkv) without tiling b over the query heads. The product accumulates in float32 and
// is rounded to `dtype` once: ATen's own bfloat16 products are far slower on this hardware.
at::Tensor groupedHeadProduct(const at::Tensor& a, const at::Tensor& b, at::ScalarType dtype);

}  // namespace zandrel::attention
