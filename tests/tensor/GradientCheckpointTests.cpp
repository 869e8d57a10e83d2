#include <ATen/ATen.h>
#include <gtest/gtest.h>
#include <torch/csrc/autograd/autograd.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "tensor/GradientCheckpoint.hpp"
#include "tensor/Linear.hpp"
#include "tensor/ModuleTree.hpp"

namespace zandrel {
namespace {

// Two outputs from two inputs with enough steps in between that recomputation matters.
std::vector<at::Tensor> block(const std::vector<at::Tensor>& inputs) {
    const at::Tensor hidden = at::tanh(at::matmul(inputs[0], inputs[1])) * inputs[0].sigmoid();
    return {hidden.sum(-1), (hidden * hidden).mean()};
}

std::vector<at::Tensor> gradients(const std::vector<at::Tensor>& outputs,
                                  const std::vector<at::Tensor>& wrt) {
    const at::Tensor loss = outputs[0].pow(2).sum() + 3 * outputs[1];
    return torch::autograd::grad({loss}, wrt);
}

TEST(GradientCheckpointTest, ListFunctionGivesThePlainValuesAndGradients) {
    const at::Tensor a = at::randn({4, 4}).requires_grad_(true);
    const at::Tensor b = at::randn({4, 4}).requires_grad_(true);
    const auto plain = block({a, b});
    const auto checkpointed = checkpoint(TensorListFunction(block))({a, b});
    ASSERT_EQ(checkpointed.size(), 2U);
    EXPECT_TRUE(at::allclose(checkpointed[0], plain[0]));
    EXPECT_TRUE(at::allclose(checkpointed[1], plain[1]));
    const auto expected = gradients(plain, {a, b});
    const auto found = gradients(checkpointed, {a, b});
    EXPECT_TRUE(at::allclose(found[0], expected[0], 1e-5, 1e-6));
    EXPECT_TRUE(at::allclose(found[1], expected[1], 1e-5, 1e-6));
}

TEST(GradientCheckpointTest, RecomputesInTheBackwardPassInsteadOfKeepingActivations) {
    int calls = 0;
    const TensorFunction square = checkpoint(TensorFunction([&](const at::Tensor& x) {
        ++calls;
        return (x * x).sin();
    }));
    const at::Tensor x = at::randn({5}).requires_grad_(true);
    const at::Tensor y = square(x);
    EXPECT_EQ(calls, 1);
    y.sum().backward();
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(at::allclose(x.grad(), (x * x).cos() * 2 * x, 1e-5, 1e-6));
}

TEST(GradientCheckpointTest, ModuleParametersReceiveThePlainGradients) {
    Linear layer(6, 3);
    const auto call = [](Linear& module, const std::vector<at::Tensor>& inputs) -> std::vector<at::Tensor> {
        return {at::relu(module.forward(inputs[0])).pow(2)};
    };
    const at::Tensor x = at::randn({2, 6}).requires_grad_(true);

    const at::Tensor plainLoss = call(layer, {x})[0].sum();
    const auto expected = torch::autograd::grad({plainLoss}, {layer.weight, layer.bias, x});

    const TensorListFunction wrapped = checkpoint<Linear>(layer, call);
    const at::Tensor loss = wrapped({x})[0].sum();
    EXPECT_TRUE(at::allclose(loss, plainLoss));
    loss.backward();
    EXPECT_TRUE(at::allclose(layer.weight.grad(), expected[0], 1e-5, 1e-6));
    EXPECT_TRUE(at::allclose(layer.bias.grad(), expected[1], 1e-5, 1e-6));
    EXPECT_TRUE(at::allclose(x.grad(), expected[2], 1e-5, 1e-6));
}

TEST(GradientCheckpointTest, FrozenModulesPassGradientsOnlyToTheInputs) {
    Linear layer(4, 4);
    freeze(layer);
    const TensorListFunction wrapped = checkpoint<Linear>(
        layer, [](Linear& module, const std::vector<at::Tensor>& inputs) -> std::vector<at::Tensor> {
            return {module.forward(inputs[0]).tanh()};
        });
    const at::Tensor x = at::randn({3, 4}).requires_grad_(true);
    wrapped({x})[0].sum().backward();
    EXPECT_TRUE(x.grad().defined());
    EXPECT_FALSE(layer.weight.grad().defined());

    // Unfreezing after wrapping breaks the wrapper's contract.
    unfreeze(layer);
    EXPECT_THROW(wrapped({x}), std::logic_error);
}

TEST(GradientCheckpointTest, DroppingTheFunctionAndItsGraphReleasesWhatItCaptured) {
    auto captured = std::make_shared<int>(7);
    const std::weak_ptr<int> watch = captured;
    {
        TensorFunction function =
            checkpoint(TensorFunction([captured](const at::Tensor& x) { return x * *captured; }));
        captured.reset();
        const at::Tensor x = at::randn({2}).requires_grad_(true);
        function(x).sum().backward();
        EXPECT_TRUE(at::allclose(x.grad(), at::full({2}, 7.0)));
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace zandrel
