// Loading a 2 GiB bfloat16 safetensors file through the weight loaders, against
// `cat file > /dev/null` in the same run, both with a warm page cache (best of N wall times):
//   open:  SafetensorsStreamingLoader::loadArrays, touching each tensor's first and last byte;
//   apply: HFSafetensorsWeightsLoader::applyWeights into a module of 128 parameters, same touch;
//   pages: loadArrays, then one byte of every 4 KiB page of every tensor (the whole file).
// Resident memory is read from /proc/self/status before and after each kind of load, split into
// file-backed pages (the mapping) and anonymous memory (copies). Tensors view the mapping, so
// both should grow only with what is touched.
// The file is written once under $TMPDIR (or /tmp) and reused while its size and header fit.
// Usage: zandrel_weights_load_bench [repetitions] [--remove]
#include <ATen/ATen.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tensor/HFSafetensorsWeightsLoader.hpp"
#include "tensor/Module.hpp"
#include "tensor/SafetensorsStreamingLoader.hpp"

namespace {

namespace fs = std::filesystem;
using zandrel::HFSafetensorsWeightsLoader;
using zandrel::SafetensorsStreamingLoader;

constexpr std::int64_t kTensorCount = 128;
constexpr std::int64_t kRows = 4096;
constexpr std::int64_t kColumns = 2048;
constexpr std::size_t kTensorBytes = kRows * kColumns * 2;
constexpr std::size_t kPage = 4096;

std::string tensorName(std::int64_t index) {
    return "layers." + std::to_string(index) + ".weight";
}

std::string headerText() {
    nlohmann::json header = nlohmann::json::object();
    for (std::int64_t index = 0; index < kTensorCount; ++index) {
        header[tensorName(index)] = {{"dtype", "BF16"},
                                     {"shape", {kRows, kColumns}},
                                     {"data_offsets", {index * kTensorBytes, (index + 1) * kTensorBytes}}};
    }
    std::string text = header.dump();
    text.append((8 - text.size() % 8) % 8, ' ');
    return text;
}

fs::path benchFile() {
    const char* folder = std::getenv("TMPDIR");
    return fs::path(folder != nullptr && *folder != '\0' ? folder : "/tmp") /
           "zandrel-weights-load-bench.safetensors";
}

void writeBenchFile(const fs::path& path) {
    const std::string header = headerText();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    std::uint64_t length = header.size();
    for (int byte = 0; byte < 8; ++byte) {
        file.put(static_cast<char>((length >> (8 * byte)) & 0xFF));
    }
    file << header;
    // Finite bfloat16 values that differ from tensor to tensor.
    std::vector<std::uint16_t> values(kRows * kColumns);
    for (std::int64_t index = 0; index < kTensorCount; ++index) {
        std::fill(values.begin(), values.end(), static_cast<std::uint16_t>(0x3F80 + index));
        file.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(kTensorBytes));
    }
    if (!file.flush()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

bool benchFileFits(const fs::path& path) {
    std::error_code error;
    if (fs::file_size(path, error) != 8 + headerText().size() + kTensorCount * kTensorBytes || error) {
        return false;
    }
    try {
        return SafetensorsStreamingLoader::metadata(path).size() == kTensorCount;
    } catch (const std::exception&) {
        return false;
    }
}

struct Resident {
    std::int64_t fileKiB = 0;
    std::int64_t anonymousKiB = 0;
};

Resident resident() {
    Resident result;
    std::ifstream status("/proc/self/status");
    std::string key;
    std::int64_t value = 0;
    std::string unit;
    while (status >> key) {
        if (key == "RssFile:" && status >> value >> unit) {
            result.fileKiB = value;
        } else if (key == "RssAnon:" && status >> value >> unit) {
            result.anonymousKiB = value;
        }
    }
    return result;
}

double bestSeconds(int repetitions, const std::function<void()>& work) {
    double best = 1e30;
    for (int run = 0; run < repetitions; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void runCat(const fs::path& path) {
    const std::string command = "cat '" + path.string() + "' > /dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "%s failed\n", command.c_str());
        std::exit(1);
    }
}

// Reads bytes the way a kernel would, so that the compiler cannot drop the reads.
volatile std::uint32_t sink = 0;

void touchEnds(const at::Tensor& tensor) {
    const auto* bytes = static_cast<const std::uint8_t*>(tensor.data_ptr());
    sink = sink + bytes[0] + bytes[tensor.nbytes() - 1];
}

void touchPages(const at::Tensor& tensor) {
    const auto* bytes = static_cast<const std::uint8_t*>(tensor.data_ptr());
    std::uint32_t sum = 0;
    for (std::size_t offset = 0; offset < tensor.nbytes(); offset += kPage) {
        sum += bytes[offset];
    }
    sink = sink + sum;
}

class BenchNetwork : public zandrel::Module {
public:
    BenchNetwork() {
        for (std::int64_t index = 0; index < kTensorCount; ++index) {
            // Empty until loaded, so that the module itself holds no memory.
            weights.push_back(
                register_parameter("w" + std::to_string(index), at::empty({0}, at::kBFloat16), false));
        }
    }
    std::vector<at::Tensor> weights;
};

void report(const char* label, double seconds, double catSeconds, const Resident& before,
            const Resident& after) {
    std::printf("%-6s %8.4f s  ratio to cat %6.3f  resident growth: file %8.1f MiB, anonymous %7.1f MiB\n",
                label, seconds, seconds / catSeconds, (after.fileKiB - before.fileKiB) / 1024.0,
                (after.anonymousKiB - before.anonymousKiB) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 && argv[1][0] != '-' ? std::max(1, std::atoi(argv[1])) : 5;
    const bool remove = argc > 1 && std::string(argv[argc - 1]) == "--remove";
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path path = benchFile();
    if (!benchFileFits(path)) {
        std::printf("writing %s (%.1f GiB)\n", path.c_str(), kTensorCount * kTensorBytes / 1073741824.0);
        writeBenchFile(path);
    }
    runCat(path);  // warms the page cache

    const double catSeconds = bestSeconds(repetitions, [&] { runCat(path); });
    std::printf("cat    %8.4f s\n", catSeconds);

    // Memory is read while the first round's tensors are still alive (they hold the mapping);
    // every round is timed including the release of the mapping.
    using Load = std::function<std::vector<at::Tensor>()>;
    const auto measure = [&](const char* label, const Load& load) {
        const Resident before = resident();
        Resident after;
        {
            const std::vector<at::Tensor> held = load();
            after = resident();
        }
        report(label, bestSeconds(repetitions, [&] { load(); }), catSeconds, before, after);
    };
    measure("open", [&] {
        std::vector<at::Tensor> held;
        for (const auto& [name, tensor] : SafetensorsStreamingLoader::loadArrays(path)) {
            touchEnds(tensor);
            held.push_back(tensor);
        }
        return held;
    });
    measure("apply", [&] {
        BenchNetwork network;
        const auto mapper = [](const std::string& name, const at::Tensor& tensor) -> zandrel::FlatParameters {
            return {{"w" + name.substr(7, name.size() - 14), tensor}};
        };
        // The placeholders are empty, so every check but the shapes applies.
        const zandrel::VerifyUpdate verify{
            .noUnusedKeys = true, .allModelKeysSet = true, .shapeMismatch = false};
        HFSafetensorsWeightsLoader::applyWeights(path, network, std::nullopt, verify, mapper);
        for (const at::Tensor& weight : network.weights) {
            touchEnds(weight);
        }
        return network.weights;
    });
    measure("pages", [&] {
        std::vector<at::Tensor> held;
        for (const auto& [name, tensor] : SafetensorsStreamingLoader::loadArrays(path)) {
            touchPages(tensor);
            held.push_back(tensor);
        }
        return held;
    });
    if (remove) {
        fs::remove(path);
    }
    return 0;
}
