#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/TemporaryFolder.hpp"
#include "weights/MappedStoredZIP.hpp"
#include "weights/PickleWriter.hpp"
#include "weights/PyTorchStateDictError.hpp"
#include "weights/RestrictedStateDictPickle.hpp"
#include "weights/WeightTestSupport.hpp"

namespace zandrel {
namespace {

using fixtures::PickledTensor;
using fixtures::PickleWriter;
using Case = PyTorchStateDictError::Case;

std::vector<ParsedTensor> parse(const std::string& bytes) {
    return RestrictedStateDictPickle({reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()})
        .parse();
}

std::optional<PyTorchStateDictError> refusalOf(const std::string& bytes) {
    return fixtures::errorOf<PyTorchStateDictError>([&] { parse(bytes); });
}

const PickledTensor weight{
    .name = "layer.weight", .storageKey = "0", .storageElementCount = 6, .shape = {2, 3}};

// A state dictionary holding one entry whose value the caller writes.
std::string dictionaryWith(const std::string& key, const std::function<void(PickleWriter&)>& value) {
    PickleWriter pickle;
    pickle.proto().orderedDictionary().unicode(key);
    value(pickle);
    return pickle.setItem().stop().bytes();
}

TEST(RestrictedStateDictPickle, ReadsAStateDictionaryAsPyTorchLaysItOut) {
    const PickledTensor view{.name = "layer.bias",
                             .storageClass = "BFloat16Storage",
                             .storageKey = "1",
                             .storageElementCount = 6,
                             .storageOffset = 2,
                             .shape = {4}};
    const auto tensors = parse(fixtures::stateDictPickle({weight, view}));
    ASSERT_EQ(tensors.size(), 2u);
    EXPECT_EQ(tensors[0],
              (ParsedTensor{"layer.weight", {"0", PyTorchTensorDataType::float32, 6}, 0, {2, 3}, {3, 1}}));
    EXPECT_EQ(tensors[1],
              (ParsedTensor{"layer.bias", {"1", PyTorchTensorDataType::bfloat16, 6}, 2, {4}, {1}}));
}

TEST(RestrictedStateDictPickle, UnwrapsBareTensorsGeneratorsAndSharedValues) {
    PickleWriter bare;
    bare.proto();
    fixtures::rebuiltTensor(bare, weight).stop();
    const auto bareTensors = parse(bare.bytes());
    ASSERT_EQ(bareTensors.size(), 1u);
    EXPECT_EQ(bareTensors[0].name, "__tensor__");

    PickleWriter generator;
    generator.proto().emptyDictionary().unicode("generator").orderedDictionary().unicode("w");
    fixtures::rebuiltTensor(generator, weight).setItem().setItem().stop();
    const auto inner = parse(generator.bytes());
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].name, "w");

    // Tied weights: one tensor memoised and referenced again under a second key.
    PickleWriter tied;
    tied.proto().orderedDictionary().mark().unicode("embed");
    fixtures::rebuiltTensor(tied, weight).binPut(5).unicode("head").binGet(5).setItems().stop();
    const auto shared = parse(tied.bytes());
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[1].name, "head");
    EXPECT_EQ(shared[1].storage, shared[0].storage);
    EXPECT_EQ(shared[1].shape, shared[0].shape);

    EXPECT_TRUE(parse(PickleWriter().proto().orderedDictionary().stop().bytes()).empty());

    const auto onSecondGPU = dictionaryWith("w", [](PickleWriter& pickle) {
        pickle.global("torch._utils", "_rebuild_tensor_v2")
            .mark()
            .storage("FloatStorage", "0", 1, "cuda:1")
            .binInt(0)
            .integerTuple({})
            .integerTuple({})
            .newFalse()
            .orderedDictionary()
            .tuple()
            .reduce();
    });
    EXPECT_EQ(parse(onSecondGPU).at(0).storage.key, "0");
}

// A memo slot holds the value as it was when written: the state dictionary memoised while empty
// must still be empty when a later tensor takes it as its (necessarily empty) hooks.
TEST(RestrictedStateDictPickle, MemoSlotsKeepTheValueAsWritten) {
    PickleWriter pickle;
    pickle.proto().emptyDictionary().binPut(0).mark().unicode("a");
    fixtures::rebuiltTensor(pickle, weight).setItems();
    pickle.mark().unicode("b").global("torch._utils", "_rebuild_tensor_v2").mark();
    pickle.storage("FloatStorage", "1", 1).binInt(0).integerTuple({}).integerTuple({}).newFalse().binGet(0);
    pickle.tuple().reduce().setItems().stop();
    const auto tensors = parse(pickle.bytes());
    ASSERT_EQ(tensors.size(), 2u);
    EXPECT_EQ(tensors[1].name, "b");
}

struct RefusalCase {
    std::string label;
    std::string bytes;
    Case refusal;
    std::string subject;
};

std::string withTensorArguments(const std::function<void(PickleWriter&)>& arguments) {
    return dictionaryWith("w", [&](PickleWriter& pickle) {
        pickle.global("torch._utils", "_rebuild_tensor_v2").mark();
        arguments(pickle);
        pickle.tuple().reduce();
    });
}

std::string withStorage(const std::string& storageClass, const std::string& key, std::int32_t count,
                        const std::string& location) {
    return withTensorArguments([&](PickleWriter& pickle) {
        pickle.storage(storageClass, key, count, location)
            .binInt(0)
            .integerTuple({})
            .integerTuple({})
            .newFalse();
        pickle.orderedDictionary();
    });
}

std::string nestedTuples(int depth) {
    PickleWriter pickle;
    pickle.proto().newFalse();
    for (int level = 0; level < depth; ++level) {
        pickle.tuple1();
    }
    return pickle.stop().bytes();
}

TEST(RestrictedStateDictPickle, RefusesEverythingOutsideAStateDictionary) {
    const std::string tensorStream = fixtures::stateDictPickle({weight});
    const std::vector<RefusalCase> cases = {
        {"protocol 3", PickleWriter().proto(3).stop().bytes(), Case::unsupportedPickleProtocol, ""},
        {"no PROTO", "}.", Case::unsupportedPickleProtocol, ""},
        {"empty", "", Case::unsupportedPickleProtocol, ""},
        {"no STOP", PickleWriter().proto().emptyDictionary().bytes(), Case::malformedPickle,
         "missing STOP opcode"},
        {"byte after STOP", tensorStream + "}", Case::malformedPickle,
         "STOP did not terminate one state dictionary"},
        {"two values at STOP", PickleWriter().proto().emptyDictionary().emptyDictionary().stop().bytes(),
         Case::malformedPickle, "STOP did not terminate one state dictionary"},
        {"a tuple at STOP", PickleWriter().proto().emptyTuple().stop().bytes(), Case::malformedPickle,
         "STOP did not terminate one state dictionary"},
        {"double storage", withStorage("DoubleStorage", "0", 1, "cpu"), Case::unsupportedStorageType,
         "DoubleStorage"},
        {"os.system", PickleWriter().proto().global("os", "system").bytes(), Case::unsupportedPickleGlobal,
         "os"},
        {"other collections class", PickleWriter().proto().global("collections", "defaultdict").bytes(),
         Case::unsupportedPickleGlobal, "collections"},
        {"mps storage", withStorage("FloatStorage", "0", 1, "mps"), Case::malformedPickle,
         "invalid persistent storage identifier"},
        {"cuda without a number", withStorage("FloatStorage", "0", 1, "cuda:"), Case::malformedPickle,
         "invalid persistent storage identifier"},
        {"storage key with a letter", withStorage("FloatStorage", "1a", 1, "cpu"), Case::malformedPickle,
         "invalid persistent storage identifier"},
        {"negative element count", withStorage("FloatStorage", "0", -1, "cpu"), Case::malformedPickle,
         "invalid persistent storage identifier"},
        {"five arguments", withTensorArguments([](PickleWriter& p) {
             p.storage("FloatStorage", "0", 1).binInt(0).integerTuple({}).integerTuple({}).newFalse();
         }),
         Case::malformedPickle, "invalid _rebuild_tensor_v2 arguments"},
        {"backward hooks", withTensorArguments([](PickleWriter& p) {
             p.storage("FloatStorage", "0", 1).binInt(0).integerTuple({}).integerTuple({}).newFalse();
             p.emptyDictionary().unicode("hook").newFalse().setItem();
         }),
         Case::malformedPickle, "invalid _rebuild_tensor_v2 arguments"},
        {"text in the shape", withTensorArguments([](PickleWriter& p) {
             p.storage("FloatStorage", "0", 1)
                 .binInt(0)
                 .mark()
                 .unicode("1")
                 .tuple()
                 .integerTuple({1})
                 .newFalse();
             p.orderedDictionary();
         }),
         Case::malformedPickle, "invalid _rebuild_tensor_v2 arguments"},
        {"generator holding a tensor",
         dictionaryWith("generator", [](PickleWriter& p) { fixtures::rebuiltTensor(p, weight); }),
         Case::malformedPickle, "state-dict value 'generator' is not a tensor"},
        {"value that is not a tensor", dictionaryWith("w", [](PickleWriter& p) { p.newFalse(); }),
         Case::malformedPickle, "state-dict value 'w' is not a tensor"},
        {"key set twice in two runs",
         PickleWriter()
             .proto()
             .orderedDictionary()
             .mark()
             .unicode("k")
             .newFalse()
             .setItems()
             .mark()
             .unicode("k")
             .newFalse()
             .setItems()
             .bytes(),
         Case::malformedPickle, "state dictionary contains an invalid or duplicate key"},
        {"key set twice by SETITEM",
         PickleWriter()
             .proto()
             .emptyDictionary()
             .unicode("k")
             .newFalse()
             .setItem()
             .unicode("k")
             .newFalse()
             .setItem()
             .bytes(),
         Case::malformedPickle, "SETITEM requires a unique string key and dictionary"},
        {"odd SETITEMS", PickleWriter().proto().emptyDictionary().mark().unicode("k").setItems().bytes(),
         Case::malformedPickle, "SETITEMS contains an odd number of values"},
        {"SETITEMS without a dictionary", PickleWriter().proto().newFalse().mark().setItems().bytes(),
         Case::malformedPickle, "SETITEMS is missing its dictionary marker"},
        {"memo written twice", PickleWriter().proto().emptyDictionary().binPut(1).binPut(1).bytes(),
         Case::malformedPickle, "invalid memo write"},
        {"memo index too high", PickleWriter().proto().emptyDictionary().longBinPut(1'000'001).bytes(),
         Case::malformedPickle, "invalid memo write"},
        {"memo write from an empty stack", PickleWriter().proto().binPut(0).bytes(), Case::malformedPickle,
         "invalid memo write"},
        {"unwritten memo slot", PickleWriter().proto().binGet(7).bytes(), Case::malformedPickle,
         "unknown memo index 7"},
        {"text too long",
         PickleWriter().proto().unicodeWithLength(std::string(1'048'577, 'a'), 1'048'577).bytes(),
         Case::malformedPickle, "invalid BINUNICODE length"},
        {"text past the end", PickleWriter().proto().unicodeWithLength("abc", 4).bytes(),
         Case::malformedPickle, "invalid BINUNICODE length"},
        {"text not UTF-8", PickleWriter().proto().unicode("a\xC0\xAF").bytes(), Case::malformedPickle,
         "invalid BINUNICODE text"},
        {"text with NUL", PickleWriter().proto().unicode(std::string("a\0", 2)).bytes(),
         Case::malformedPickle, "invalid BINUNICODE text"},
        {"unterminated global", PickleWriter().proto().raw("c" + std::string(258, 'm')).bytes(),
         Case::malformedPickle, "unterminated GLOBAL name"},
        {"longest global name", PickleWriter().proto().global(std::string(257, 'm'), "x").bytes(),
         Case::unsupportedPickleGlobal, std::string(257, 'm')},
        {"empty global name", PickleWriter().proto().global("", "x").bytes(), Case::malformedPickle,
         "invalid GLOBAL name"},
        {"non-ASCII global name", PickleWriter().proto().global("t\xC3\xB6rch", "x").bytes(),
         Case::malformedPickle, "invalid GLOBAL name"},
        {"TUPLE without a marker", PickleWriter().proto().newFalse().tuple().bytes(), Case::malformedPickle,
         "TUPLE has no marker"},
        {"short TUPLE2", PickleWriter().proto().newFalse().tuple2().bytes(), Case::malformedPickle,
         "truncated fixed tuple"},
        {"REDUCE on nothing", PickleWriter().proto().reduce().bytes(), Case::malformedPickle,
         "stack underflow"},
        {"REDUCE of a value", PickleWriter().proto().newFalse().emptyTuple().reduce().bytes(),
         Case::malformedPickle, "REDUCE requires a whitelisted global and tuple"},
        {"OrderedDict with arguments",
         PickleWriter()
             .proto()
             .global("collections", "OrderedDict")
             .mark()
             .newFalse()
             .tuple()
             .reduce()
             .bytes(),
         Case::malformedPickle, "OrderedDict constructor received arguments"},
        {"storage class called",
         PickleWriter().proto().global("torch", "FloatStorage").emptyTuple().reduce().bytes(),
         Case::malformedPickle, "storage globals cannot be reduced"},
        {"BUILD with other state",
         PickleWriter()
             .proto()
             .emptyDictionary()
             .emptyDictionary()
             .unicode("__dict__")
             .emptyDictionary()
             .setItem()
             .build()
             .bytes(),
         Case::malformedPickle, "BUILD only accepts OrderedDict tensor metadata"},
        {"nesting beyond the limit", nestedTuples(40), Case::malformedPickle, "nesting limit exceeded"},
    };
    for (const RefusalCase& refusal : cases) {
        SCOPED_TRACE(refusal.label);
        const auto error = refusalOf(refusal.bytes);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), refusal.refusal) << error->what();
        EXPECT_EQ(error->subject(), refusal.subject) << error->what();
    }
}

TEST(RestrictedStateDictPickle, RefusalsNameProtocolsOpcodesAndOffsets) {
    EXPECT_EQ(refusalOf(PickleWriter().proto(3).bytes())->value(), 3);
    EXPECT_EQ(refusalOf("}.")->value(), -1);

    PickleWriter gradient;
    gradient.proto().orderedDictionary().unicode("w").global("torch._utils", "_rebuild_tensor_v2").mark();
    gradient.storage("FloatStorage", "0", 1).binInt(0).integerTuple({}).integerTuple({});
    const auto offset = static_cast<std::int64_t>(gradient.size());
    const auto error =
        refusalOf(gradient.newTrue().orderedDictionary().tuple().reduce().setItem().stop().bytes());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), Case::unsupportedPickleOpcode);
    EXPECT_EQ(error->value(), 0x88);
    EXPECT_EQ(error->secondValue(), offset);
    EXPECT_EQ(std::string(error->what()),
              "Unsupported pickle opcode 0x88 at offset " + std::to_string(offset) + ".");

    const auto secondProto = refusalOf(PickleWriter().proto().proto().bytes());
    ASSERT_TRUE(secondProto);
    EXPECT_EQ(std::string(secondProto->what()), "Unsupported pickle opcode 0x80 at offset 2.");

    const auto global =
        refusalOf(PickleWriter().proto().global("torch._utils", "_rebuild_parameter").bytes());
    ASSERT_TRUE(global);
    EXPECT_EQ(global->globalName(), "_rebuild_parameter");
    EXPECT_EQ(std::string(global->what()), "Rejected pickle global 'torch._utils._rebuild_parameter'.");
}

TEST(RestrictedStateDictPickle, TheStackHoldsAtMostOneHundredThousandValues) {
    const auto pushes = [](int count) {
        PickleWriter pickle;
        pickle.proto();
        for (int value = 0; value < count; ++value) {
            pickle.newFalse();
        }
        return refusalOf(pickle.bytes())->subject();
    };
    EXPECT_EQ(pushes(100'000), "missing STOP opcode");
    EXPECT_EQ(pushes(100'001), "stack limit exceeded");
}

// Changing a shared dictionary copies it; a stream that does so over and over to multiply a
// large memoised dictionary runs out of budget instead of memory.
TEST(RestrictedStateDictPickle, CopiesOfSharedValuesAreBounded) {
    PickleWriter pickle;
    pickle.proto().emptyDictionary().mark();
    for (int entry = 0; entry < 5000; ++entry) {
        pickle.unicode("k" + std::to_string(entry)).newFalse();
    }
    pickle.setItems().binPut(0);
    for (int copy = 0; copy < 400; ++copy) {
        pickle.binGet(0).unicode("extra").newFalse().setItem();
    }
    const auto error = refusalOf(pickle.bytes());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->subject(), "shared values expand beyond the size limit");
}

RestrictedStateDictPickle::MemoryUse memoryUseOf(const std::string& bytes,
                                                 std::optional<PyTorchStateDictError>& refusal) {
    RestrictedStateDictPickle::MemoryUse use;
    refusal = fixtures::errorOf<PyTorchStateDictError>([&] {
        RestrictedStateDictPickle({reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()})
            .parse(use);
    });
    return use;
}

// What a stream makes the reader hold is counted in bytes, copies of shared values and the tensors
// handed back included, and bounded by a small multiple of the stream: streams that share a large
// value and make it grow into many are refused long before memory runs out.
TEST(RestrictedStateDictPickle, MemoryIsBoundedByTheStreamsOwnSize) {
    // A dictionary of 20,000 keys, memoised, then fetched and given one more key 200 times.
    PickleWriter copies;
    copies.proto().emptyDictionary().mark();
    for (int entry = 0; entry < 20'000; ++entry) {
        copies.unicode("k" + std::to_string(entry)).newFalse();
    }
    copies.setItems().binPut(0);
    for (int copy = 0; copy < 200; ++copy) {
        copies.binGet(0).unicode("extra").newFalse().setItem();
    }

    // One storage with a key of 1 MiB of digits, viewed by 200 tensors of the state dictionary.
    PickleWriter sharedKey;
    sharedKey.proto().orderedDictionary().mark().unicode("t0");
    fixtures::rebuiltTensor(sharedKey, {.storageKey = std::string(0x100000, '7'), .shape = {1}}).binPut(1);
    for (int tensor = 1; tensor < 200; ++tensor) {
        sharedKey.unicode("t" + std::to_string(tensor)).binGet(1);
    }
    sharedKey.setItems().stop();

    for (const auto& [label, bytes] :
         {std::pair{"copies of a memoised dictionary", copies.bytes()},
          std::pair{"a long storage key shared by every tensor", sharedKey.bytes()}}) {
        SCOPED_TRACE(label);
        std::optional<PyTorchStateDictError> refusal;
        const RestrictedStateDictPickle::MemoryUse use = memoryUseOf(bytes, refusal);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->subject(), "shared values expand beyond the size limit");
        EXPECT_EQ(use.limitBytes, RestrictedStateDictPickle::memoryLimit(bytes.size()));
        EXPECT_LE(use.peakBytes, use.limitBytes);
        EXPECT_LE(use.limitBytes, 16 * 1024 * 1024 + 64 * bytes.size());
    }
}

// The bound leaves room for what torch.save writes: many small tensors, every value memoised (the
// most values per byte a real checkpoint has) need well under half of it.
TEST(RestrictedStateDictPickle, RealStateDictionariesStayWellWithinTheirMemory) {
    if (const auto reason = fixtures::pythonModuleUnavailable("torch")) {
        GTEST_SKIP() << *reason;
    }
    const TemporaryFolder folder;
    const auto run = fixtures::runPython(R"(
import sys, torch
layers = torch.nn.Sequential(*[torch.nn.Linear(2, 2) for _ in range(5000)])
torch.save(layers.state_dict(), sys.argv[1])
)",
                                         {(folder.path() / "layers.pt").string()});
    ASSERT_EQ(run.terminationStatus, 0) << run.standardError.text;
    const MappedStoredZIP zip(folder.path() / "layers.pt", true);
    const auto pickle = std::find_if(zip.entries().begin(), zip.entries().end(),
                                     [](const auto& entry) { return entry.first.ends_with("/data.pkl"); });
    ASSERT_NE(pickle, zip.entries().end());
    const auto bytes = fixtures::text(zip.data(pickle->second));

    std::optional<PyTorchStateDictError> refusal;
    const RestrictedStateDictPickle::MemoryUse use = memoryUseOf(bytes, refusal);
    ASSERT_FALSE(refusal) << refusal->what();
    EXPECT_GT(use.peakBytes, bytes.size());
    EXPECT_LE(use.peakBytes, use.limitBytes / 2);
}

}  // namespace
}  // namespace zandrel
