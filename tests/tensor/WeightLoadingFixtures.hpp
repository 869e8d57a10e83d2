#pragma once

#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tensor/Linear.hpp"
#include "tensor/Module.hpp"
#include "tensor/ModuleList.hpp"
#include "tensor/ModuleTree.hpp"
#include "tensor/ParameterTree.hpp"
#include "weights/SafetensorsWriter.hpp"
#include "weights/WeightTestSupport.hpp"

namespace zandrel::fixtures {

// One tensor of a safetensors file the test writes; the stored "dtype" follows the tensor's type
// unless given (as "U32" for packed words, or a name the readers do not know).
struct StoredTensor {
    std::string name;
    at::Tensor tensor;
    std::string dtype;
};

inline std::string safetensorsDtype(at::ScalarType type) {
    switch (type) {
        case at::kFloat:
            return "F32";
        case at::kHalf:
            return "F16";
        case at::kBFloat16:
            return "BF16";
        case at::kLong:
            return "I64";
        case at::kInt:
            return "I32";
        case at::kShort:
            return "I16";
        case at::kChar:
            return "I8";
        case at::kByte:
            return "U8";
        case at::kBool:
            return "BOOL";
        default:
            return "F64";
    }
}

// A safetensors file as writers lay them out: the header padded with blanks to a multiple of 8
// bytes, so that every tensor starts aligned, and the data in the given order.
inline std::string safetensorsBytes(const std::vector<StoredTensor>& tensors) {
    nlohmann::json header = nlohmann::json::object();
    std::string data;
    for (const StoredTensor& stored : tensors) {
        const at::Tensor contiguous = stored.tensor.contiguous();
        const auto begin = static_cast<std::int64_t>(data.size());
        data.append(static_cast<const char*>(contiguous.data_ptr()), contiguous.nbytes());
        header[stored.name] =
            tensorEntry(stored.dtype.empty() ? safetensorsDtype(contiguous.scalar_type()) : stored.dtype,
                        contiguous.sizes().vec(), begin, static_cast<std::int64_t>(data.size()));
    }
    std::string text = header.dump();
    text.append((8 - (8 + text.size()) % 8) % 8, ' ');
    return safetensorsFile(text, data);
}

inline void writeSafetensors(const std::filesystem::path& path, const std::vector<StoredTensor>& tensors) {
    writeBytes(path, safetensorsBytes(tensors));
}

inline std::vector<StoredTensor> stored(const FlatParameters& parameters) {
    std::vector<StoredTensor> tensors;
    for (const auto& [name, tensor] : parameters) {
        tensors.push_back({name, tensor, {}});
    }
    return tensors;
}

// Values every producer (this test, torch, onnx) can write exactly: 0, 0.5, 1, ... shifted by
// -offset, so that each parameter of a network gets distinct values.
inline at::Tensor patterned(at::IntArrayRef shape, std::int64_t offset) {
    std::int64_t count = 1;
    for (const auto dimension : shape) {
        count *= dimension;
    }
    return (at::arange(count, at::kFloat) * 0.5 - static_cast<double>(offset)).reshape(shape);
}

class TinyBlock : public Module {
public:
    explicit TinyBlock(std::int64_t width) {
        norm = register_parameter("norm", at::zeros({width}));
        registerChild("proj", proj, std::make_shared<Linear>(width, width, true));
    }

    at::Tensor norm;
    std::shared_ptr<Linear> proj;
};

// The network the loaders fill in these tests: layers.{0,1}.norm, layers.{0,1}.proj.weight,
// layers.{0,1}.proj.bias and head.weight.
class TinyNetwork : public Module {
public:
    explicit TinyNetwork(std::int64_t width = 4, std::int64_t depth = 2) {
        registerChild("layers", layers, std::make_shared<ModuleList<TinyBlock>>());
        for (std::int64_t index = 0; index < depth; ++index) {
            layers->append(std::make_shared<TinyBlock>(width));
        }
        registerChild("head", head, std::make_shared<Linear>(width, 2, false));
    }

    std::shared_ptr<ModuleList<TinyBlock>> layers;
    std::shared_ptr<Linear> head;
};

// The checkpoint of `module`: every parameter under its name with patterned values.
inline FlatParameters patternedCheckpoint(const torch::nn::Module& module) {
    FlatParameters checkpoint;
    std::int64_t offset = 0;
    for (const auto& [name, tensor] : treeFlatten(parameters(module))) {
        checkpoint.emplace_back(name, patterned(tensor.sizes(), offset++));
    }
    return checkpoint;
}

inline void expectParameters(const torch::nn::Module& module, const FlatParameters& expected) {
    const FlatParameters actual = treeFlatten(parameters(module));
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t index = 0; index < actual.size(); ++index) {
        EXPECT_EQ(actual[index].first, expected[index].first);
        EXPECT_TRUE(actual[index].second.scalar_type() == expected[index].second.scalar_type() &&
                    at::equal(actual[index].second, expected[index].second))
            << actual[index].first;
    }
}

}  // namespace zandrel::fixtures
