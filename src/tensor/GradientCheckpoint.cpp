#include "tensor/GradientCheckpoint.hpp"

#include <torch/csrc/autograd/autograd.h>
#include <torch/csrc/autograd/custom_function.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "tensor/ModuleTree.hpp"
#include "tensor/ParameterTree.hpp"

namespace zandrel {

namespace {

using torch::autograd::AutogradContext;
using torch::autograd::variable_list;

// What the backward pass needs to run the function again. `parameters` are tensors the function
// reads without receiving them (a module's weights): gradients are taken for them too.
struct Recomputation : torch::CustomClassHolder {
    TensorListFunction function;
    std::vector<at::Tensor> parameters;
};

// Inputs to apply(): the recomputation, then the parameters, then the function's own inputs.
struct CheckpointFunction : torch::autograd::Function<CheckpointFunction> {
    static variable_list forward(AutogradContext* context,
                                 const c10::intrusive_ptr<Recomputation>& recomputation,
                                 at::TensorList tensors) {
        const std::size_t parameterCount = recomputation->parameters.size();
        const std::vector<at::Tensor> inputs(tensors.begin() + static_cast<std::ptrdiff_t>(parameterCount),
                                             tensors.end());
        context->saved_data["recomputation"] = c10::IValue::make_capsule(recomputation);
        context->save_for_backward(inputs);
        // Autograd records nothing here: that is the memory checkpointing saves.
        return recomputation->function(inputs);
    }

    static variable_list backward(AutogradContext* context, variable_list gradients) {
        const auto recomputation = c10::static_intrusive_pointer_cast<Recomputation>(
            context->saved_data["recomputation"].toCapsule());
        const variable_list saved = context->get_saved_variables();
        std::vector<at::Tensor> inputs;
        inputs.reserve(saved.size());
        for (const at::Tensor& input : saved) {
            const bool differentiable = input.defined() && input.requires_grad();
            inputs.push_back(differentiable ? input.detach().requires_grad_(true) : input);
        }
        variable_list outputs;
        {
            const at::AutoGradMode enable(true);
            outputs = recomputation->function(inputs);
        }
        variable_list roots;
        variable_list rootGradients;
        for (std::size_t i = 0; i < outputs.size() && i < gradients.size(); ++i) {
            if (outputs[i].defined() && outputs[i].requires_grad() && gradients[i].defined()) {
                roots.push_back(outputs[i]);
                rootGradients.push_back(gradients[i]);
            }
        }
        // Positions of the targets among apply()'s tensor inputs.
        variable_list targets;
        std::vector<std::size_t> positions;
        const std::size_t parameterCount = recomputation->parameters.size();
        for (std::size_t i = 0; i < parameterCount; ++i) {
            if (recomputation->parameters[i].requires_grad()) {
                targets.push_back(recomputation->parameters[i]);
                positions.push_back(i);
            }
        }
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (inputs[i].defined() && inputs[i].requires_grad()) {
                targets.push_back(inputs[i]);
                positions.push_back(parameterCount + i);
            }
        }
        // The first slot answers the recomputation argument, which has no gradient.
        variable_list result(1 + parameterCount + inputs.size());
        if (roots.empty() || targets.empty()) {
            return result;
        }
        const variable_list found =
            torch::autograd::grad(roots, targets, rootGradients, /*retain_graph=*/false,
                                  /*create_graph=*/false, /*allow_unused=*/true);
        for (std::size_t i = 0; i < found.size(); ++i) {
            result[1 + positions[i]] = found[i];
        }
        return result;
    }
};

TensorListFunction checkpointed(TensorListFunction function,
                                std::function<std::vector<at::Tensor>()> parameters) {
    return [function = std::move(function),
            parameters = std::move(parameters)](const std::vector<at::Tensor>& inputs) {
        auto recomputation = c10::make_intrusive<Recomputation>();
        recomputation->function = function;
        recomputation->parameters = parameters ? parameters() : std::vector<at::Tensor>();
        std::vector<at::Tensor> tensors = recomputation->parameters;
        tensors.insert(tensors.end(), inputs.begin(), inputs.end());
        return CheckpointFunction::apply(recomputation, at::TensorList(tensors));
    };
}

std::vector<at::Tensor> trainableTensors(const torch::nn::Module& module) {
    std::vector<at::Tensor> tensors;
    for (const auto& [path, tensor] : treeFlatten(trainableParameters(module))) {
        tensors.push_back(tensor);
    }
    return tensors;
}

}  // namespace

TensorListFunction checkpoint(TensorListFunction function) {
    return checkpointed(std::move(function), {});
}

TensorFunction checkpoint(TensorFunction function) {
    TensorListFunction list = checkpoint(TensorListFunction(
        [function = std::move(function)](const std::vector<at::Tensor>& inputs) -> std::vector<at::Tensor> {
            return {function(inputs.front())};
        }));
    return [list = std::move(list)](const at::Tensor& input) { return list({input}).front(); };
}

TensorListFunction checkpoint(
    torch::nn::Module& module,
    std::function<std::vector<at::Tensor>(torch::nn::Module&, const std::vector<at::Tensor>&)> function) {
    const std::size_t parameterCount = trainableTensors(module).size();
    TensorListFunction call = [&module, function = std::move(function)](
                                  const std::vector<at::Tensor>& inputs) { return function(module, inputs); };
    return checkpointed(std::move(call), [&module, parameterCount] {
        std::vector<at::Tensor> parameters = trainableTensors(module);
        if (parameters.size() != parameterCount) {
            throw std::logic_error("a checkpointed module's trainable parameters changed from " +
                                   std::to_string(parameterCount) + " to " +
                                   std::to_string(parameters.size()) + " after it was wrapped");
        }
        return parameters;
    });
}

}  // namespace zandrel
