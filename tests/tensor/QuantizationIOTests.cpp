#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "store/ManifestError.hpp"
#include "store/ZandrelModelManifest.hpp"
#include "support/TemporaryFolderTest.hpp"
#include "tensor/AffineQuantization.hpp"
#include "tensor/Linear.hpp"
#include "tensor/ModuleList.hpp"
#include "tensor/ModuleTree.hpp"
#include "tensor/PortableQuantizedLinear.hpp"
#include "tensor/PreQuantizedModelLoader.hpp"
#include "tensor/QuantizationIO.hpp"
#include "tensor/QuantizedModelManifestWriter.hpp"
#include "tensor/ResidualQuantizedLinear.hpp"
#include "tensor/SafetensorsStreamingLoader.hpp"

namespace zandrel {
namespace {

struct Layer : Module {
    Layer() {
        registerChild("q_proj", qProj, std::make_shared<Linear>(64, 32, false));
        registerChild("o_proj", oProj, std::make_shared<Linear>(32, 64));
        norm = register_parameter("norm", at::ones({64}));
    }
    std::shared_ptr<Linear> qProj;
    std::shared_ptr<Linear> oProj;
    at::Tensor norm;
};

struct Network : Module {
    explicit Network(int layerCount) {
        registerChild("layers", layers, std::make_shared<ModuleList<Layer>>());
        for (int i = 0; i < layerCount; ++i) {
            layers->append(std::make_shared<Layer>());
        }
    }
    at::Tensor forward(const at::Tensor& x) const {
        at::Tensor h = x;
        for (const auto& layer : *layers) {
            h = layer->oProj->forward(layer->qProj->forward(h * layer->norm));
        }
        return h;
    }
    std::shared_ptr<ModuleList<Layer>> layers;
};

// Replaces every projection by its 4-bit quantization, as an export does between capture and
// residuals.
void quantizeNetwork(Network& network) {
    std::vector<std::pair<std::string, std::shared_ptr<torch::nn::Module>>> replacements;
    for (const auto& [path, leaf] : leafModules(network)) {
        if (const auto* linear = dynamic_cast<const Linear*>(leaf.get())) {
            std::optional<at::Tensor> bias;
            if (linear->bias.defined()) {
                bias = linear->bias;
            }
            replacements.emplace_back(path,
                                      std::make_shared<PortableQuantizedLinear>(linear->weight, bias, 32, 4));
        }
    }
    updateModules(network, replacements);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

TEST(QuantizationIOTest, ResidualFactorsReduceTheQuantizationError) {
    Network network(1);
    const TensorMap captured = QuantizationIO::captureLinearWeights(network);
    ASSERT_EQ(captured.size(), 2U);
    quantizeNetwork(network);
    std::ostringstream output;
    const TensorMap residuals =
        QuantizationIO::computeSVDResiduals(network, captured, 4, {}, 0, "test", output);
    EXPECT_EQ(lines(output.str()),
              (std::vector<std::string>{"  [test] SVD residuals: 2 layers written (0 skipped)"}));

    const auto& layer = *network.layers->begin();
    const auto* quantized = dynamic_cast<const QuantizedLinear*>((*layer).qProj.get());
    const at::Tensor dense = captured.at("layers.0.q_proj");
    const at::Tensor q = dequantize(quantized->weight, quantized->scales, quantized->biases, 32, 4);
    const at::Tensor up = residuals.at("layers.0.q_proj.svd_up");
    const at::Tensor down = residuals.at("layers.0.q_proj.svd_down");
    EXPECT_EQ(up.sizes(), at::IntArrayRef({32, 4}));
    EXPECT_EQ(down.sizes(), at::IntArrayRef({4, 64}));
    const double before = (dense - q).norm().item<double>();
    const double after = (dense - q - at::matmul(up, down)).norm().item<double>();
    EXPECT_LT(after, before);
    // A full-rank correction restores the dense weight.
    std::ostringstream quiet;
    const TensorMap full =
        QuantizationIO::computeSVDResiduals(network, captured, 64, {"q_proj"}, 0, "t", quiet);
    EXPECT_EQ(full.size(), 2U);
    EXPECT_TRUE(
        at::allclose(q + at::matmul(full.at("layers.0.q_proj.svd_up"), full.at("layers.0.q_proj.svd_down")),
                     dense, 1e-4, 1e-4));
}

TEST(QuantizationIOTest, ResidualWalkHonoursRankLimitSuffixesAndCapturedShapes) {
    struct Case {
        int layerCount;
        std::int64_t rank;
        std::vector<std::string> suffixes;
        std::int64_t maxLayers;
        std::size_t factors;
        std::vector<std::string> printed;
    };
    const std::vector<Case> cases = {
        {1, 0, {}, 0, 0, {}},
        {3, 1, {}, 2, 4, {"  [m] SVD residuals: 2 layers written (0 skipped)"}},
        {5,
         1,
         {},
         0,
         20,
         {"  [m] SVD residuals: 10 layers...", "  [m] SVD residuals: 10 layers written (0 skipped)"}},
        {5, 1, {}, 9, 18, {"  [m] SVD residuals: 9 layers written (0 skipped)"}},
        {2, 1, {"o_proj"}, 0, 4, {"  [m] SVD residuals: 2 layers written (0 skipped)"}},
        {1, 1, {"v_proj"}, 0, 0, {"  [m] SVD residuals: none written"}},
    };
    for (const auto& testCase : cases) {
        Network network(testCase.layerCount);
        const TensorMap captured = QuantizationIO::captureLinearWeights(network);
        quantizeNetwork(network);
        std::ostringstream output;
        const TensorMap residuals = QuantizationIO::computeSVDResiduals(
            network, captured, testCase.rank, testCase.suffixes, testCase.maxLayers, "m", output);
        EXPECT_EQ(residuals.size(), testCase.factors)
            << testCase.layerCount << " layers, rank " << testCase.rank;
        EXPECT_EQ(lines(output.str()), testCase.printed) << testCase.layerCount << " layers";
    }
    // A captured weight that is not 2-D is passed over without counting.
    Network network(1);
    TensorMap captured = QuantizationIO::captureLinearWeights(network);
    captured["layers.0.q_proj"] = captured["layers.0.q_proj"].flatten();
    quantizeNetwork(network);
    std::ostringstream output;
    EXPECT_EQ(QuantizationIO::computeSVDResiduals(network, captured, 1, {}, 0, "m", output).size(), 2U);
    EXPECT_EQ(lines(output.str()),
              (std::vector<std::string>{"  [m] SVD residuals: 1 layers written (0 skipped)"}));
}

class QuantizedSaveTest : public TemporaryFolderTest {};

TEST_F(QuantizedSaveTest, SavedNetworkLoadsBackIntoTheSameComputation) {
    Network network(2);
    const TensorMap captured = QuantizationIO::captureLinearWeights(network);
    quantizeNetwork(network);
    std::ostringstream quiet;
    TensorMap extra = QuantizationIO::computeSVDResiduals(network, captured, 2, {"q_proj"}, 0, "save", quiet);
    extra["layers.1.norm"] = at::full({64}, 0.5);
    const auto path = folder_ / "model.safetensors";
    QuantizationIO::saveQuantizedModule(network, path, extra);

    const auto metadata = SafetensorsStreamingLoader::metadata(path);
    EXPECT_EQ(metadata.at("layers.0.q_proj.weight").dtypeName, "U32");
    EXPECT_EQ(metadata.at("layers.0.o_proj.scales").dtypeName, "F32");
    EXPECT_TRUE(metadata.contains("layers.0.o_proj.biases"));
    EXPECT_TRUE(metadata.contains("layers.0.o_proj.bias"));
    EXPECT_TRUE(metadata.contains("layers.1.q_proj.svd_up"));
    EXPECT_FALSE(metadata.contains("layers.1.o_proj.svd_up"));
    EXPECT_TRUE(SafetensorsStreamingLoader::fileMetadata(path).empty());

    TensorMap loaded = SafetensorsStreamingLoader::loadArrays(path);
    EXPECT_TRUE(at::equal(loaded.at("layers.1.norm"), at::full({64}, 0.5)));
    Network restored(2);
    PreQuantizedModelLoader::applyQuantizedLeafModules(loaded, QuantizationConfig{4, 32}, restored);
    FlatParameters rest;
    for (const auto& [name, tensor] : loaded) {
        if (!name.ends_with(".svd_up") && !name.ends_with(".svd_down")) {
            rest.emplace_back(name, tensor);
        }
    }
    update(restored, treeUnflatten(rest));
    // The extra array took the place of the second norm in the file.
    (*network.layers)[1]->norm.data().fill_(0.5);
    const at::Tensor x = at::randn({3, 64});
    EXPECT_TRUE(at::allclose(restored.forward(x), network.forward(x), 1e-5, 1e-5));
}

TEST_F(QuantizedSaveTest, ResidualLayersSaveTheFactorsTheyHave) {
    Network network(1);
    const QuantizedWeights q = quantize(at::randn({32, 64}), 32, 4);
    const QuantizedWeights o = quantize(at::randn({64, 32}), 32, 4);
    const at::Tensor down = at::randn({2, 64});
    const at::Tensor up = at::randn({32, 2});
    // The second layer is given only one factor, so it keeps none.
    updateModules(network, {{"layers.0.q_proj", std::make_shared<ResidualQuantizedLinear>(
                                                    q.weight, std::nullopt, q.scales, q.biases, 32, 4,
                                                    QuantizationMode::affine, down, up)},
                            {"layers.0.o_proj", std::make_shared<ResidualQuantizedLinear>(
                                                    o.weight, std::nullopt, o.scales, o.biases, 32, 4,
                                                    QuantizationMode::affine, std::nullopt, up)}});
    const auto path = folder_ / "residual.safetensors";
    QuantizationIO::saveQuantizedModule(network, path);
    const TensorMap saved = SafetensorsStreamingLoader::loadArrays(path);
    EXPECT_TRUE(at::equal(saved.at("layers.0.q_proj.svd_down"), down));
    EXPECT_TRUE(at::equal(saved.at("layers.0.q_proj.svd_up"), up));
    EXPECT_TRUE(saved.contains("layers.0.q_proj.biases"));
    EXPECT_TRUE(saved.contains("layers.0.o_proj.scales"));
    EXPECT_FALSE(saved.contains("layers.0.o_proj.svd_up"));
    EXPECT_FALSE(saved.contains("layers.0.o_proj.svd_down"));
}

class QuantizedManifestTest : public TemporaryFolderTest {
protected:
    void writeInput(const ZandrelModelManifest& manifest) {
        std::filesystem::create_directories(folder_ / "in");
        manifest.write(folder_ / "in");
    }

    ZandrelModelManifest writeOutput(ZandrelModelManifest::Engine engine, const std::string& outputName,
                                     std::int64_t bits = 4, std::optional<std::int64_t> rank = std::nullopt) {
        std::filesystem::create_directories(folder_ / outputName);
        return QuantizedModelManifestWriter::writeQuantizedModelManifest(
            engine, folder_ / "in", folder_ / outputName, bits, 64, "affine", rank,
            std::vector<std::string>{"attn"}, 3, createdAt);
    }

    const std::chrono::system_clock::time_point createdAt =
        std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
};

TEST_F(QuantizedManifestTest, CompletesTheInputManifestFromTheFolderNameAndTheEngine) {
    using M = ZandrelModelManifest;
    writeInput(M{.schemaVersion = 2,
                 .id = "source",
                 .supports = std::vector{M::Capability::txt2img, M::Capability::loraTraining},
                 .upstreamRepoId = "org/source"});
    const M distilled = writeOutput(M::Engine::flux2Klein, "image-flux2-klein-4b");
    EXPECT_EQ(distilled.id, "image-flux2-klein-4b");
    EXPECT_EQ(distilled.schemaVersion, 3);
    EXPECT_EQ(distilled.engine, M::Engine::flux2Klein);
    EXPECT_EQ(distilled.family, M::Family::klein);
    EXPECT_EQ(distilled.tier, std::nullopt);
    EXPECT_EQ(distilled.variant, M::Variant::distilled);
    EXPECT_EQ(distilled.precision, M::Precision::int4);
    EXPECT_EQ(distilled.supports, std::vector{M::Capability::txt2img});
    EXPECT_EQ(distilled.defaults, (M::Defaults{4, 1.0, std::nullopt}));
    EXPECT_EQ(distilled.upstreamRepoId, "org/source");
    EXPECT_EQ(distilled.createdAt, createdAt);
    ASSERT_TRUE(distilled.components.has_value());
    EXPECT_EQ(distilled.components->transformer, ManifestComponentRef::local("transformer"));
    EXPECT_EQ(distilled.components->unconditionalTransformer, std::nullopt);
    EXPECT_EQ(distilled.quantization, (M::Quantization{.bits = 4, .groupSize = 64, .scheme = "affine"}));
    EXPECT_EQ(M::loadRequired(folder_ / "image-flux2-klein-4b"), distilled);

    const M base = writeOutput(M::Engine::flux2Klein, "image-flux2-klein-base", 3, 8);
    EXPECT_EQ(base.tier, M::Tier::base);
    EXPECT_EQ(base.variant, M::Variant::base);
    EXPECT_EQ(base.precision, M::Precision::unknown);
    EXPECT_EQ(base.quantization, (M::Quantization{.bits = 3,
                                                  .groupSize = 64,
                                                  .scheme = "affine",
                                                  .svdResidualRank = 8,
                                                  .svdTargets = std::vector<std::string>{"attn"},
                                                  .svdMaxLayers = 3}));
    // An unnamed family falls back to the engine's, with its defaults.
    const M krea = writeOutput(M::Engine::krea2, "my-export", 8, 0);
    EXPECT_EQ(krea.family, M::Family::krea);
    EXPECT_EQ(krea.defaults, (M::Defaults{8, 0.0, static_cast<double>(1.15F)}));
    EXPECT_EQ(krea.quantization, (M::Quantization{.bits = 8, .groupSize = 64, .scheme = "affine"}));
    EXPECT_EQ(writeOutput(M::Engine::moge2, "other-export").variant, M::Variant::standard);
}

TEST_F(QuantizedManifestTest, KeepsWhatTheInputSaysAndNeedsAnInputManifest) {
    using M = ZandrelModelManifest;
    EXPECT_THROW(writeOutput(M::Engine::flux1, "out"), ManifestError);
    writeInput(M{.schemaVersion = 3,
                 .id = "x",
                 .engine = M::Engine::flux1,
                 .family = M::Family::zimage,
                 .tier = M::Tier::turbo,
                 .variant = M::Variant::base,
                 .defaults = M::Defaults{1, 2.0, 3.0}});
    const M output = writeOutput(M::Engine::krea2, "image-krea2-small");
    EXPECT_EQ(output.engine, M::Engine::flux1);
    EXPECT_EQ(output.family, M::Family::zimage);
    EXPECT_EQ(output.tier, M::Tier::turbo);
    EXPECT_EQ(output.variant, M::Variant::base);
    EXPECT_EQ(output.defaults, (M::Defaults{1, 2.0, 3.0}));
    EXPECT_EQ(output.supports, std::vector{M::Capability::txt2img});
    EXPECT_EQ(QuantizedModelManifestWriter::familyForID("vision-flood-x"), M::Family::terramind);
    EXPECT_EQ(QuantizedModelManifestWriter::tierForID("a-medium"), M::Tier::medium);
}

}  // namespace
}  // namespace zandrel
