#include "tensor/attention/AttentionShape.hpp"

#include <ATen/ATen.h>

#include <array>
#include <string>

#include "tensor/attention/AttentionError.hpp"

namespace zandrel::attention {
namespace {

std::string sizesText(const at::Tensor& tensor) {
    std::string text = "(";
    for (std::int64_t axis = 0; axis < tensor.dim(); ++axis) {
        text += (axis == 0 ? "" : ", ") + std::to_string(tensor.size(axis));
    }
    return text + ")";
}

void require(bool condition, AttentionErrorCase errorCase, const std::string& message) {
    if (!condition) {
        throw AttentionError(errorCase, "Attention: " + message);
    }
}

}  // namespace

AttentionShape checkedAttentionShape(const at::Tensor& queries, const at::Tensor& keys,
                                     const at::Tensor& values) {
    require(queries.dim() == 4 && keys.dim() == 4 && values.dim() == 4, AttentionErrorCase::invalidShape,
            "queries, keys and values must be 4-dimensional, got " + sizesText(queries) + ", " +
                sizesText(keys) + " and " + sizesText(values) + ".");
    AttentionShape shape;
    shape.batch = queries.size(0);
    shape.queryHeads = queries.size(1);
    shape.queryLength = queries.size(2);
    shape.dimension = queries.size(3);
    shape.keyHeads = keys.size(1);
    shape.keyLength = keys.size(2);
    shape.valueDimension = values.size(3);
    const bool fits = keys.size(0) == shape.batch && values.size(0) == shape.batch &&
                      values.size(1) == shape.keyHeads && keys.size(3) == shape.dimension &&
                      values.size(2) == shape.keyLength && shape.keyHeads > 0 &&
                      shape.queryHeads % shape.keyHeads == 0;
    require(fits, AttentionErrorCase::invalidShape,
            "queries " + sizesText(queries) + ", keys " + sizesText(keys) + " and values " +
                sizesText(values) +
                " do not fit together (same batch, keys and values of one length, query heads a multiple of "
                "key heads, queries and keys of one dimension).");
    for (const at::Tensor* tensor : {&queries, &keys, &values}) {
        require(at::isFloatingType(tensor->scalar_type()), AttentionErrorCase::unsupportedDtype,
                std::string("attention computes in floating point, got ") +
                    at::toString(tensor->scalar_type()) + ".");
    }
    shape.dtype =
        at::promote_types(at::promote_types(queries.scalar_type(), keys.scalar_type()), values.scalar_type());
    return shape;
}

void checkMaskArray(const at::Tensor& mask, const AttentionShape& shape) {
    const std::array<std::int64_t, 4> target{shape.batch, shape.queryHeads, shape.queryLength,
                                             shape.keyLength};
    bool broadcasts = mask.dim() <= 4;
    for (std::int64_t axis = 1; broadcasts && axis <= mask.dim(); ++axis) {
        const std::int64_t size = mask.size(-axis);
        broadcasts = size == 1 || size == target[static_cast<std::size_t>(4 - axis)];
    }
    require(broadcasts, AttentionErrorCase::invalidMask,
            "the mask " + sizesText(mask) + " does not broadcast to the scores (" +
                std::to_string(shape.batch) + ", " + std::to_string(shape.queryHeads) + ", " +
                std::to_string(shape.queryLength) + ", " + std::to_string(shape.keyLength) + ").");
    const at::ScalarType type = mask.scalar_type();
    require(type == at::kBool || at::promote_types(type, shape.dtype) == shape.dtype,
            AttentionErrorCase::invalidMask,
            std::string("the mask's type ") + at::toString(type) +
                " does not promote to the attention type " + at::toString(shape.dtype) + ".");
}

void checkSinks(const std::optional<at::Tensor>& sinks, const AttentionShape& shape) {
    if (!sinks) {
        return;
    }
    require(
        sinks->dim() == 1 && sinks->size(0) == shape.queryHeads && at::isFloatingType(sinks->scalar_type()),
        AttentionErrorCase::invalidSinks,
        "sinks must hold one floating-point logit per query head (" + std::to_string(shape.queryHeads) +
            "), got " + sizesText(*sinks) + ".");
}

}  // namespace zandrel::attention
