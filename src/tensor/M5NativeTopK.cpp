#include "tensor/M5NativeTopK.hpp"

#include <ATen/ATen.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace zandrel {
namespace {

constexpr std::int64_t kWordLimit = std::int64_t{1} << 32;

}  // namespace

M5NativeTopK::Parameters M5NativeTopK::Parameters::make(std::int64_t rows, std::int64_t vocabulary,
                                                        std::optional<TokenRange> skippingTokenIDs) {
    requireNative(rows >= 1 && rows <= maximumRows, "top-k takes 1 to 16 rows");
    requireNative(vocabulary >= 4096 && vocabulary < kWordLimit, "top-k needs a vocabulary of 4096 ..< 2^32");
    Parameters parameters;
    parameters.rows = static_cast<std::uint32_t>(rows);
    parameters.vocab = static_cast<std::uint32_t>(vocabulary);
    parameters.k = static_cast<std::uint32_t>(count);
    parameters.stride = static_cast<std::uint32_t>(vocabulary);
    parameters.gapStart = static_cast<std::uint32_t>(vocabulary);
    if (skippingTokenIDs) {
        const std::int64_t gap = skippingTokenIDs->upper - skippingTokenIDs->lower;
        requireNative(skippingTokenIDs->lower >= 0 && skippingTokenIDs->lower <= vocabulary && gap >= 0 &&
                          gap < kWordLimit,
                      "a skipped token range starts within the vocabulary and is shorter than 2^32");
        parameters.gapStart = static_cast<std::uint32_t>(skippingTokenIDs->lower);
        parameters.gapCount = static_cast<std::uint32_t>(gap);
    }
    return parameters;
}

std::vector<std::uint32_t> M5NativeTopK::Parameters::words() const {
    return {rows, vocab, k, stride, gapStart, gapCount};
}

std::uint16_t M5NativeTopK::key(std::uint16_t bits) noexcept {
    if ((bits & 0x7FFFU) == 0) {
        return 0x8000U;
    }
    if ((bits & 0x8000U) != 0) {
        return static_cast<std::uint16_t>(~bits);
    }
    return static_cast<std::uint16_t>(bits | 0x8000U);
}

std::uint32_t M5NativeTopK::nonfiniteBit(std::uint16_t bits) noexcept {
    if ((bits & 0x7F80U) != 0x7F80U) {
        return 0;
    }
    if ((bits & 0x007FU) != 0) {
        return sawNaN;
    }
    return (bits & 0x8000U) != 0 ? sawNegativeInfinity : sawPositiveInfinity;
}

M5NativeTopK::M5NativeTopK(M5NativeDevice& device)
    : partials_(allocateNativeBuffer(device, partialsBytes, M5NativeStorage::privateStorage, false,
                                     "top-k partials")),
      output_(allocateNativeBuffer(device, outputBytes, M5NativeStorage::shared, false, "the top-k output")) {
}

void M5NativeTopK::encode(M5NativeEncoder& encoder, const M5NativeBuffer& logits, std::int64_t rows,
                          std::int64_t vocabulary, std::int64_t offset,
                          std::optional<TokenRange> skippingTokenIDs) const {
    const Parameters parameters = Parameters::make(rows, vocabulary, skippingTokenIDs);
    requireNative(offset >= 0 && offset % 2 == 0 && offset + rows * vocabulary * 2 <= logits.length(),
                  "the logits buffer does not hold the rows at an even offset");
    M5NativeDispatch span;
    span.function = spanFunction;
    span.buffers = {{0, &logits, offset}, {1, partials_.get(), 0}};
    span.values = {{2, parameters.words()}};
    span.grid = {spans, rows, 1};
    span.threadgroup = {256, 1, 1};
    encoder.dispatch(span);
    encoder.memoryBarrierBuffers();

    M5NativeDispatch merge;
    merge.function = mergeFunction;
    merge.buffers = {{0, partials_.get(), 0}, {1, output_.get(), 0}};
    merge.values = {{2, parameters.words()}};
    merge.grid = {rows, 1, 1};
    merge.threadgroup = {256, 1, 1};
    encoder.dispatch(merge);
}

std::optional<std::vector<M5NativeTopK::Selection>> M5NativeTopK::read(std::int64_t rows) const {
    requireNative(rows >= 1 && rows <= maximumRows, "top-k holds 1 to 16 rows");
    std::vector<std::uint32_t> words(static_cast<std::size_t>(rows * recordWords));
    std::memcpy(words.data(), output_->contents(), words.size() * sizeof(std::uint32_t));
    return readRecords(words.data(), rows);
}

std::optional<std::vector<M5NativeTopK::Selection>> M5NativeTopK::readRecords(const std::uint32_t* words,
                                                                              std::int64_t rows) {
    std::vector<Selection> selections;
    for (std::int64_t row = 0; row < rows; ++row) {
        const std::uint32_t* record = words + row * recordWords;
        if (record[0] != 0 || record[1] != count) {
            return std::nullopt;
        }
        Selection selection;
        for (std::int64_t entry = 0; entry < count; ++entry) {
            const std::uint32_t token = record[2 + 2 * entry];
            requireNative(token < (1U << 31), "top-k tokens fit 31 bits");
            selection.tokens.push_back(static_cast<std::int32_t>(token));
            selection.scores.push_back(std::bit_cast<float>(record[3 + 2 * entry]));
        }
        selections.push_back(std::move(selection));
    }
    return selections;
}

std::vector<std::uint32_t> M5NativeTopK::reference(const at::Tensor& logits,
                                                   std::optional<TokenRange> skippingTokenIDs) {
    requireNative(logits.dim() == 2 && logits.scalar_type() == at::kBFloat16,
                  "top-k logits are bfloat16 [rows, vocab]");
    const Parameters parameters = Parameters::make(logits.size(0), logits.size(1), skippingTokenIDs);
    const at::Tensor contiguous = logits.contiguous();
    const auto* bits = reinterpret_cast<const std::uint16_t*>(contiguous.data_ptr<at::BFloat16>());
    const std::int64_t vocabulary = parameters.vocab;
    std::vector<std::uint32_t> records(static_cast<std::size_t>(parameters.rows * recordWords), 0);
    std::vector<std::uint32_t> order(static_cast<std::size_t>(vocabulary));
    for (std::int64_t row = 0; row < parameters.rows; ++row) {
        const std::uint16_t* values = bits + row * vocabulary;
        std::uint32_t* record = records.data() + row * recordWords;
        for (std::int64_t entry = 0; entry < count; ++entry) {
            record[2 + 2 * entry] = emptyToken;
        }
        std::uint32_t mask = 0;
        for (std::int64_t token = 0; token < vocabulary; ++token) {
            mask |= nonfiniteBit(values[token]);
        }
        if (mask != 0) {
            // Any non-finite logit ends the row before a winner is written.
            record[0] = mask;
            continue;
        }
        std::iota(order.begin(), order.end(), 0U);
        const auto ranksAbove = [&](std::uint32_t a, std::uint32_t b) {
            const std::uint16_t keyA = key(values[a]);
            const std::uint16_t keyB = key(values[b]);
            return keyA != keyB ? keyA > keyB : a < b;
        };
        std::partial_sort(order.begin(), order.begin() + count, order.end(), ranksAbove);
        record[1] = static_cast<std::uint32_t>(count);
        for (std::int64_t entry = 0; entry < count; ++entry) {
            const std::uint32_t index = order[static_cast<std::size_t>(entry)];
            record[2 + 2 * entry] = index >= parameters.gapStart ? index + parameters.gapCount : index;
            record[3 + 2 * entry] = static_cast<std::uint32_t>(values[index]) << 16;
        }
    }
    return records;
}

}  // namespace zandrel
