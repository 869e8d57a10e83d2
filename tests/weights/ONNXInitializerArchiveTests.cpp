#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/TemporaryFolderTest.hpp"
#include "weights/ONNXInitializerArchive.hpp"
#include "weights/ONNXInitializerError.hpp"
#include "weights/ProtobufWriter.hpp"
#include "weights/WeightTestSupport.hpp"

namespace zandrel {
namespace {

using fixtures::errorOf;
using fixtures::ProtobufWriter;
using Case = ONNXInitializerError::Case;

struct Initializer {
    std::optional<std::string> name;
    std::vector<std::uint64_t> dims;
    std::optional<std::uint64_t> type = 1;
    std::optional<std::string> raw;
    bool packedDims = false;
};

ProtobufWriter tensorProto(const Initializer& initializer) {
    ProtobufWriter tensor;
    if (initializer.packedDims) {
        std::string packed;
        for (const std::uint64_t dimension : initializer.dims) {
            packed += ProtobufWriter::varintBytes(dimension);
        }
        tensor.bytes(1, packed);
    } else {
        for (const std::uint64_t dimension : initializer.dims) {
            tensor.varint(1, dimension);
        }
    }
    if (initializer.type) {
        tensor.varint(2, *initializer.type);
    }
    if (initializer.name) {
        tensor.bytes(8, *initializer.name);
    }
    if (initializer.raw) {
        tensor.bytes(9, *initializer.raw);
    }
    return tensor;
}

// A ModelProto with the fields an exporter writes around the graph, so that skipping is tested too.
std::string model(const std::vector<ProtobufWriter>& initializers) {
    ProtobufWriter graph;
    graph.message(1, ProtobufWriter().bytes(1, "x").bytes(2, "y").bytes(4, "Identity"));
    graph.bytes(2, "main");
    for (const ProtobufWriter& initializer : initializers) {
        graph.message(5, initializer);
    }
    graph.message(11, ProtobufWriter().bytes(1, "x"));
    ProtobufWriter file;
    file.varint(1, 8).bytes(2, "exporter").message(8, ProtobufWriter().varint(2, 17));
    file.message(7, graph);
    return file.str();
}

std::string model(const std::vector<Initializer>& initializers) {
    std::vector<ProtobufWriter> messages;
    for (const Initializer& initializer : initializers) {
        messages.push_back(tensorProto(initializer));
    }
    return model(messages);
}

class ONNXInitializerArchiveTest : public TemporaryFolderTest {
protected:
    std::filesystem::path write(const std::string& bytes) {
        const auto path = folder_ / ("model-" + std::to_string(++count_) + ".onnx");
        fixtures::writeBytes(path, bytes);
        return path;
    }

    int count_ = 0;
};

TEST_F(ONNXInitializerArchiveTest, FindsInitializersAndViewsTheirRawData) {
    const std::string matrix(24, 'm');
    ProtobufWriter withUnknownFields = tensorProto({.name = "bf16", .dims = {2}, .type = 16, .raw = "abcd"});
    withUnknownFields.fixed32(20, 7).key(21, 1).raw(std::string(8, '\0')).varint(12, 3);
    const auto path = write(model(std::vector<ProtobufWriter>{
        tensorProto({.name = "encoder.weight", .dims = {2, 3}, .raw = matrix}),
        tensorProto({.name = "onnx::Reshape_3473", .dims = {2, 3}, .raw = matrix, .packedDims = true}),
        tensorProto({.name = "scalar", .type = 7, .raw = "12345678"}),
        tensorProto({.name = "empty", .dims = {0, 4}, .raw = ""}),
        withUnknownFields,
    }));
    const ONNXInitializerArchive archive(path);
    ASSERT_EQ(archive.tensors().size(), 5u);
    const ONNXTensorDescriptor& weight = archive.tensors()[0];
    EXPECT_EQ(weight.name, "encoder.weight");
    EXPECT_EQ(weight.shape, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(weight.dataType, ONNXTensorDataType::float32);
    EXPECT_EQ(weight.byteCount(), 24);
    EXPECT_EQ(fixtures::text(archive.rawData(weight)), matrix);
    EXPECT_EQ(archive.descriptor("onnx::Reshape_3473")->shape, weight.shape);
    EXPECT_EQ(archive.descriptor("scalar")->shape, std::vector<std::int64_t>{});
    EXPECT_EQ(archive.descriptor("scalar")->dataType, ONNXTensorDataType::int64);
    EXPECT_EQ(archive.descriptor("empty")->elementCount(), 0);
    EXPECT_EQ(archive.rawData("empty")->size(), 0u);
    EXPECT_EQ(fixtures::text(*archive.rawData("bf16")), "abcd");
    EXPECT_EQ(archive.rawData("absent"), std::nullopt);
    EXPECT_EQ(archive.descriptor("absent"), nullptr);
}

TEST_F(ONNXInitializerArchiveTest, TheLastGraphFieldWinsAndOtherWireTypesAreNotGraphs) {
    ProtobufWriter file;
    file.message(7, ProtobufWriter().message(5, tensorProto({.name = "first", .raw = "abcd"})));
    file.message(7, ProtobufWriter().message(5, tensorProto({.name = "second", .raw = "abcd"})));
    const ONNXInitializerArchive archive(write(file.str()));
    ASSERT_EQ(archive.tensors().size(), 1u);
    EXPECT_EQ(archive.tensors()[0].name, "second");

    const auto notAGraph = errorOf<ONNXInitializerError>(
        [&] { ONNXInitializerArchive varintGraph(write(ProtobufWriter().varint(7, 1).str())); });
    ASSERT_TRUE(notAGraph);
    EXPECT_EQ(notAGraph->errorCase(), Case::missingGraph);
}

struct RefusalCase {
    std::string label;
    std::string bytes;
    Case refusal;
    std::string subject;
    std::int64_t value = 0;
};

std::string graphHolding(const std::string& initializerBytes) {
    return ProtobufWriter().message(7, ProtobufWriter().bytes(5, initializerBytes)).str();
}

TEST_F(ONNXInitializerArchiveTest, RefusesInitializersItCannotViewExactly) {
    const std::string negativeOne = ProtobufWriter::varintBytes(~std::uint64_t{0});
    ProtobufWriter external = tensorProto({.name = "w", .dims = {2}});
    external.message(13, ProtobufWriter().bytes(1, "location").bytes(2, "weights.bin")).varint(14, 1);
    const std::vector<RefusalCase> cases = {
        {"empty file", "", Case::missingGraph, ""},
        {"short raw data", model({{.name = "w", .dims = {2, 3}, .raw = std::string(20, 'x')}}),
         Case::tensorByteCountMismatch, "w", 24},
        {"no raw data", model({{.name = "w", .dims = {2, 3}}}), Case::missingRawTensorData, "w"},
        {"typed float data",
         model(std::vector<ProtobufWriter>{tensorProto({.name = "w", .dims = {1}}).fixed32(4, 0x3F800000)}),
         Case::missingRawTensorData, "w"},
        {"external data", model(std::vector<ProtobufWriter>{external}), Case::missingRawTensorData, "w"},
        {"strings", model({{.name = "w", .type = 8, .raw = ""}}), Case::unsupportedTensorType, "", 8},
        {"no type", model({{.name = "w", .type = std::nullopt, .raw = ""}}), Case::unsupportedTensorType, "",
         -1},
        {"type beyond the table", model({{.name = "w", .type = 17, .raw = ""}}), Case::unsupportedTensorType,
         "", 17},
        {"duplicate names", model({{.name = "w", .raw = "abcd"}, {.name = "w", .raw = "efgh"}}),
         Case::duplicateTensorName, "w"},
        {"no name", model({{.dims = {1}, .raw = "abcd"}}), Case::missingTensorName, ""},
        {"empty name", model({{.name = "", .raw = "abcd"}}), Case::missingTensorName, ""},
        {"name not UTF-8", model({{.name = "w\xFF", .raw = "abcd"}}), Case::missingTensorName, ""},
        {"empty initializer", graphHolding(""), Case::missingTensorName, ""},
        {"eleven-byte varint", std::string(10, '\x80') + "\x01", Case::malformed, "varint exceeds 10 bytes"},
        {"varint cut by its message", graphHolding(tensorProto({.name = "w"}).str() + "\x08\x80"),
         Case::malformed, "truncated varint"},
        {"group wire type", ProtobufWriter().key(3, 3).str(), Case::malformed,
         "unsupported protobuf wire type 3"},
        {"field longer than its message",
         ProtobufWriter()
             .message(7, ProtobufWriter().raw("\x2a\x05"
                                              "abc"))
             .str(),
         Case::malformed, "length-delimited field exceeds its parent message"},
        {"field longer than the file",
         ProtobufWriter().key(7, 2).raw(ProtobufWriter::varintBytes(1ULL << 62)).str(), Case::malformed,
         "length-delimited field exceeds its parent message"},
        {"fixed64 past the end", ProtobufWriter().key(9, 1).raw("1234").str(), Case::malformed,
         "fixed-width field exceeds its parent message"},
        {"negative dimension",
         graphHolding(
             ProtobufWriter().key(1, 0).raw(negativeOne).varint(2, 1).bytes(8, "w").bytes(9, "").str()),
         Case::malformed, "a dimension does not fit a signed 64-bit integer"},
        {"byte count overflow", model({{.name = "w", .dims = {1ULL << 62, 4}, .raw = ""}}), Case::malformed,
         "the byte count of initializer 'w' overflows"},
    };
    for (const RefusalCase& refusal : cases) {
        SCOPED_TRACE(refusal.label);
        const auto path = write(refusal.bytes);
        const auto error = errorOf<ONNXInitializerError>([&] { ONNXInitializerArchive archive(path); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), refusal.refusal) << error->what();
        EXPECT_EQ(error->subject(), refusal.subject) << error->what();
        EXPECT_EQ(error->value(), refusal.value) << error->what();
    }
}

// Found by fuzzing: counting the elements in file order overflowed on the way to the zero that
// makes the count 0 (signed overflow, which the fuzz build's sanitizer reports).
TEST_F(ONNXInitializerArchiveTest, AZeroDimensionAfterHugeOnesCountsNoElements) {
    const std::string bytes = graphHolding(
        tensorProto({.name = "w", .dims = {1ULL << 62, 1ULL << 62, 1ULL << 62, 0, 1ULL << 62}, .raw = ""})
            .str());
    const ONNXInitializerArchive archive(write(bytes));
    ASSERT_EQ(archive.tensors().size(), 1u);
    EXPECT_EQ(archive.tensors()[0].elementCount(), 0);
    EXPECT_EQ(archive.tensors()[0].byteCount(), 0);
}

TEST_F(ONNXInitializerArchiveTest, MessagesAreTheDocumentedTexts) {
    const auto mismatch = errorOf<ONNXInitializerError>([&] {
        ONNXInitializerArchive(write(model({{.name = "w", .dims = {2, 3}, .raw = std::string(20, 'x')}})));
    });
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->secondValue(), 20);
    EXPECT_EQ(std::string(mismatch->what()), "ONNX initializer 'w' expected 24 raw bytes but contains 20.");
    const auto wire = errorOf<ONNXInitializerError>(
        [&] { ONNXInitializerArchive(write(ProtobufWriter().key(3, 3).str())); });
    ASSERT_TRUE(wire);
    EXPECT_EQ(std::string(wire->what()), "Malformed ONNX protobuf: unsupported protobuf wire type 3");
}

TEST_F(ONNXInitializerArchiveTest, RandomBytesAreRefusedNeverMisread) {
    std::uint32_t state = 12345;
    for (int file = 0; file < 200; ++file) {
        std::string bytes(1 + file % 97, '\0');
        for (char& byte : bytes) {
            state = state * 1664525 + 1013904223;
            byte = static_cast<char>(state >> 24);
        }
        const auto path = write(bytes);
        try {
            const ONNXInitializerArchive archive(path);
            for (const ONNXTensorDescriptor& tensor : archive.tensors()) {
                EXPECT_EQ(static_cast<std::int64_t>(archive.rawData(tensor).size()), tensor.byteCount());
            }
        } catch (const ONNXInitializerError&) {
            // Any named refusal will do; what matters is that nothing else happens.
        }
        std::filesystem::remove(path);
    }
}

// The onnx package is the independent producer: what it writes with raw data must open with
// every byte in place; typed values and external data are refused.
TEST_F(ONNXInitializerArchiveTest, ReadsModelsWrittenByTheOnnxPackage) {
    if (const auto reason = fixtures::pythonModuleUnavailable("onnx")) {
        GTEST_SKIP() << *reason;
    }
    const std::string script = R"(
import sys, numpy as np, onnx
from onnx import helper, numpy_helper, TensorProto
folder = sys.argv[1]
node = helper.make_node("Identity", ["x"], ["y"])
inputs = [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1])]
outputs = [helper.make_tensor_value_info("y", TensorProto.FLOAT, [1])]
def save(initializers, name, **options):
    graph = helper.make_graph([node], "g", inputs, outputs, initializer=initializers)
    onnx.save_model(helper.make_model(graph), folder + "/" + name, **options)
save([
    numpy_helper.from_array(np.arange(6, dtype=np.float32).reshape(2, 3) * 0.5, "encoder.backbone.cls_token"),
    numpy_helper.from_array(np.array([1, -2, 3], dtype=np.int64), "onnx::Reshape_3473"),
    numpy_helper.from_array(np.array([0.5, -1.0], dtype=np.float16), "half"),
    helper.make_tensor("bf16", TensorProto.BFLOAT16, [2], vals=b"\xc0\x3f\x00\xc0", raw=True),
    numpy_helper.from_array(np.zeros((0, 4), dtype=np.float32), "empty"),
], "model.onnx")
save([helper.make_tensor("typed", TensorProto.FLOAT, [2], [1.0, 2.0])], "typed.onnx")
save([numpy_helper.from_array(np.ones((4, 4), dtype=np.float32), "big")], "external.onnx",
     save_as_external_data=True, all_tensors_to_one_file=True, location="external.bin", size_threshold=0)
)";
    const auto run = fixtures::runPython(script, {folder_.string()});
    ASSERT_EQ(run.terminationStatus, 0) << run.standardError.text;

    const ONNXInitializerArchive archive(folder_ / "model.onnx");
    ASSERT_EQ(archive.tensors().size(), 5u);
    EXPECT_EQ(archive.tensors()[0].name, "encoder.backbone.cls_token");
    EXPECT_EQ(archive.tensors()[0].shape, (std::vector<std::int64_t>{2, 3}));
    float last = 0;
    std::memcpy(&last, archive.rawData(archive.tensors()[0]).data() + 20, 4);
    EXPECT_EQ(last, 2.5f);
    const auto reshape = *archive.rawData("onnx::Reshape_3473");
    std::int64_t second = 0;
    std::memcpy(&second, reshape.data() + 8, 8);
    EXPECT_EQ(second, -2);
    EXPECT_EQ(archive.descriptor("half")->dataType, ONNXTensorDataType::float16);
    EXPECT_EQ(archive.descriptor("bf16")->dataType, ONNXTensorDataType::bfloat16);
    EXPECT_EQ(fixtures::text(*archive.rawData("bf16")), std::string("\xc0\x3f\x00\xc0", 4));
    EXPECT_EQ(archive.descriptor("empty")->shape, (std::vector<std::int64_t>{0, 4}));

    for (const auto& [file, name] : {std::pair{"typed.onnx", "typed"}, std::pair{"external.onnx", "big"}}) {
        const auto error =
            errorOf<ONNXInitializerError>([&] { ONNXInitializerArchive refused(folder_ / file); });
        ASSERT_TRUE(error) << file;
        EXPECT_EQ(*error, ONNXInitializerError::missingRawTensorData(name)) << error->what();
    }
}

}  // namespace
}  // namespace zandrel
