#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tensor/M5NativeDevice.hpp"
#include "tensor/M5NativeEncoder.hpp"

namespace zandrel {

// The 16 highest bfloat16 logits of each of 1 to 16 rows, exact, ties to the lower token id, with
// non-finite logits detected and token ids mapped across a vocabulary range missing from the logits.
// The kernel bodies are not part of this build; the ranking, records, parameters and dispatches are,
// and reference() computes the records the kernels write.
class M5NativeTopK {
public:
    static constexpr std::int64_t count = 16;
    static constexpr std::int64_t recordWords = 34;
    static constexpr std::int64_t spans = 16;
    static constexpr std::int64_t maximumRows = 16;
    static constexpr std::int64_t partialsBytes = maximumRows * spans * recordWords * 4;
    static constexpr std::int64_t outputBytes = maximumRows * recordWords * 4;
    static constexpr std::uint32_t emptyToken = 0xFFFFFFFFU;
    static constexpr const char* spanFunction = "tf_bf16_topk_span";
    static constexpr const char* mergeFunction = "tf_bf16_topk_merge";

    // Bits of a row record's first word.
    static constexpr std::uint32_t sawNaN = 1U;
    static constexpr std::uint32_t sawPositiveInfinity = 2U;
    static constexpr std::uint32_t sawNegativeInfinity = 4U;

    // Half-open range of token ids absent from the logits.
    struct TokenRange {
        std::int64_t lower = 0;
        std::int64_t upper = 0;
    };

    // The six words passed by value to both kernels.
    struct Parameters {
        std::uint32_t rows = 0;
        std::uint32_t vocab = 0;
        std::uint32_t k = 0;
        std::uint32_t stride = 0;
        std::uint32_t gapStart = 0;
        std::uint32_t gapCount = 0;
        bool operator==(const Parameters&) const = default;

        // Preconditions (std::invalid_argument): 1 to 16 rows, a vocabulary of 4096 ..< 2^32, and a
        // skipped range with 0 ≤ lower ≤ vocabulary, lower ≤ upper and a length below 2^32.
        static Parameters make(std::int64_t rows, std::int64_t vocabulary,
                               std::optional<TokenRange> skippingTokenIDs);
        std::vector<std::uint32_t> words() const;
    };

    // An order-preserving key of a bfloat16 bit pattern: ±0 → 0x8000, negatives complemented,
    // positives with the sign bit set.
    static std::uint16_t key(std::uint16_t bits) noexcept;
    // The record bit a non-finite pattern sets, 0 for a finite one.
    static std::uint32_t nonfiniteBit(std::uint16_t bits) noexcept;

    // Throws M5NativeError allocation when a buffer cannot be made.
    explicit M5NativeTopK(M5NativeDevice& device);

    const std::shared_ptr<M5NativeBuffer>& partials() const noexcept { return partials_; }
    const std::shared_ptr<M5NativeBuffer>& output() const noexcept { return output_; }

    // logits: bfloat16 [rows, vocabulary] from the even byte `offset`.
    void encode(M5NativeEncoder& encoder, const M5NativeBuffer& logits, std::int64_t rows,
                std::int64_t vocabulary, std::int64_t offset = 0,
                std::optional<TokenRange> skippingTokenIDs = std::nullopt) const;

    struct Selection {
        std::vector<std::int32_t> tokens;
        std::vector<float> scores;
        bool operator==(const Selection&) const = default;
    };
    // From the output buffer after the command buffer completed: nothing unless every row saw only
    // finite logits and holds 16 entries.
    std::optional<std::vector<Selection>> read(std::int64_t rows) const;
    static std::optional<std::vector<Selection>> readRecords(const std::uint32_t* words, std::int64_t rows);

    // The row records the two passes write for bfloat16 logits [rows, vocabulary].
    static std::vector<std::uint32_t> reference(const at::Tensor& logits,
                                                std::optional<TokenRange> skippingTokenIDs = std::nullopt);

private:
    std::shared_ptr<M5NativeBuffer> partials_;
    std::shared_ptr<M5NativeBuffer> output_;
};

}  // namespace zandrel
