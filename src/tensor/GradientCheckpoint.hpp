#pragma once

#include <ATen/core/Tensor.h>
#include <torch/nn/module.h>

#include <functional>
#include <vector>

namespace zandrel {

// Gradient checkpointing: a checkpointed function computes what the plain one computes, but keeps
// none of its intermediate activations; the backward pass runs it again to get them. Each call
// through a checkpointed function records one step in the autograd graph, which holds what the
// recomputation needs (the function and its inputs) until the graph is released.

using TensorListFunction = std::function<std::vector<at::Tensor>(const std::vector<at::Tensor>&)>;
using TensorFunction = std::function<at::Tensor(const at::Tensor&)>;

TensorListFunction checkpoint(TensorListFunction function);
TensorFunction checkpoint(TensorFunction function);

// For a function that calls `module`: gradients also reach the module's trainable parameters. The
// module is referred to, not kept alive: the caller keeps it alive while the returned function and
// its graphs are in use. Its set of trainable parameters must not change between wrapping and
// calling (std::logic_error otherwise), and a module is not to be differentiated through two such
// functions on two threads at once.
TensorListFunction checkpoint(
    torch::nn::Module& module,
    std::function<std::vector<at::Tensor>(torch::nn::Module&, const std::vector<at::Tensor>&)> function);

template <typename M>
TensorListFunction checkpoint(
    M& module, std::function<std::vector<at::Tensor>(M&, const std::vector<at::Tensor>&)> function) {
    return checkpoint(
        static_cast<torch::nn::Module&>(module),
        [&module, function = std::move(function)](torch::nn::Module&, const std::vector<at::Tensor>& inputs) {
            return function(module, inputs);
        });
}

}  // namespace zandrel
