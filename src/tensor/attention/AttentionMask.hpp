#pragma once

#include <ATen/core/Tensor.h>

#include <optional>
#include <utility>

namespace zandrel {

// What an attention call hides from each query: nothing, the keys after it ("causal", aligned so
// that the last query sees every key), or an array broadcast to [B, Hq, Lq, Lk] that is either
// boolean (true = attend) or added to the scores.
class AttentionMask {
public:
    enum class Kind { none, causal, array };

    AttentionMask() = default;
    static AttentionMask causal() { return AttentionMask(Kind::causal, std::nullopt); }
    static AttentionMask array(at::Tensor mask) { return AttentionMask(Kind::array, std::move(mask)); }

    Kind kind() const noexcept { return kind_; }
    // The mask array; only for Kind::array.
    const at::Tensor& values() const { return values_.value(); }

private:
    AttentionMask(Kind kind, std::optional<at::Tensor> values) : kind_(kind), values_(std::move(values)) {}

    Kind kind_ = Kind::none;
    std::optional<at::Tensor> values_;
};

}  // namespace zandrel
