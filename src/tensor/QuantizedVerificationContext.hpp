#pragma once

#include <cstdint>

#include "tensor/TaskLocal.hpp"

namespace zandrel {

// What the running verification allows the quantized layers: whether the accelerator kernels are
// forbidden, and how many rows the tiled verification kernel may take. Bound per request.
struct QuantizedVerificationContext {
    struct SuppressM5Tag {
        using Value = bool;
        static bool defaultValue() noexcept { return false; }
    };
    struct MaximumM5RowsTag {
        using Value = std::int64_t;
        static std::int64_t defaultValue() noexcept { return 8; }
    };

    // Binds suppressM5 for a scope.
    using SuppressM5Binding = TaskLocal<SuppressM5Tag>::Binding;
    // Binds maximumM5Rows for a scope; the binder keeps it at least 1.
    using MaximumM5RowsBinding = TaskLocal<MaximumM5RowsTag>::Binding;

    static bool suppressM5() { return TaskLocal<SuppressM5Tag>::get(); }
    static std::int64_t maximumM5Rows() { return TaskLocal<MaximumM5RowsTag>::get(); }
};

}  // namespace zandrel
