#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <utility>

#include "tensor/Module.hpp"

namespace zandrel {

// A table of embeddingCount rows of `dimensions` values, looked up by integer ids. Networks hold
// their tables as Embedding so that a quantized table (derived from it) can take a table's place.
class Embedding : public Module {
public:
    // Rows drawn from a normal distribution of deviation 1/sqrt(dimensions), as the framework does.
    Embedding(std::int64_t embeddingCount, std::int64_t dimensions);

    // Ids of any shape → [ids shape..., dimensions].
    virtual at::Tensor forward(const at::Tensor& ids);

    // The table used as a tied output projection: [..., dimensions] → [..., embeddingCount].
    virtual at::Tensor asLinear(const at::Tensor& x);

    // (embeddingCount, dimensions) of the dense table.
    virtual std::pair<std::int64_t, std::int64_t> shape() const;

    at::Tensor weight;

protected:
    // For derived tables that register parameters of their own.
    Embedding() = default;
};

}  // namespace zandrel
