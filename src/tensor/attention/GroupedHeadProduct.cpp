#include "tensor/attention/GroupedHeadProduct.hpp"

#include <ATen/ATen.h>

namespace zandrel::attention {

at::Tensor groupedHeadProduct(const at::Tensor& a, const at::Tensor& b, at::ScalarType dtype) {
    const auto batch = a.size(0);
    const auto queryHeads = a.size(1);
    const auto keyHeads = b.size(1);
    const at::Tensor grouped =
        a.to(at::kFloat).reshape({batch, keyHeads, queryHeads / keyHeads, a.size(2), a.size(3)});
    const at::Tensor product = at::matmul(grouped, b.to(at::kFloat).unsqueeze(2));
    return product.reshape({batch, queryHeads, a.size(2), b.size(3)}).to(dtype);
}

}  // namespace zandrel::attention
