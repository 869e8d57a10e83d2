#include "tensor/SmallBatchAffineQMV.hpp"

#include <ATen/ATen.h>

#include <array>
#include <charconv>
#include <vector>

#include "platform/Unicode.hpp"
#include "platform/ZandrelEnvironmentSwitch.hpp"
#include "tensor/ComputeDeviceCapabilities.hpp"
#include "tensor/QuantizedMatmul.hpp"
#include "tensor/QuantizedVerificationContext.hpp"

namespace zandrel {
namespace {

constexpr std::int64_t kMinimumRows = 2;
constexpr std::int64_t kMaximumRows = 32;
// The 27B model's output head, the only projection the head setting groups.
constexpr std::int64_t kHeadInputs = 5120;
constexpr std::int64_t kHeadOutputs = 248320;
constexpr std::int64_t kLanes = 32;
constexpr std::int64_t kOutputsPerSIMDGroup = 4;

// Indexed by rows − 2.
constexpr std::array<std::int64_t, 31> kInputsPerGroup = {2, 3, 4, 5, 3, 4, 4, 3, 5, 4, 4, 5, 4, 5, 4, 5,
                                                          4, 4, 5, 3, 4, 4, 4, 5, 4, 4, 4, 3, 5, 4, 4};

std::optional<std::int64_t> parseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

bool operandsQualify(const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales,
                     const at::Tensor& biases, std::int64_t groupSize, std::int64_t bits,
                     QuantizationMode mode) {
    return bits == 4 && groupSize == 64 && mode == QuantizationMode::affine &&
           x.scalar_type() == at::kBFloat16 && scales.scalar_type() == at::kBFloat16 &&
           biases.scalar_type() == at::kBFloat16 && weight.scalar_type() == at::kInt && x.dim() >= 2 &&
           weight.dim() == 2;
}

bool shapeEligible(const std::string& key, std::int64_t rows,
                   const SmallBatchAffineQMV::Configuration& configuration) {
    if (configuration.shapes) {
        return configuration.shapes->contains(key);
    }
    const std::int64_t verificationRows = QuantizedVerificationContext::maximumM5Rows();
    const bool withinVerification = verificationRows <= 8 ? rows < 10 : rows <= verificationRows;
    return withinVerification || SmallBatchAffineQMV::builtInShapes().contains(key);
}

// The kernels index rows along the second-to-last axis only, so any other leading axis must be 1.
bool rowsOnSecondToLastAxis(const at::Tensor& x, std::int64_t rows) {
    return x.size(-2) == rows;
}

}  // namespace

SmallBatchAffineQMV::Configuration SmallBatchAffineQMV::Configuration::fromEnvironment(
    const EnvironmentMap& environment) {
    Configuration configuration;
    configuration.enabled =
        ZandrelEnvironmentSwitch::isEnabled("ZANDREL_Q38_EXACT_WIDE_Q4", true, environment);
    if (const auto found = environment.find("ZANDREL_Q38_EXACT_WIDE_Q4_SHAPES"); found != environment.end()) {
        configuration.shapes = parseShapes(found->second);
    }
    std::optional<std::string_view> head;
    if (const auto found = environment.find("ZANDREL_Q38_EXACT_Q4_HEAD_OUTPUT_ROWS");
        found != environment.end()) {
        head = found->second;
    }
    configuration.headGrouping = parseHeadGrouping(head);
    return configuration;
}

const SmallBatchAffineQMV::Configuration& SmallBatchAffineQMV::configuration() {
    static const Configuration configuration = Configuration::fromEnvironment(currentEnvironment());
    return configuration;
}

std::optional<std::set<std::string>> SmallBatchAffineQMV::parseShapes(std::string_view text) {
    const std::string value = trimmed(text);
    if (value.empty()) {
        return std::nullopt;
    }
    std::set<std::string> shapes;
    std::size_t start = 0;
    while (start <= value.size()) {
        const std::size_t comma = std::min(value.find(',', start), value.size());
        if (comma > start) {
            shapes.insert(value.substr(start, comma - start));
        }
        start = comma + 1;
    }
    return shapes;
}

SmallBatchAffineQMV::EightRowGrouping SmallBatchAffineQMV::parseHeadGrouping(
    std::optional<std::string_view> text) {
    const std::optional<std::int64_t> value = text ? parseDecimal(*text) : std::nullopt;
    switch (value.value_or(0)) {
        case 4:
            return EightRowGrouping::fourRows;
        case 2:
            return EightRowGrouping::twoRows;
        case 1:
            return EightRowGrouping::oneRow;
        default:
            return EightRowGrouping::ungrouped;
    }
}

std::string SmallBatchAffineQMV::shapeKey(std::int64_t outputSize, std::int64_t inputSize) {
    return std::to_string(outputSize) + "x" + std::to_string(inputSize);
}

const std::set<std::string>& SmallBatchAffineQMV::builtInShapes() {
    static const std::set<std::string> shapes = {"48x2560",    "320x10240",  "512x2560",   "640x2560",
                                                 "2560x2560",  "2560x6144",  "6144x2560",  "10240x320",
                                                 "10240x2560", "12288x2560", "248320x2560"};
    return shapes;
}

std::int64_t SmallBatchAffineQMV::inputsPerGroup(std::int64_t rows) noexcept {
    if (rows < kMinimumRows || rows > kMaximumRows) {
        return 0;
    }
    return kInputsPerGroup[static_cast<std::size_t>(rows - kMinimumRows)];
}

std::int64_t SmallBatchAffineQMV::rowsPerGroup(EightRowGrouping grouping) noexcept {
    switch (grouping) {
        case EightRowGrouping::fourRows:
            return 4;
        case EightRowGrouping::twoRows:
            return 2;
        case EightRowGrouping::oneRow:
            return 1;
        case EightRowGrouping::ungrouped:
            break;
    }
    return 0;
}

std::optional<SmallBatchAffineQMV::Plan> SmallBatchAffineQMV::plan(
    const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales, const at::Tensor& biases,
    std::int64_t groupSize, std::int64_t bits, QuantizationMode mode,
    std::optional<EightRowGrouping> eightRowGrouping, const Configuration& configuration) {
    if (!configuration.enabled || !currentComputeDeviceCapabilities().defaultDeviceIsGPU ||
        !operandsQualify(x, weight, scales, biases, groupSize, bits, mode)) {
        return std::nullopt;
    }
    const std::int64_t k = x.size(-1);
    const std::int64_t n = weight.size(0);
    if (k == 0) {
        return std::nullopt;
    }
    const std::int64_t rows = x.numel() / k;
    const EightRowGrouping grouping = eightRowGrouping.value_or(
        k == kHeadInputs && n == kHeadOutputs ? configuration.headGrouping : EightRowGrouping::ungrouped);
    if (!shapeEligible(shapeKey(n, k), rows, configuration) || rows < kMinimumRows || rows > kMaximumRows ||
        !rowsOnSecondToLastAxis(x, rows) || weight.size(1) != k / 8) {
        return std::nullopt;
    }
    Plan plan;
    plan.rows = rows;
    if (n < 8 || n % 8 != 0) {
        plan.kernel = Kernel::perRow;
        return plan;
    }
    const std::array<std::int64_t, 3> threadgroup = {kLanes, 2, 1};
    if (k % 512 != 0) {
        plan.kernel = Kernel::exactRows;
        plan.launch = AcceleratorKernelLaunch{
            std::string(kExactRowsKernel), {}, {rows * kLanes, n / kOutputsPerSIMDGroup, 1}, threadgroup};
        return plan;
    }
    if (rows == 8 && grouping != EightRowGrouping::ungrouped) {
        const std::int64_t r = rowsPerGroup(grouping);
        plan.kernel = Kernel::eightRow;
        plan.launch = AcceleratorKernelLaunch{
            std::string(kEightRowKernel), {{"R", r}}, {kLanes, n / r, 1}, threadgroup};
        return plan;
    }
    const std::int64_t groups = (rows + inputsPerGroup(rows) - 1) / inputsPerGroup(rows);
    plan.kernel = Kernel::smallBatch;
    plan.launch = AcceleratorKernelLaunch{
        std::string(kSmallBatchKernel), {}, {groups * kLanes, n / kOutputsPerSIMDGroup, 1}, threadgroup};
    return plan;
}

std::optional<at::Tensor> SmallBatchAffineQMV::matmul(const at::Tensor& x, const at::Tensor& weight,
                                                      const at::Tensor& scales, const at::Tensor& biases,
                                                      std::int64_t groupSize, std::int64_t bits,
                                                      QuantizationMode mode,
                                                      std::optional<EightRowGrouping> eightRowGrouping) {
    const std::optional<Plan> chosen =
        plan(x, weight, scales, biases, groupSize, bits, mode, eightRowGrouping, configuration());
    if (!chosen) {
        return std::nullopt;
    }
    // Every kernel of this route computes a row exactly as the single-row product would; the
    // quantized product's matrix-vector kernel has the same property up to its row limit, so chunks
    // of at most that many rows give every route's answer, the per-row one included.
    const std::int64_t k = x.size(-1);
    const at::Tensor rows = x.reshape({chosen->rows, k});
    std::vector<at::Tensor> chunks;
    for (std::int64_t start = 0; start < chosen->rows; start += kQuantizedMatvecMaximumRows) {
        const std::int64_t count = std::min(kQuantizedMatvecMaximumRows, chosen->rows - start);
        chunks.push_back(quantizedMatmul(rows.narrow(0, start, count), weight, scales, biases, 64, 4));
    }
    std::vector<std::int64_t> shape = x.sizes().vec();
    shape.back() = weight.size(0);
    return at::cat(chunks, 0).to(at::kBFloat16).reshape(shape);
}

}  // namespace zandrel
