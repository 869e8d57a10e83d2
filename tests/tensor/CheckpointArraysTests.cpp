#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/TemporaryFolderTest.hpp"
#include "tensor/ONNXInitializerLoader.hpp"
#include "tensor/PyTorchStateDictArrays.hpp"
#include "tensor/WeightLoadingFixtures.hpp"
#include "weights/ONNXInitializerError.hpp"
#include "weights/PickleWriter.hpp"
#include "weights/PyTorchStateDictError.hpp"
#include "weights/StoredZIPWriter.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;
using fixtures::errorOf;
using fixtures::TinyNetwork;
using PyTorchCase = PyTorchStateDictError::Case;
using ONNXCase = ONNXInitializerError::Case;

// The producers below fill every parameter with the same patterned values the test expects; the
// head is stored as bfloat16, in which those values are exact.
const char* const kPatternedValues = R"(
import json, sys
import numpy as np
folder = sys.argv[1]
parameters = json.loads(sys.argv[2])
def patterned(shape, offset):
    count = int(np.prod(shape)) if shape else 1
    return (np.arange(count, dtype=np.float32) * np.float32(0.5) - np.float32(offset)).reshape(shape)
)";

class CheckpointArraysTest : public TemporaryFolderTest {
protected:
    CheckpointArraysTest() : checkpoint_(fixtures::patternedCheckpoint(TinyNetwork())) {}

    // [[name, shape, offset], ...] for the producer scripts.
    std::string parameterList() const {
        nlohmann::json list = nlohmann::json::array();
        std::int64_t offset = 0;
        for (const auto& [name, tensor] : checkpoint_) {
            list.push_back({name, tensor.sizes().vec(), offset++});
        }
        return list.dump();
    }

    void produce(const std::string& script) {
        const auto run = fixtures::runPython(kPatternedValues + script, {folder_.string(), parameterList()});
        ASSERT_EQ(run.terminationStatus, 0) << run.standardError.text;
    }

    fs::path truncatedCopy(const fs::path& path) {
        std::ifstream input(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
        const fs::path copy = path.string() + ".truncated";
        fixtures::writeBytes(copy, bytes.substr(0, bytes.size() / 2));
        return copy;
    }

    FlatParameters checkpoint_;
};

TEST_F(CheckpointArraysTest, CheckpointWrittenByTorchLoadsIntoTheNetwork) {
    if (const auto reason = fixtures::pythonModuleUnavailable("torch")) {
        GTEST_SKIP() << *reason;
    }
    produce(R"(
import torch
class Block(torch.nn.Module):
    def __init__(self):
        super().__init__()
        self.norm = torch.nn.Parameter(torch.zeros(4))
        self.proj = torch.nn.Linear(4, 4)
class Network(torch.nn.Module):
    def __init__(self):
        super().__init__()
        self.layers = torch.nn.ModuleList([Block(), Block()])
        self.head = torch.nn.Linear(4, 2, bias=False)
network = Network()
with torch.no_grad():
    for name, shape, offset in parameters:
        network.get_parameter(name).copy_(torch.from_numpy(patterned(shape, offset)))
network.head.to(torch.bfloat16)
torch.save(network.state_dict(), folder + "/model.pt")
)");
    FlatParameters loaded;
    at::Tensor storedHead;
    {
        const PyTorchStateDictArchive archive(folder_ / "model.pt", true);
        for (const PyTorchTensorDescriptor& descriptor : archive.tensors()) {
            loaded.emplace_back(descriptor.name, loadArray(archive, descriptor, DType::float32));
        }
        storedHead = loadArray(archive, "head.weight");
        const at::Tensor bias = loadArray(archive, "layers.1.proj.bias");
        const auto mapping = archive.mappedFile()->bytes();
        const auto* data = static_cast<const std::byte*>(bias.data_ptr());
        EXPECT_TRUE(data >= mapping.data() && data < mapping.data() + mapping.size()) << "not a view";
    }
    TinyNetwork network;
    update(network, treeUnflatten(loaded), VerifyUpdate::all());
    fixtures::expectParameters(network, checkpoint_);
    // Outlives the archive: the view holds the mapping.
    EXPECT_EQ(storedHead.scalar_type(), at::kBFloat16);
    EXPECT_TRUE(at::equal(storedHead.to(at::kFloat), checkpoint_.back().second));

    const PyTorchStateDictArchive archive(folder_ / "model.pt", false);
    const auto unknown = errorOf<PyTorchStateDictError>([&] { loadArray(archive, "missing"); });
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->errorCase(), PyTorchCase::unknownTensorDescriptor);
}

TEST_F(CheckpointArraysTest, DamagedPyTorchCheckpointsFailWithTheirErrors) {
    const auto zip = [&](const std::string& name, const std::string& pickle, const std::string& storage) {
        const fs::path path = folder_ / name;
        fixtures::writeBytes(path, fixtures::storedZIP({{.name = "archive/data.pkl", .data = pickle},
                                                        {.name = "archive/version", .data = "3"},
                                                        {.name = "archive/data/0", .data = storage}}));
        return path;
    };
    fixtures::PickleWriter deep;
    deep.proto().newFalse();
    for (int level = 0; level < 40; ++level) {
        deep.tuple1();
    }
    const fixtures::PickledTensor lying{.name = "w", .storageElementCount = 8, .shape = {2, 4}};
    const fixtures::PickledTensor honest{.name = "w", .storageElementCount = 6, .shape = {2, 3}};
    const fs::path good = zip("good.pt", fixtures::stateDictPickle({honest}), std::string(24, '\0'));
    struct Damage {
        std::string label;
        fs::path path;
        PyTorchCase expected;
    };
    const std::vector<Damage> damages = {
        {"truncated file", truncatedCopy(good), PyTorchCase::malformedZIP},
        {"storage shorter than the pickle says",
         zip("lying.pt", fixtures::stateDictPickle({lying}), std::string(24, '\0')),
         PyTorchCase::storageByteCountMismatch},
        {"deep pickle", zip("deep.pt", deep.stop().bytes(), ""), PyTorchCase::malformedPickle},
        {"member escaping the archive",
         [&] {
             const fs::path path = folder_ / "escape.pt";
             fixtures::writeBytes(
                 path, fixtures::storedZIP(
                           {{.name = "archive/data.pkl", .data = fixtures::stateDictPickle({honest})},
                            {.name = "archive/version", .data = "3"},
                            {.name = "archive/../data/0", .data = std::string(24, '\0')}}));
             return path;
         }(),
         PyTorchCase::unsafeArchivePath},
    };
    EXPECT_NO_THROW(PyTorchStateDictArchive(good, true));
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.label);
        const auto error =
            errorOf<PyTorchStateDictError>([&] { PyTorchStateDictArchive archive(damage.path, true); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), damage.expected) << error->what();
    }
}

TEST_F(CheckpointArraysTest, ModelWrittenByOnnxLoadsIntoTheNetwork) {
    if (const auto reason = fixtures::pythonModuleUnavailable("onnx")) {
        GTEST_SKIP() << *reason;
    }
    produce(R"(
import onnx
from onnx import helper, numpy_helper, TensorProto
def initializer(name, shape, offset):
    values = patterned(shape, offset)
    if name == "head.weight":
        raw = (values.view(np.uint32) >> 16).astype(np.uint16).tobytes()
        return helper.make_tensor(name, TensorProto.BFLOAT16, shape, vals=raw, raw=True)
    return numpy_helper.from_array(values, name)
def save(initializers, name):
    node = helper.make_node("Identity", ["x"], ["y"])
    graph = helper.make_graph([node], "g", [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1])],
                              [helper.make_tensor_value_info("y", TensorProto.FLOAT, [1])], initializer=initializers)
    onnx.save_model(helper.make_model(graph), folder + "/" + name)
initializers = [initializer(*parameter) for parameter in parameters]
save(initializers + [numpy_helper.from_array(np.ones(2, dtype=np.float64), "onnx::Constant_7")], "model.onnx")
lying = initializer(*parameters[0])
lying.dims[0] = 5
save([lying], "lying.onnx")
)");
    const ONNXInitializerArchive archive(folder_ / "model.onnx");
    std::set<std::string, std::less<>> names;
    for (const auto& [name, tensor] : checkpoint_) {
        names.insert(name);
    }
    names.insert("not.in.the.model");
    const TensorMap tensors = ONNXInitializerLoader::load(archive, names);
    EXPECT_EQ(tensors.size(), checkpoint_.size());
    EXPECT_EQ(tensors.at("head.weight").scalar_type(), at::kBFloat16);
    FlatParameters loaded;
    for (const auto& [name, tensor] : tensors) {
        loaded.emplace_back(name, tensor.to(at::kFloat));
    }
    TinyNetwork network;
    update(network, treeUnflatten(loaded), VerifyUpdate::all());
    fixtures::expectParameters(network, checkpoint_);

    const auto refused = errorOf<ONNXInitializerError>([&] { ONNXInitializerLoader::load(archive); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, ONNXInitializerError::unsupportedTensorType(11));
    EXPECT_TRUE(ONNXInitializerLoader::load(archive, std::set<std::string, std::less<>>{}).empty());

    const auto lying =
        errorOf<ONNXInitializerError>([&] { ONNXInitializerArchive damaged(folder_ / "lying.onnx"); });
    ASSERT_TRUE(lying);
    EXPECT_EQ(*lying, ONNXInitializerError::tensorByteCountMismatch("layers.0.norm", 20, 16));
    const fs::path truncated = truncatedCopy(folder_ / "model.onnx");
    const auto cut = errorOf<ONNXInitializerError>([&] { ONNXInitializerArchive damaged(truncated); });
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->errorCase() == ONNXCase::malformed || cut->errorCase() == ONNXCase::missingGraph)
        << cut->what();
}

TEST(ONNXInitializerLoaderTest, ElementTypesMapToTheirTensorTypes) {
    EXPECT_EQ(ONNXInitializerLoader::dtypeOf(ONNXTensorDataType::bfloat16), DType::bfloat16);
    EXPECT_EQ(ONNXInitializerLoader::dtypeOf(ONNXTensorDataType::boolean), DType::boolean);
    EXPECT_EQ(ONNXInitializerLoader::dtypeOf(ONNXTensorDataType::int16), DType::int16);
    for (const auto refused : {ONNXTensorDataType::uint16, ONNXTensorDataType::float64,
                               ONNXTensorDataType::uint32, ONNXTensorDataType::uint64}) {
        EXPECT_EQ(ONNXInitializerLoader::dtypeOf(refused), std::nullopt) << code(refused);
    }
}

}  // namespace
}  // namespace zandrel
