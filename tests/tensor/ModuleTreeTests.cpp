#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tensor/Module.hpp"
#include "tensor/ModuleError.hpp"
#include "tensor/ModuleList.hpp"
#include "tensor/ModuleTree.hpp"
#include "tensor/PackedWords.hpp"
#include "tensor/ParameterTree.hpp"

namespace zandrel {
namespace {

constexpr std::int64_t kWidth = 4;

class TestLinear : public Module {
public:
    TestLinear(std::int64_t inputs, std::int64_t outputs, bool withBias) {
        weight = register_parameter("weight", at::randn({outputs, inputs}));
        if (withBias) {
            bias = register_parameter("bias", at::randn({outputs}));
        }
    }

    virtual at::Tensor forward(const at::Tensor& x) {
        const at::Tensor y = at::matmul(x, weight.t());
        return bias.defined() ? y + bias : y;
    }

    at::Tensor weight;
    at::Tensor bias;

protected:
    TestLinear() = default;
};

// 8-bit codes, one group per row, four codes per word with the first in the lowest byte: codes
// above 127 in the top byte give words with the high bit set.
class TestQuantizedLinear : public TestLinear {
public:
    explicit TestQuantizedLinear(const TestLinear& dense) {
        const at::Tensor low = std::get<0>(dense.weight.min(1, /*keepdim=*/true));
        const at::Tensor high = std::get<0>(dense.weight.max(1, /*keepdim=*/true));
        const at::Tensor scale = (high - low) / 255;
        const at::Tensor codes = ((dense.weight - low) / scale).round().to(at::kLong);
        const at::Tensor shifts = at::arange(0, 32, 8, at::kLong);
        const at::Tensor words =
            narrowToWords(codes.view({codes.size(0), -1, 4}).bitwise_left_shift(shifts).sum(-1));
        weight = register_parameter("weight", words, /*requires_grad=*/false);
        scales = register_parameter("scales", scale.detach().clone());
        biases = register_parameter("biases", low.detach().clone());
        if (dense.bias.defined()) {
            bias = register_parameter("bias", dense.bias.detach().clone());
        }
        freeze(*this);
    }

    at::Tensor forward(const at::Tensor& x) override {
        ++calls;
        const at::Tensor codes =
            extractBits(weight.unsqueeze(-1), at::arange(0, 32, 8, at::kInt), 8).flatten(1);
        const at::Tensor dequantized = codes.to(at::kFloat) * scales + biases;
        const at::Tensor y = at::matmul(x, dequantized.t());
        return bias.defined() ? y + bias : y;
    }

    at::Tensor scales;
    at::Tensor biases;
    int calls = 0;
};

class Activation : public Module {};

class Attention : public Module {
public:
    Attention() { registerChild("q_proj", qProj, std::make_shared<TestLinear>(kWidth, kWidth, false)); }

    std::shared_ptr<TestLinear> qProj;
};

class Layer : public Module {
public:
    Layer() {
        norm = register_parameter("norm", at::ones({kWidth}));
        registerChild("attn", attn, std::make_shared<Attention>());
        registerChild("act", act, std::make_shared<Activation>());
        registerChild("mlp", mlp, std::make_shared<TestLinear>(kWidth, kWidth, true));
    }

    at::Tensor forward(const at::Tensor& x) {
        const at::Tensor h = x + attn->qProj->forward(x * norm);
        return h + mlp->forward(h);
    }

    at::Tensor norm;
    std::shared_ptr<Attention> attn;
    std::shared_ptr<Activation> act;
    std::shared_ptr<TestLinear> mlp;
};

class Network : public Module {
public:
    Network() {
        embed = register_parameter("embed", at::randn({kWidth}));
        registerChild("layers", layers, std::make_shared<ModuleList<Layer>>());
        layers->append(std::make_shared<Layer>());
        layers->append(std::make_shared<Layer>());
        registerChild("head", head, std::make_shared<TestLinear>(kWidth, 2, false));
        // Registered without a binding: nothing reads it through a member that could follow a swap.
        register_module("unbound", std::make_shared<TestLinear>(kWidth, kWidth, false));
    }

    at::Tensor forward(const at::Tensor& x) {
        at::Tensor h = x + embed;
        for (const auto& layer : *layers) {
            h = layer->forward(h);
        }
        return head->forward(h);
    }

    at::Tensor embed;
    std::shared_ptr<ModuleList<Layer>> layers;
    std::shared_ptr<TestLinear> head;
};

const std::vector<std::string> kParameterNames = {
    "embed",
    "layers.0.norm",
    "layers.0.attn.q_proj.weight",
    "layers.0.mlp.weight",
    "layers.0.mlp.bias",
    "layers.1.norm",
    "layers.1.attn.q_proj.weight",
    "layers.1.mlp.weight",
    "layers.1.mlp.bias",
    "head.weight",
    "unbound.weight",
};

std::vector<std::string> namesOf(const FlatParameters& parameters) {
    std::vector<std::string> names;
    for (const auto& parameter : parameters) {
        names.push_back(parameter.first);
    }
    return names;
}

// Fresh tensors for every parameter, of the same shapes, as a checkpoint would bring them.
FlatParameters checkpointFor(const torch::nn::Module& module) {
    FlatParameters checkpoint;
    for (const auto& [name, tensor] : treeFlatten(parameters(module))) {
        checkpoint.emplace_back(name, at::randn(tensor.sizes()));
    }
    return checkpoint;
}

FlatParameters snapshot(const torch::nn::Module& module) {
    FlatParameters copies;
    for (const auto& [name, tensor] : treeFlatten(parameters(module))) {
        copies.emplace_back(name, tensor.detach().clone());
    }
    return copies;
}

void expectUnchanged(const torch::nn::Module& module, const FlatParameters& before) {
    const FlatParameters after = treeFlatten(parameters(module));
    ASSERT_EQ(namesOf(after), namesOf(before));
    for (std::size_t index = 0; index < after.size(); ++index) {
        EXPECT_TRUE(at::equal(after[index].second, before[index].second)) << after[index].first;
    }
}

TEST(ModuleTreeTest, ParametersNameEveryTensorInRegistrationOrder) {
    const auto network = std::make_shared<Network>();
    const ParameterTree tree = parameters(*network);

    const FlatParameters flat = treeFlatten(tree);
    EXPECT_EQ(namesOf(flat), kParameterNames);
    EXPECT_TRUE(flat[0].second.is_same(network->embed));
    EXPECT_TRUE(flat[2].second.is_same(network->layers->operator[](0)->attn->qProj->weight));

    const ParameterTree* layers = tree.find("layers");
    ASSERT_NE(layers, nullptr);
    ASSERT_TRUE(layers->isList());
    ASSERT_EQ(layers->list().size(), 2u);
    const ParameterTree* act = layers->list()[1].find("act");
    ASSERT_NE(act, nullptr);
    EXPECT_TRUE(act->isEmpty());
}

TEST(ModuleTreeTest, FlattenAndUnflattenRoundTrip) {
    const auto network = std::make_shared<Network>();
    const FlatParameters flat = treeFlatten(parameters(*network));

    const ParameterTree rebuilt = treeUnflatten(flat);
    ASSERT_TRUE(rebuilt.find("layers") != nullptr && rebuilt.find("layers")->isList());
    EXPECT_TRUE(rebuilt.find("layers")->list()[0].find("attn")->find("q_proj")->find("weight")->isTensor());

    const FlatParameters again = treeFlatten(rebuilt);
    ASSERT_EQ(namesOf(again), namesOf(flat));
    for (std::size_t index = 0; index < flat.size(); ++index) {
        EXPECT_TRUE(again[index].second.is_same(flat[index].second)) << flat[index].first;
    }
}

TEST(ModuleTreeTest, UnflattenMakesListsOfDistinctIndicesOnly) {
    struct Case {
        std::vector<std::string> paths;
        // Shape of the "a" level: 'L' list of that many positions, 'D' dictionary of those keys.
        char kind;
        std::vector<std::string> keysOrPositions;
        std::vector<std::string> flattenedAgain;
    };
    const std::vector<Case> cases = {
        {{"a.1.w", "a.0.w"}, 'L', {"0", "1"}, {"a.0.w", "a.1.w"}},
        {{"a.2"}, 'L', {"{}", "{}", "2"}, {"a.2"}},
        {{"a.10", "a.9"}, 'L', {}, {"a.9", "a.10"}},
        {{"a.01", "a.1"}, 'D', {"01", "1"}, {"a.01", "a.1"}},
        {{"a.x", "a.0"}, 'D', {"x", "0"}, {"a.x", "a.0"}},
        {{"a.99999999"}, 'D', {"99999999"}, {"a.99999999"}},
    };
    for (const auto& testCase : cases) {
        FlatParameters flat;
        for (const auto& path : testCase.paths) {
            flat.emplace_back(path, at::zeros({1}));
        }
        const ParameterTree tree = treeUnflatten(flat);
        const ParameterTree* level = tree.find("a");
        ASSERT_NE(level, nullptr);
        if (testCase.kind == 'L') {
            ASSERT_TRUE(level->isList()) << testCase.paths[0];
            for (std::size_t index = 0; index < testCase.keysOrPositions.size(); ++index) {
                EXPECT_EQ(level->list()[index].isEmpty(), testCase.keysOrPositions[index] == "{}");
            }
        } else {
            ASSERT_TRUE(level->isDictionary()) << testCase.paths[0];
            std::vector<std::string> keys;
            for (const auto& entry : level->dictionary()) {
                keys.push_back(entry.key);
            }
            EXPECT_EQ(keys, testCase.keysOrPositions);
        }
        EXPECT_EQ(namesOf(treeFlatten(tree)), testCase.flattenedAgain);
    }
}

TEST(ModuleTreeTest, UnflattenRejectsMalformedAndConflictingPaths) {
    const std::vector<std::pair<std::vector<std::string>, ModuleErrorCase>> cases = {
        {{"a..b"}, ModuleErrorCase::invalidPath},
        {{".a"}, ModuleErrorCase::invalidPath},
        {{"a."}, ModuleErrorCase::invalidPath},
        {{""}, ModuleErrorCase::invalidPath},
        {{"a", "a.b"}, ModuleErrorCase::conflictingPaths},
        {{"a.b", "a"}, ModuleErrorCase::conflictingPaths},
        {{"a.0", "a.0"}, ModuleErrorCase::conflictingPaths},
    };
    for (const auto& [paths, expected] : cases) {
        FlatParameters flat;
        for (const auto& path : paths) {
            flat.emplace_back(path, at::zeros({1}));
        }
        try {
            treeUnflatten(flat);
            ADD_FAILURE() << "accepted " << paths[0];
        } catch (const ModuleError& error) {
            EXPECT_EQ(error.errorCase(), expected) << paths[0] << ": " << error.what();
        }
    }
}

TEST(ModuleTreeTest, UpdateGivesTheParametersNewDataInPlace) {
    const auto network = std::make_shared<Network>();
    const at::Tensor embedBefore = network->embed;
    FlatParameters checkpoint = checkpointFor(*network);
    for (auto& [name, tensor] : checkpoint) {
        if (name == "embed") {
            tensor = at::randn({kWidth}, at::kBFloat16);
        } else if (name == "head.weight") {
            tensor = at::zeros({2, kWidth});
        }
    }

    update(*network, treeUnflatten(checkpoint), VerifyUpdate::all());

    const FlatParameters after = treeFlatten(parameters(*network));
    for (std::size_t index = 0; index < after.size(); ++index) {
        EXPECT_EQ(after[index].second.data_ptr(), checkpoint[index].second.data_ptr()) << after[index].first;
    }
    // Members and optimizers hold the parameter objects, which took on the new data.
    EXPECT_TRUE(network->embed.is_same(embedBefore));
    EXPECT_EQ(network->embed.scalar_type(), at::kBFloat16);
    EXPECT_EQ(network->layers->operator[](1)->mlp->bias.data_ptr(), checkpoint[8].second.data_ptr());
    EXPECT_TRUE(at::equal(network->forward(at::randn({3, kWidth})), at::zeros({3, 2})));
}

TEST(ModuleTreeTest, FailedVerificationChangesNothing) {
    struct Case {
        std::string name;
        std::function<void(FlatParameters&)> edit;
        VerifyUpdate verify;
        ModuleErrorCase expected;
        std::string message;
    };
    const auto replace = [](FlatParameters& checkpoint, const std::string& name, const at::Tensor& tensor) {
        for (auto& entry : checkpoint) {
            if (entry.first == name) {
                entry.second = tensor;
            }
        }
    };
    const auto remove = [](FlatParameters& checkpoint, const std::string& name) {
        std::erase_if(checkpoint, [&](const auto& entry) { return entry.first == name; });
    };
    const std::vector<Case> cases = {
        {"unused keys",
         [](FlatParameters& checkpoint) {
             checkpoint.emplace_back("layers.2.norm", at::ones({kWidth}));
             checkpoint.emplace_back("layers.0.attn.k_proj.weight", at::ones({kWidth, kWidth}));
             checkpoint.emplace_back("extra", at::ones({1}));
         },
         VerifyUpdate::all(), ModuleErrorCase::unusedParameters,
         "Received 3 parameters not in model: \nextra,\nlayers.0.attn.k_proj.weight,\nlayers.2.norm."},
        {"keys never set",
         [&](FlatParameters& checkpoint) {
             remove(checkpoint, "head.weight");
             remove(checkpoint, "layers.1.mlp.bias");
         },
         {.allModelKeysSet = true},
         ModuleErrorCase::missingParameters,
         "Missing 2 parameters: \nhead.weight,\nlayers.1.mlp.bias."},
        {"matrix of another shape",
         [&](FlatParameters& checkpoint) {
             replace(checkpoint, "layers.1.mlp.weight", at::ones({kWidth, 3}));
         },
         {.shapeMismatch = true},
         ModuleErrorCase::shapeMismatch,
         "Expected shape (4, 4) but received shape (4, 3) for parameter layers.1.mlp.weight"},
        {"vector of another length",
         [&](FlatParameters& checkpoint) { replace(checkpoint, "layers.0.norm", at::ones({5})); },
         VerifyUpdate::all(), ModuleErrorCase::shapeMismatch,
         "Expected shape (4,) but received shape (5,) for parameter layers.0.norm"},
        {"tensor for a sub-module",
         [](FlatParameters& checkpoint) {
             std::erase_if(checkpoint,
                           [](const auto& entry) { return entry.first.starts_with("layers.0.attn."); });
             checkpoint.emplace_back("layers.0.attn", at::ones({1}));
         },
         VerifyUpdate::none(), ModuleErrorCase::invalidValue,
         "Received a tensor for the sub-module layers.0.attn"},
        {"tree for a parameter",
         [&](FlatParameters& checkpoint) {
             remove(checkpoint, "head.weight");
             checkpoint.emplace_back("head.weight.x", at::ones({1}));
         },
         VerifyUpdate::none(), ModuleErrorCase::invalidValue,
         "Received a tree of parameters for the parameter head.weight"},
    };
    for (const auto& testCase : cases) {
        const auto network = std::make_shared<Network>();
        const FlatParameters before = snapshot(*network);
        FlatParameters checkpoint = checkpointFor(*network);
        testCase.edit(checkpoint);
        try {
            update(*network, treeUnflatten(checkpoint), testCase.verify);
            ADD_FAILURE() << testCase.name << ": accepted";
        } catch (const ModuleError& error) {
            EXPECT_EQ(error.errorCase(), testCase.expected) << testCase.name;
            EXPECT_EQ(std::string(error.what()), testCase.message) << testCase.name;
        }
        expectUnchanged(*network, before);
    }
}

TEST(ModuleTreeTest, UpdateWithoutVerificationSkipsUnknownKeysAndAcceptsShapes) {
    const auto network = std::make_shared<Network>();
    const at::Tensor norm = at::full({6}, 2.0);
    const at::Tensor head = at::ones({2, kWidth});
    const FlatParameters partial = {{"layers.1.norm", norm},
                                    {"layers.7.norm", at::ones({1})},
                                    {"head.weight", head},
                                    {"nothing.here", head}};

    update(*network, treeUnflatten(partial), VerifyUpdate::none());

    EXPECT_TRUE(at::equal(network->layers->operator[](1)->norm, norm));
    EXPECT_TRUE(at::equal(network->head->weight, head));
    EXPECT_EQ(treeFlatten(parameters(*network)).size(), kParameterNames.size());
}

TEST(ModuleTreeTest, ReplacementAtAPathIsWhatTheNetworkCalls) {
    const auto network = std::make_shared<Network>();
    const auto& layer = network->layers->operator[](1);
    // Evenly rising rows quantize exactly, and put each row's largest code (255) in the top byte of
    // its word.
    update(*layer->attn->qProj,
           treeUnflatten({{"weight", at::linspace(-1, 1, kWidth * kWidth).view({kWidth, kWidth})}}));
    const auto quantized = std::make_shared<TestQuantizedLinear>(*layer->attn->qProj);
    const at::Tensor x = at::randn({3, kWidth});
    EXPECT_TRUE(
        at::allclose(quantized->forward(x), layer->attn->qProj->forward(x), /*rtol=*/0, /*atol=*/1e-5));
    EXPECT_TRUE(quantized->weight.lt(0).all().item<bool>()) << "a word without the high bit set";
    quantized->calls = 0;

    updateModules(*network, {{"layers.1.attn.q_proj", quantized}});

    EXPECT_EQ(layer->attn->qProj.get(), quantized.get());
    EXPECT_TRUE(isExactly<TestQuantizedLinear>(*layer->attn->qProj));
    EXPECT_TRUE(isKind<TestLinear>(*layer->attn->qProj));
    EXPECT_FALSE(isExactly<TestLinear>(*layer->attn->qProj));
    EXPECT_FALSE(isKind<TestQuantizedLinear>(*network->layers->operator[](0)->attn->qProj));
    network->forward(x);
    EXPECT_EQ(quantized->calls, 1);
    const FlatParameters flat = treeFlatten(parameters(*network));
    const auto names = namesOf(flat);
    EXPECT_EQ(std::vector<std::string>(names.begin() + 6, names.begin() + 9),
              (std::vector<std::string>{"layers.1.attn.q_proj.weight", "layers.1.attn.q_proj.scales",
                                        "layers.1.attn.q_proj.biases"}));

    const auto freshLayer = std::make_shared<Layer>();
    updateModules(*network, {{"layers.0", freshLayer}});
    EXPECT_EQ(network->layers->operator[](0).get(), freshLayer.get());
    EXPECT_TRUE(treeFlatten(parameters(*network))[1].second.is_same(freshLayer->norm));
}

TEST(ModuleTreeTest, RefusedReplacementsChangeNothing) {
    struct Case {
        std::string path;
        std::function<std::shared_ptr<torch::nn::Module>()> make;
        ModuleErrorCase expected;
    };
    const auto linear = [] { return std::make_shared<TestLinear>(kWidth, kWidth, false); };
    const std::vector<Case> cases = {
        {"layers.5.attn", [] { return std::make_shared<Attention>(); }, ModuleErrorCase::noSuchModule},
        {"layers.0.attn.k_proj", linear, ModuleErrorCase::noSuchModule},
        {"", linear, ModuleErrorCase::noSuchModule},
        {"head", [] { return std::make_shared<Attention>(); }, ModuleErrorCase::incompatibleModule},
        {"layers.1", linear, ModuleErrorCase::incompatibleModule},
        {"unbound", linear, ModuleErrorCase::incompatibleModule},
        {"head", [] { return std::shared_ptr<torch::nn::Module>(); }, ModuleErrorCase::incompatibleModule},
    };
    for (const auto& testCase : cases) {
        const auto network = std::make_shared<Network>();
        const auto head = network->head;
        const auto replacement = linear();
        try {
            // The valid first replacement must not happen when the second is refused.
            updateModules(*network, {{"head", replacement}, {testCase.path, testCase.make()}});
            ADD_FAILURE() << testCase.path << ": accepted";
        } catch (const ModuleError& error) {
            EXPECT_EQ(error.errorCase(), testCase.expected) << testCase.path << ": " << error.what();
        }
        EXPECT_EQ(network->head.get(), head.get()) << testCase.path;
        EXPECT_EQ(network->named_children()["head"].get(), head.get()) << testCase.path;
    }
}

TEST(ModuleTreeTest, LeafModulesFollowRegistrationOrder) {
    const auto network = std::make_shared<Network>();
    std::vector<std::string> paths;
    for (const auto& [path, module] : leafModules(*network)) {
        paths.push_back(path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"layers.0.attn.q_proj", "layers.0.act", "layers.0.mlp",
                                               "layers.1.attn.q_proj", "layers.1.act", "layers.1.mlp", "head",
                                               "unbound"}));
    EXPECT_EQ(leafModules(*network)[6].second.get(), network->head.get());
}

TEST(ModuleTreeTest, FrozenParametersAreNotTrainable) {
    const auto network = std::make_shared<Network>();
    freeze(*network);
    EXPECT_TRUE(treeFlatten(trainableParameters(*network)).empty());
    ASSERT_TRUE(trainableParameters(*network).find("layers")->isList());

    unfreeze(*network, /*recurse=*/true, std::vector<std::string>{"bias"});
    unfreeze(*network->head, /*recurse=*/false);
    EXPECT_EQ(namesOf(treeFlatten(trainableParameters(*network))),
              (std::vector<std::string>{"layers.0.mlp.bias", "layers.1.mlp.bias", "head.weight"}));

    network->forward(at::randn({3, kWidth})).sum().backward();
    EXPECT_TRUE(network->head->weight.grad().defined());
    EXPECT_TRUE(network->layers->operator[](0)->mlp->bias.grad().defined());
    EXPECT_FALSE(network->layers->operator[](0)->mlp->weight.grad().defined());
    EXPECT_FALSE(network->embed.grad().defined());
}

TEST(ModuleTreeTest, IntegerCodesNeverBecomeTrainable) {
    const auto network = std::make_shared<Network>();
    const auto quantized = std::make_shared<TestQuantizedLinear>(*network->head);
    EXPECT_TRUE(treeFlatten(trainableParameters(*quantized)).empty());

    unfreeze(*quantized);
    EXPECT_EQ(namesOf(treeFlatten(trainableParameters(*quantized))),
              (std::vector<std::string>{"scales", "biases"}));

    // A trainable float parameter given integer codes stops requiring gradients instead of failing.
    update(*network, treeUnflatten({{"embed", at::zeros({kWidth}, at::kInt)}}), VerifyUpdate::none());
    EXPECT_EQ(network->embed.scalar_type(), at::kInt);
    EXPECT_FALSE(network->embed.requires_grad());
}

}  // namespace
}  // namespace zandrel
