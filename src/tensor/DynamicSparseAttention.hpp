#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <optional>

#include "tensor/DynamicSparseAttentionGate.hpp"
#include "tensor/DynamicSparseAttentionRequest.hpp"

namespace zandrel {

// Block-routed approximation of bidirectional self-attention over long image and video token
// sequences: queries [1, H, L, 128], keys and values of the same shape, float32 or bfloat16.
// Tokens are cut into blocks of 64. Each query block attends exactly to the key blocks whose
// centroid affinity stands out of its row (routed), to its neighbours and to the conditioning
// prefix; every other key block counts as its token count of copies of its centroid key carrying
// the block's mean value. The prefix's own queries get dense attention.
//
// The route runs only where the default compute device is a GPU; everywhere else the entry points
// answer nothing and the caller computes dense attention. On this build the routed computation
// itself runs on the CPU with the same mathematics.
struct DynamicSparseAttention {
    static constexpr std::int64_t blockSize = 64;
    static constexpr std::int64_t headDimension = 128;

    struct RoutePlan {
        at::Tensor keyCentroids;  // [1, H, NB, 128] bfloat16
        at::Tensor valueSums;     // [1, H, NB, 128] bfloat16
        at::Tensor routes;        // [1, H, QB, NB] uint8, 1 = routed
        std::int64_t firstQueryBlock = 0;
        std::int64_t keyBlockCount = 0;
    };

    // Sparse attention [1, H, L, 128], or nothing when the inputs are not supported. Throws
    // std::invalid_argument for a non-positive limit or a negative threshold.
    static std::optional<at::Tensor> call(const at::Tensor& queries, const at::Tensor& keys,
                                          const at::Tensor& values,
                                          const DynamicSparseAttentionRequest& request, float scale,
                                          std::int64_t maximumQueryTokens,
                                          std::int64_t maximumKernelsPerEvaluation);

    // The routed kernel with every block exact, against dense attention, on up to
    // `sampleQueryCount` queries from `queryStart` rounded up to a block; nothing when the inputs
    // are not supported or no query is left to sample. Throws std::invalid_argument for a
    // non-positive limit.
    static std::optional<DynamicSparseAttentionGate> denseRouteGate(
        const at::Tensor& queries, const at::Tensor& keys, const at::Tensor& values, std::int64_t queryStart,
        float scale, float maximumRelativeErrorLimit = 0.01f, std::int64_t sampleQueryCount = 8);

    // Block summaries and routes for the query blocks from the one holding `queryStart` on.
    // Throws std::invalid_argument unless 0 <= queryStart < L and the threshold is not negative.
    static RoutePlan makeRoutePlan(const at::Tensor& queries, const at::Tensor& keys,
                                   const at::Tensor& values, std::int64_t queryStart,
                                   float thresholdStandardDeviations, float scale);

    // The route mask [1, H, QB, NB] for given query and key centroids.
    static at::Tensor routesForTesting(const at::Tensor& queryCentroids, const at::Tensor& keyCentroids,
                                       float thresholdStandardDeviations = 1.0f, float scale = 1.0f);

    // The routed kernel's output [1, H, queryCount, 128] for given routes (uint8
    // [1, H, QB, NB], row 0 = the block of `queryStart`), or nothing when the inputs are not
    // supported. Throws std::invalid_argument unless queryStart is a multiple of 64 and the
    // queries lie inside the sequence.
    static std::optional<at::Tensor> sparseOutputForTesting(const at::Tensor& queries, const at::Tensor& keys,
                                                            const at::Tensor& values,
                                                            const at::Tensor& routes, std::int64_t queryStart,
                                                            std::int64_t queryCount,
                                                            std::int64_t prefixTokenCount, float scale);
};

}  // namespace zandrel
