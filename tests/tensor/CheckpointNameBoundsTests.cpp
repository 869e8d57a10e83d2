#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "support/TemporaryFolderTest.hpp"
#include "tensor/HFSafetensorsWeightsLoader.hpp"
#include "tensor/ModuleError.hpp"
#include "tensor/WeightLoadingFixtures.hpp"

// A checkpoint's names are outside input: "m0.1048576" asks for a list position that no list of
// the network has. What a name may make the loader build must be bounded by the network, not by
// the number in the name. The largest single request to operator new while a load runs shows it
// without depending on the machine's memory.

namespace {

std::atomic<bool> probing{false};
std::atomic<std::size_t> largestRequest{0};

}  // namespace

void* operator new(std::size_t size) {
    if (probing.load(std::memory_order_relaxed)) {
        std::size_t seen = largestRequest.load(std::memory_order_relaxed);
        while (size > seen && !largestRequest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
        }
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

// The compiler cannot see that the operator new above hands out malloc's memory.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
#pragma GCC diagnostic pop

namespace zandrel {
namespace {

namespace fs = std::filesystem;
using fixtures::TinyNetwork;

// The largest single allocation `call` asked operator new for.
template <typename Call>
std::size_t largestAllocationOf(Call&& call) {
    largestRequest.store(0);
    probing.store(true);
    try {
        call();
    } catch (...) {
        probing.store(false);
        throw;
    }
    probing.store(false);
    return largestRequest.load();
}

constexpr std::size_t kSmallAllocation = 1 << 20;

class CheckpointNameBoundsTest : public TemporaryFolderTest {
protected:
    // The network's own checkpoint, and sixteen one-byte tensors at list positions 2^20.
    fs::path writeCheckpoint() {
        std::vector<fixtures::StoredTensor> tensors = fixtures::stored(checkpoint_);
        for (int prefix = 0; prefix < 16; ++prefix) {
            tensors.push_back({"m" + std::to_string(prefix) + ".1048576", at::zeros({1}, at::kByte), {}});
        }
        const fs::path path = folder_ / "model.safetensors";
        fixtures::writeSafetensors(path, tensors);
        return path;
    }

    const FlatParameters checkpoint_ = fixtures::patternedCheckpoint(TinyNetwork());
};

TEST_F(CheckpointNameBoundsTest, HugeListPositionsInNamesBuildNothingTheirSize) {
    const fs::path path = writeCheckpoint();
    TinyNetwork network;
    const std::size_t largest = largestAllocationOf(
        [&] { HFSafetensorsWeightsLoader::applyWeights(path, network, std::nullopt, VerifyUpdate::none()); });
    EXPECT_LT(largest, kSmallAllocation);
    fixtures::expectParameters(network, checkpoint_);

    TinyNetwork strict;
    std::optional<ModuleError> refusal;
    EXPECT_LT(largestAllocationOf([&] {
                  refusal = fixtures::errorOf<ModuleError>(
                      [&] { HFSafetensorsWeightsLoader::applyWeights(path, strict); });
              }),
              kSmallAllocation);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->errorCase(), ModuleErrorCase::unusedParameters);
    EXPECT_TRUE(
        std::string(refusal->what()).starts_with("Received 16 parameters not in model: \nm0.1048576,\n"))
        << refusal->what();
}

// Names are followed through the module before any tree is built: those that leave it are unused,
// and the others fail or apply exactly as a tree of them would.
TEST(UpdateFlatTest, NamesLeavingTheModuleAreUnusedAndTheOthersApply) {
    const at::Tensor norm = at::full({4}, 3.0f);
    TinyNetwork network;
    const FlatParameters names = {{"layers.1.norm", norm},
                                  {"layers.2.norm", norm},
                                  {"layers.1048576.norm", norm},
                                  {"missing.1048576", norm}};
    EXPECT_LT(largestAllocationOf([&] { updateFlat(network, names, VerifyUpdate::none()); }),
              kSmallAllocation);
    EXPECT_TRUE(at::equal((*network.layers)[1]->norm, norm));

    struct Case {
        std::string label;
        FlatParameters names;
        VerifyUpdate verify;
        ModuleErrorCase refusal;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"unused names",
         names,
         {.noUnusedKeys = true},
         ModuleErrorCase::unusedParameters,
         "Received 3 parameters not in model: \nlayers.1048576.norm,\nlayers.2.norm,\nmissing.1048576."},
        {"empty component",
         {{"layers..norm", norm}},
         VerifyUpdate::none(),
         ModuleErrorCase::invalidPath,
         "Invalid parameter path \"layers..norm\""},
        {"tensor for a module",
         {{"layers.0", norm}},
         VerifyUpdate::none(),
         ModuleErrorCase::invalidValue,
         "Received a tensor for the sub-module layers.0"},
        {"path past a parameter",
         {{"head.weight.x", norm}},
         VerifyUpdate::none(),
         ModuleErrorCase::invalidValue,
         "Received a tree of parameters for the parameter head.weight"},
        {"one name twice",
         {{"head.weight", norm}, {"head.weight", norm}},
         VerifyUpdate::none(),
         ModuleErrorCase::conflictingPaths,
         "Conflicting parameter paths at \"head.weight\""},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        TinyNetwork refused;
        const auto error =
            fixtures::errorOf<ModuleError>([&] { updateFlat(refused, testCase.names, testCase.verify); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), testCase.refusal);
        EXPECT_EQ(std::string(error->what()), testCase.message);
        EXPECT_TRUE(at::equal((*refused.layers)[1]->norm, at::zeros({4})));
    }
}

}  // namespace
}  // namespace zandrel
