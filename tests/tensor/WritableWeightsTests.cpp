#include <ATen/ATen.h>
#include <gtest/gtest.h>
#include <torch/optim/sgd.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "platform/Digest.hpp"
#include "support/TemporaryFolderTest.hpp"
#include "tensor/PyTorchStateDictArrays.hpp"
#include "tensor/SafetensorsFileWriter.hpp"
#include "tensor/SafetensorsStreamingLoader.hpp"
#include "tensor/WeightLoadingFixtures.hpp"
#include "weights/MappedSafetensorsFile.hpp"
#include "weights/PyTorchStateDictArchive.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;
using fixtures::TinyNetwork;

// Loaded parameters view the mapped weight file. Training writes into them in place (the
// optimizer's step after backward); those writes must land in private copies of the pages, while
// the file itself never changes.

constexpr double kLearningRate = 0.125;

at::Tensor loss(TinyNetwork& network) {
    at::Tensor activations = at::linspace(-1.0, 1.0, 4).reshape({1, 4});
    for (const auto& block : *network.layers) {
        activations = block->proj->forward(activations) * block->norm;
    }
    return network.head->forward(activations).pow(2).sum();
}

FlatParameters afterOneStep(TinyNetwork& network) {
    loss(network).backward();
    torch::optim::SGD optimizer(network.parameters(), torch::optim::SGDOptions(kLearningRate));
    optimizer.step();
    return treeFlatten(parameters(network));
}

void expectViews(const FlatParameters& loaded, std::span<const std::byte> mapping) {
    for (const auto& [name, tensor] : loaded) {
        const auto* data = static_cast<const std::byte*>(tensor.data_ptr());
        EXPECT_TRUE(data >= mapping.data() && data < mapping.data() + mapping.size()) << name << " is a copy";
    }
}

class WritableWeightsTest : public TemporaryFolderTest {
protected:
    // Trains one step on the network loaded by `load` and on one given copies of the same tensors:
    // both must end with the same values, and the weight file must still hold its original bytes.
    void expectTrainable(const fs::path& file, const std::function<FlatParameters()>& load) {
        const std::string digest = toHex(sha256File(file));
        FlatParameters copies;
        TinyNetwork network;
        {
            const FlatParameters loaded = load();
            for (const auto& [name, tensor] : loaded) {
                copies.emplace_back(name, tensor.clone());
            }
            update(network, treeUnflatten(loaded), VerifyUpdate::all());
        }
        TinyNetwork reference;
        update(reference, treeUnflatten(copies), VerifyUpdate::all());

        const at::Tensor headBefore = reference.head->weight.clone();
        afterOneStep(network);
        fixtures::expectParameters(network, afterOneStep(reference));
        EXPECT_FALSE(at::equal(network.head->weight, headBefore)) << "the step changed nothing";
        EXPECT_EQ(toHex(sha256File(file)), digest);
    }

    const FlatParameters checkpoint_ = fixtures::patternedCheckpoint(TinyNetwork());
};

TEST_F(WritableWeightsTest, ParametersLoadedFromSafetensorsTakeAnOptimizerStep) {
    std::map<std::string, SafetensorsFileWriter::Tensor> tensors;
    for (const auto& [name, tensor] : checkpoint_) {
        tensors.emplace(name, SafetensorsFileWriter::Tensor{tensor, DType::float32});
    }
    const fs::path file = folder_ / "model.safetensors";
    SafetensorsFileWriter::write(file, tensors);

    expectTrainable(file, [&] {
        const MappedSafetensorsFile mapped(file);
        FlatParameters loaded;
        for (const auto& [name, metadata] : mapped.header().tensors) {
            loaded.emplace_back(name,
                                SafetensorsStreamingLoader::makeArray(mapped, name, metadata, std::nullopt));
        }
        expectViews(loaded, mapped.mappedFile()->bytes());
        return loaded;
    });
}

TEST_F(WritableWeightsTest, ParametersLoadedFromAPyTorchCheckpointTakeAnOptimizerStep) {
    if (const auto reason = fixtures::pythonModuleUnavailable("torch")) {
        GTEST_SKIP() << *reason;
    }
    nlohmann::json shapes = nlohmann::json::object();
    for (const auto& [name, tensor] : checkpoint_) {
        shapes[name] = tensor.sizes().vec();
    }
    const auto run = fixtures::runPython(R"(
import json, sys, torch
shapes = json.loads(sys.argv[2])
state = {}
for offset, (name, shape) in enumerate(shapes.items()):
    count = 1
    for dimension in shape:
        count *= dimension
    state[name] = (torch.arange(count, dtype=torch.float32) * 0.25 - offset).reshape(shape)
torch.save(state, sys.argv[1])
)",
                                         {(folder_ / "model.pt").string(), shapes.dump()});
    ASSERT_EQ(run.terminationStatus, 0) << run.standardError.text;

    expectTrainable(folder_ / "model.pt", [&] {
        const PyTorchStateDictArchive archive(folder_ / "model.pt", true);
        FlatParameters loaded;
        for (const PyTorchTensorDescriptor& descriptor : archive.tensors()) {
            loaded.emplace_back(descriptor.name, loadArray(archive, descriptor));
        }
        expectViews(loaded, archive.mappedFile()->bytes());
        return loaded;
    });
}

}  // namespace
}  // namespace zandrel
