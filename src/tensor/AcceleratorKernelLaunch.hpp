#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "tensor/DType.hpp"

namespace zandrel {

// One template value of a run-time compiled accelerator kernel: an integer, a Boolean or an element
// type (DataT, IndexT).
struct KernelTemplateArgument {
    std::string name;
    std::variant<std::int64_t, bool, DType> value;
    bool operator==(const KernelTemplateArgument&) const = default;
};

// The dispatch an accelerator route would make: which kernel, with which template values, over
// which grid of threads in which threadgroups. Routes expose it as a plain value so that their
// decisions are testable on a machine that has no such accelerator.
struct AcceleratorKernelLaunch {
    std::string kernel;
    std::vector<KernelTemplateArgument> templateArguments;
    std::array<std::int64_t, 3> grid{};
    std::array<std::int64_t, 3> threadgroup{};
    bool operator==(const AcceleratorKernelLaunch&) const = default;
};

}  // namespace zandrel
