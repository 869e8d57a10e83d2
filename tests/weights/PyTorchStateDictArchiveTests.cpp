#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/TemporaryFolderTest.hpp"
#include "weights/PickleWriter.hpp"
#include "weights/PyTorchStateDictArchive.hpp"
#include "weights/PyTorchStateDictError.hpp"
#include "weights/StoredZIPWriter.hpp"
#include "weights/WeightTestSupport.hpp"

namespace zandrel {
namespace {

using fixtures::errorOf;
using fixtures::PickledTensor;
using fixtures::ZIPMember;
using Case = PyTorchStateDictError::Case;

// The members of a checkpoint as PyTorch writes it, each of which a case may drop or replace.
struct Checkpoint {
    std::string pickle;
    std::map<std::string, std::string> storages;
    std::optional<std::string> version = "3\n";
    std::optional<std::string> byteOrder = "little";
    std::vector<ZIPMember> extraMembers;
    std::string prefix = "archive";

    std::string bytes() const {
        std::vector<ZIPMember> members = {{.name = prefix + "/data.pkl", .data = pickle}};
        if (byteOrder) {
            members.push_back({.name = prefix + "/byteorder", .data = *byteOrder});
        }
        for (const auto& [key, data] : storages) {
            members.push_back(
                {.name = prefix + "/data/" + key, .data = data, .localExtra = std::string(12, 'F')});
        }
        if (version) {
            members.push_back({.name = prefix + "/version", .data = *version});
        }
        members.insert(members.end(), extraMembers.begin(), extraMembers.end());
        return fixtures::storedZIP(members);
    }
};

std::string floats(const std::vector<float>& values) {
    std::string bytes(values.size() * sizeof(float), '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

const PickledTensor weight{.name = "w", .storageKey = "0", .storageElementCount = 6, .shape = {2, 3}};
const PickledTensor bias{.name = "b",
                         .storageClass = "BFloat16Storage",
                         .storageKey = "1",
                         .storageElementCount = 6,
                         .storageOffset = 2,
                         .shape = {4}};

Checkpoint twoTensors() {
    return {.pickle = fixtures::stateDictPickle({weight, bias}),
            .storages = {{"0", floats({0, 1, 2, 3, 4, 5})}, {"1", "aabbccddeeff"}}};
}

Checkpoint oneTensor(const PickledTensor& tensor, std::int64_t storageBytes) {
    return {.pickle = fixtures::stateDictPickle({tensor}),
            .storages = {{tensor.storageKey, std::string(static_cast<std::size_t>(storageBytes), 's')}}};
}

class PyTorchStateDictArchiveTest : public TemporaryFolderTest {
protected:
    std::filesystem::path write(const std::string& bytes) {
        const auto path = folder_ / ("checkpoint-" + std::to_string(++count_) + ".pt");
        fixtures::writeBytes(path, bytes);
        return path;
    }

    int count_ = 0;
};

TEST_F(PyTorchStateDictArchiveTest, ListsTensorsAndViewsTheirBytes) {
    const PyTorchStateDictArchive archive(write(twoTensors().bytes()), true);
    ASSERT_EQ(archive.tensors().size(), 2u);
    const PyTorchTensorDescriptor expectedWeight{"w", {2, 3}, {3, 1}, PyTorchTensorDataType::float32,
                                                 "0", 0,      6,      false};
    EXPECT_EQ(archive.tensors()[0], expectedWeight);
    EXPECT_EQ(archive.tensors()[1].name, "b");
    EXPECT_EQ(archive.tensors()[1].byteCount(), 8);
    EXPECT_EQ(fixtures::text(archive.rawData("w")), floats({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(fixtures::text(archive.rawData(*archive.descriptor("b"))), "ccddeeff");
    EXPECT_EQ(archive.descriptor("nothing"), nullptr);
    EXPECT_EQ(archive.bareTensor(), nullptr);
    const auto bytes = archive.rawData("w");
    const auto mapping = archive.mappedFile()->bytes();
    EXPECT_TRUE(bytes.data() >= mapping.data() &&
                bytes.data() + bytes.size() <= mapping.data() + mapping.size());
}

struct ArchiveCase {
    std::string label;
    std::string bytes;
    // Nothing when the checkpoint must open.
    std::optional<Case> refusal;
    std::string subject;
};

Checkpoint with(Checkpoint checkpoint, const std::function<void(Checkpoint&)>& change) {
    change(checkpoint);
    return checkpoint;
}

std::string changed(const std::function<void(Checkpoint&)>& change) {
    return with(twoTensors(), change).bytes();
}

std::string withMember(const std::string& name, const std::string& data) {
    return with(twoTensors(), [&](Checkpoint& c) { c.extraMembers.push_back({.name = name, .data = data}); })
        .bytes();
}

TEST_F(PyTorchStateDictArchiveTest, ValidatesTheWholeCheckpointOnOpening) {
    const auto sharing = [](std::int32_t secondCount) {
        PickledTensor second = weight;
        second.name = "w2";
        second.storageElementCount = secondCount;
        return Checkpoint{.pickle = fixtures::stateDictPickle({weight, second}),
                          .storages = {{"0", floats({0, 1, 2, 3, 4, 5})}}}
            .bytes();
    };
    const auto shaped = [](std::vector<std::int64_t> shape, std::vector<std::int64_t> stride,
                           std::int32_t count, std::int32_t offset = 0) {
        const PickledTensor tensor{.name = "w",
                                   .storageElementCount = count,
                                   .storageOffset = offset,
                                   .shape = std::move(shape),
                                   .stride = std::move(stride)};
        return oneTensor(tensor, count * 4).bytes();
    };
    const std::vector<ArchiveCase> cases = {
        {"two pickles",
         changed([](Checkpoint& c) { c.extraMembers.push_back({.name = "other/data.pkl", .data = "x"}); }),
         Case::missingDataPickle, ""},
        {"pickle at the top level",
         fixtures::storedZIP({{.name = "data.pkl"}, {.name = "archive/version", .data = "3"}}),
         Case::missingDataPickle, ""},
        {"version 2", changed([](Checkpoint& c) { c.version = "2"; }), Case::unsupportedArchiveVersion, "2"},
        {"no version", changed([](Checkpoint& c) { c.version.reset(); }), Case::malformedZIP,
         "missing archive/version"},
        {"big endian", changed([](Checkpoint& c) { c.byteOrder = "big\n"; }), Case::unsupportedByteOrder,
         "big"},
        {"no byte order", changed([](Checkpoint& c) { c.byteOrder.reset(); }), std::nullopt, ""},
        {"format version 1", withMember("archive/.format_version", "1"), std::nullopt, ""},
        {"format version with a newline", withMember("archive/.format_version", "1\n"), Case::malformedZIP,
         "invalid ZIP format version"},
        {"alignment 64", withMember("archive/.storage_alignment", "64"), std::nullopt, ""},
        {"alignment 48", withMember("archive/.storage_alignment", "48"), Case::malformedZIP,
         "invalid storage alignment"},
        {"alignment 0", withMember("archive/.storage_alignment", "0"), Case::malformedZIP,
         "invalid storage alignment"},
        {"alignment 8192", withMember("archive/.storage_alignment", "8192"), Case::malformedZIP,
         "invalid storage alignment"},
        {"alignment 00064", withMember("archive/.storage_alignment", "00064"), Case::malformedZIP,
         "invalid storage alignment"},
        {"serialization id", withMember("archive/.data/serialization_id", "0123456789"), std::nullopt, ""},
        {"serialization id with a letter", withMember("archive/.data/serialization_id", "12a"),
         Case::malformedZIP, "invalid serialization identifier"},
        {"serialization id too long", withMember("archive/.data/serialization_id", std::string(129, '7')),
         Case::malformedZIP, "invalid serialization identifier"},
        {"extra member", withMember("archive/extra.txt", "hello"), Case::unsafeArchivePath,
         "archive/extra.txt"},
        {"storage key with a letter", withMember("archive/data/1a", ""), Case::unsafeArchivePath,
         "archive/data/1a"},
        {"unreferenced storage", withMember("archive/data/7", ""), Case::unusedStorage, "7"},
        {"storage 4 bytes too long", changed([](Checkpoint& c) { c.storages["0"] += "four"; }),
         Case::storageByteCountMismatch, "0"},
        {"missing storage", changed([](Checkpoint& c) { c.storages.erase("1"); }), Case::missingStorage, "1"},
        {"two views of one storage", sharing(6), std::nullopt, ""},
        {"one storage, two sizes", sharing(7), Case::malformedPickle, "storage '0' has conflicting metadata"},
        {"transposed", shaped({2, 3}, {1, 2}, 6), Case::nonContiguousTensor, "w"},
        {"column with stride 1", shaped({3, 1}, {1, 1}, 3), std::nullopt, ""},
        {"column with stride 7", shaped({3, 1}, {1, 7}, 3), Case::nonContiguousTensor, "w"},
        {"scalar at the last element", shaped({}, {}, 6, 5), std::nullopt, ""},
        {"scalar past the storage", shaped({}, {}, 5, 5), Case::tensorOutOfBounds, "w"},
        {"view past the storage", shaped({4}, {1}, 6, 3), Case::tensorOutOfBounds, "w"},
        {"empty dimension", shaped({0, 3}, {3, 1}, 6), std::nullopt, ""},
        {"empty in an empty storage", shaped({2, 0, 4}, {4, 4, 1}, 0), std::nullopt, ""},
        {"empty with any strides", shaped({3, 0}, {9, 5}, 0), std::nullopt, ""},
        {"empty at the storage's end", shaped({0}, {1}, 6, 6), std::nullopt, ""},
        {"empty past the storage", shaped({0}, {1}, 6, 7), Case::tensorOutOfBounds, "w"},
        {"negative dimension", shaped({-1, 3}, {3, 1}, 6), Case::tensorOutOfBounds, "w"},
        {"33 dimensions", shaped(std::vector<std::int64_t>(33, 1), std::vector<std::int64_t>(33, 1), 1),
         Case::malformedPickle, "tensor 'w' has invalid rank metadata"},
        {"shape and stride of different rank", shaped({2, 3}, {1}, 6), Case::malformedPickle,
         "tensor 'w' has invalid rank metadata"},
    };
    for (const ArchiveCase& archiveCase : cases) {
        SCOPED_TRACE(archiveCase.label);
        const auto path = write(archiveCase.bytes);
        const auto error =
            errorOf<PyTorchStateDictError>([&] { PyTorchStateDictArchive archive(path, true); });
        if (!archiveCase.refusal) {
            EXPECT_FALSE(error) << error->what();
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), *archiveCase.refusal) << error->what();
        EXPECT_EQ(error->subject(), archiveCase.subject) << error->what();
    }
}

TEST_F(PyTorchStateDictArchiveTest, ErrorsCarryWhatTheyFound) {
    const auto tooLong = errorOf<PyTorchStateDictError>([&] {
        PyTorchStateDictArchive(
            write(with(twoTensors(), [](Checkpoint& c) { c.storages["0"] += "four"; }).bytes()), false);
    });
    ASSERT_TRUE(tooLong);
    EXPECT_EQ(std::string(tooLong->what()), "PyTorch storage '0' expected 24 bytes but contains 28.");

    const PickledTensor transposed{
        .name = "t", .storageElementCount = 6, .shape = {2, 3}, .stride = {{1, 2}}};
    const auto nonContiguous = errorOf<PyTorchStateDictError>(
        [&] { PyTorchStateDictArchive(write(oneTensor(transposed, 24).bytes()), false); });
    ASSERT_TRUE(nonContiguous);
    EXPECT_EQ(nonContiguous->shape(), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(nonContiguous->stride(), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(PyTorchStateDictArchiveTest, AScalarViewReadsItsOneElement) {
    const PickledTensor scalar{.name = "s", .storageElementCount = 6, .storageOffset = 5, .shape = {}};
    const auto path = write(oneTensor(scalar, 24).bytes());
    const PyTorchStateDictArchive archive(path, true);
    const auto bytes = archive.rawData("s");
    EXPECT_EQ(bytes.size(), 4u);
    const StoredZIPEntry storage = MappedStoredZIP(path, false).entries().at("archive/data/0");
    EXPECT_EQ(bytes.data() - archive.mappedFile()->bytes().data(),
              static_cast<std::ptrdiff_t>(storage.dataRange.begin + 5 * 4));
}

TEST_F(PyTorchStateDictArchiveTest, BareTensorsAreRecognisedByTheirName) {
    fixtures::PickleWriter bare;
    bare.proto();
    fixtures::rebuiltTensor(bare, weight).stop();
    const PyTorchStateDictArchive archive(
        write(Checkpoint{.pickle = bare.bytes(), .storages = {{"0", floats({0, 1, 2, 3, 4, 5})}}}.bytes()),
        true);
    ASSERT_NE(archive.bareTensor(), nullptr);
    EXPECT_EQ(archive.bareTensor()->name, "__tensor__");

    const PyTorchStateDictArchive named(write(oneTensor(weight, 24).bytes()), true);
    EXPECT_EQ(named.bareTensor(), nullptr);
}

TEST_F(PyTorchStateDictArchiveTest, ChecksumsGuardThePickleAtOpeningAndStoragesOnEveryRead) {
    std::string bytes = twoTensors().bytes();
    const std::size_t storageByte = bytes.find("aabbccddeeff");
    bytes[storageByte] = 'X';
    const auto damagedStorage = write(bytes);
    const PyTorchStateDictArchive unchecked(damagedStorage, false);
    EXPECT_EQ(fixtures::text(unchecked.rawData("b")), "ccddeeff");
    const PyTorchStateDictArchive checked(damagedStorage, true);
    for (int read = 0; read < 2; ++read) {
        const auto error = errorOf<PyTorchStateDictError>([&] { checked.rawData("b"); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, PyTorchStateDictError::checksumMismatch("archive/data/1"));
    }

    std::string pickleDamaged = twoTensors().bytes();
    pickleDamaged[30 + std::string("archive/data.pkl").size() + 3] ^= 0x01;
    const auto error =
        errorOf<PyTorchStateDictError>([&] { PyTorchStateDictArchive archive(write(pickleDamaged), true); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, PyTorchStateDictError::checksumMismatch("archive/data.pkl"));
}

TEST_F(PyTorchStateDictArchiveTest, DescriptorsMustBeTheArchivesOwn) {
    const PyTorchStateDictArchive archive(write(twoTensors().bytes()), false);
    PyTorchTensorDescriptor altered = *archive.descriptor("w");
    altered.shape = {3, 2};
    altered.stride = {2, 1};
    EXPECT_EQ(errorOf<PyTorchStateDictError>([&] { archive.rawData(altered); }),
              PyTorchStateDictError::unknownTensorDescriptor("w"));
    EXPECT_EQ(errorOf<PyTorchStateDictError>([&] { archive.rawData("missing"); }),
              PyTorchStateDictError::unknownTensorDescriptor("missing"));

    PickledTensor shifted = weight;
    shifted.storageElementCount = 7;
    const PyTorchStateDictArchive other(write(oneTensor(shifted, 28).bytes()), false);
    EXPECT_EQ(errorOf<PyTorchStateDictError>([&] { archive.rawData(*other.descriptor("w")); }),
              PyTorchStateDictError::unknownTensorDescriptor("w"));
}

TEST_F(PyTorchStateDictArchiveTest, RefusesAPickleOverTheMetadataLimit) {
    Checkpoint huge = twoTensors();
    huge.pickle.resize(PyTorchStateDictArchive::pickleByteLimit + 1, '.');
    const auto error =
        errorOf<PyTorchStateDictError>([&] { PyTorchStateDictArchive archive(write(huge.bytes()), false); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), Case::pickleTooLarge);
    EXPECT_EQ(std::string(error->what()),
              "PyTorch data.pkl exceeds the 64 MiB metadata limit (67108865 bytes).");
}

float bfloat16Value(std::span<const std::byte> bytes, std::size_t index) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, bytes.data() + 2 * index, 2);
    return std::bit_cast<float>(bits << 16);
}

template <typename T>
T valueAt(std::span<const std::byte> bytes, std::size_t index) {
    T value{};
    std::memcpy(&value, bytes.data() + index * sizeof(T), sizeof(T));
    return value;
}

// PyTorch itself is the independent producer: what torch.save writes must open, with every
// element where PyTorch put it, and what this reader refuses must be refused by name.
TEST_F(PyTorchStateDictArchiveTest, ReadsCheckpointsWrittenByPyTorch) {
    if (const auto reason = fixtures::pythonModuleUnavailable("torch")) {
        GTEST_SKIP() << *reason;
    }
    const std::string script = R"(
import sys, torch
folder = sys.argv[1]
base = torch.arange(10, dtype=torch.float32)
shared = torch.tensor([1, -2, 3], dtype=torch.int64)
torch.save({
    "base": base,
    "tail": base[2:],
    "matrix": torch.arange(6, dtype=torch.float32).reshape(2, 3) * 0.5,
    "bf16": torch.tensor([1.5, -2.0, 0.25, 8.0], dtype=torch.bfloat16),
    "half": torch.tensor([[0.5], [-1.0]], dtype=torch.float16),
    "flags": torch.tensor([True, False, True]),
    "tied.a": shared,
    "tied.b": shared,
}, folder + "/state.pt")
torch.save(torch.tensor(7, dtype=torch.int32), folder + "/bare.pt")
torch.save({"t": torch.arange(6, dtype=torch.float32).reshape(2, 3).t()}, folder + "/transposed.pt")
torch.save({"d": torch.zeros(2, dtype=torch.float64)}, folder + "/double.pt")
torch.save({"g": torch.zeros(2).requires_grad_()}, folder + "/gradient.pt")
)";
    const auto run = fixtures::runPython(script, {folder_.string()});
    ASSERT_EQ(run.terminationStatus, 0) << run.standardError.text;

    const PyTorchStateDictArchive state(folder_ / "state.pt", true);
    ASSERT_EQ(state.tensors().size(), 8u);
    const PyTorchTensorDescriptor& tail = *state.descriptor("tail");
    EXPECT_EQ(tail.storageKey, state.descriptor("base")->storageKey);
    EXPECT_EQ(tail.storageOffset, 2);
    EXPECT_EQ(tail.shape, (std::vector<std::int64_t>{8}));
    EXPECT_EQ(valueAt<float>(state.rawData(tail), 0), 2.0f);
    EXPECT_EQ(valueAt<float>(state.rawData("matrix"), 5), 2.5f);
    EXPECT_EQ(state.descriptor("matrix")->stride, (std::vector<std::int64_t>{3, 1}));
    const auto bf16 = state.rawData("bf16");
    EXPECT_EQ(state.descriptor("bf16")->dataType, PyTorchTensorDataType::bfloat16);
    EXPECT_EQ((std::vector<float>{bfloat16Value(bf16, 0), bfloat16Value(bf16, 1), bfloat16Value(bf16, 2),
                                  bfloat16Value(bf16, 3)}),
              (std::vector<float>{1.5f, -2.0f, 0.25f, 8.0f}));
    EXPECT_EQ(state.descriptor("half")->dataType, PyTorchTensorDataType::float16);
    EXPECT_EQ(valueAt<std::uint16_t>(state.rawData("half"), 1), 0xBC00);  // -1.0 in binary16
    EXPECT_EQ(fixtures::text(state.rawData("flags")), std::string("\x01\x00\x01", 3));
    EXPECT_EQ(state.descriptor("tied.b")->storageKey, state.descriptor("tied.a")->storageKey);
    EXPECT_EQ(valueAt<std::int64_t>(state.rawData("tied.b"), 1), -2);

    const PyTorchStateDictArchive bare(folder_ / "bare.pt", true);
    ASSERT_NE(bare.bareTensor(), nullptr);
    EXPECT_EQ(valueAt<std::int32_t>(bare.rawData(*bare.bareTensor()), 0), 7);

    const std::vector<std::pair<std::string, Case>> refused = {
        {"transposed.pt", Case::nonContiguousTensor},
        {"double.pt", Case::unsupportedStorageType},
        {"gradient.pt", Case::unsupportedPickleOpcode},
    };
    for (const auto& [file, refusal] : refused) {
        const auto error =
            errorOf<PyTorchStateDictError>([&] { PyTorchStateDictArchive archive(folder_ / file, true); });
        ASSERT_TRUE(error) << file;
        EXPECT_EQ(error->errorCase(), refusal) << file << ": " << error->what();
    }
}

// torch.save writes a tensor with a zero-length dimension like any other, with a storage of no
// bytes: it opens, keeps its shape and views no bytes.
TEST_F(PyTorchStateDictArchiveTest, EmptyTensorsWrittenByPyTorchOpenWithTheirShape) {
    if (const auto reason = fixtures::pythonModuleUnavailable("torch")) {
        GTEST_SKIP() << *reason;
    }
    const auto run = fixtures::runPython(R"(
import sys, torch
base = torch.arange(4, dtype=torch.float32)
torch.save({
    "rows": torch.zeros(0, 3),
    "middle": torch.zeros(2, 0, 4, dtype=torch.bfloat16),
    "columns": torch.zeros(3, 0, dtype=torch.int64),
    "base": base,
    "end": base[4:],
}, sys.argv[1])
)",
                                         {(folder_ / "empty.pt").string()});
    ASSERT_EQ(run.terminationStatus, 0) << run.standardError.text;

    const PyTorchStateDictArchive archive(folder_ / "empty.pt", true);
    const std::vector<std::pair<std::string, std::vector<std::int64_t>>> shapes = {
        {"rows", {0, 3}}, {"middle", {2, 0, 4}}, {"columns", {3, 0}}, {"end", {0}}};
    for (const auto& [name, shape] : shapes) {
        SCOPED_TRACE(name);
        const PyTorchTensorDescriptor* descriptor = archive.descriptor(name);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(descriptor->shape, shape);
        EXPECT_EQ(descriptor->elementCount(), 0);
        EXPECT_TRUE(archive.rawData(*descriptor).empty());
    }
    EXPECT_EQ(archive.descriptor("end")->storageKey, archive.descriptor("base")->storageKey);
    EXPECT_EQ(valueAt<float>(archive.rawData("base"), 3), 3.0f);
}

}  // namespace
}  // namespace zandrel
