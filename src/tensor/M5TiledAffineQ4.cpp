#include "tensor/M5TiledAffineQ4.hpp"

#include <ATen/ATen.h>
#include <ATen/Parallel.h>

#include <charconv>
#include <vector>

#include "platform/ZandrelEnvironmentSwitch.hpp"
#include "tensor/AffineQuantization.hpp"
#include "tensor/BFloat16SwiGLU.hpp"
#include "tensor/ComputeDeviceCapabilities.hpp"
#include "tensor/DType.hpp"
#include "tensor/M5AffineQ4Verification.hpp"
#include "tensor/QwenDFlashDefaults.hpp"

namespace zandrel {
namespace {

constexpr std::int64_t kGroupSize = 64;
constexpr std::int64_t kBlockRows = 32;
constexpr std::int64_t kBankRows = 16;
constexpr std::int64_t kMaximumTiledRows = 16;

bool isPartitionCount(std::int64_t value) {
    return value == 1 || value == 2 || value == 4 || value == 8;
}

bool deviceQualifies() {
    return currentComputeDeviceCapabilities().defaultDeviceIsGPU &&
           M5AffineQ4Verification::hardwareSupported();
}

std::optional<bool> groupAffineOverride() {
    return TaskLocal<M5TiledAffineQ4::GroupAffineEnabledOverrideTag>::get();
}

std::optional<bool> groupAffinePrefillOverride() {
    return TaskLocal<M5TiledAffineQ4::GroupAffinePrefillEnabledOverrideTag>::get();
}

std::int64_t ceilingMultiple(std::int64_t value, std::int64_t unit) {
    return (value + unit - 1) / unit * unit;
}

// The CPU products below read the re-laid arrays, as the kernels do, never the originals: a layout
// that does not hold what it should then gives a wrong product instead of passing unnoticed.

// Per-row arrays [n, groups] from their [n/32, groups, 32] layout.
at::Tensor rowsOfTiled(const at::Tensor& tiled) {
    return tiled.permute({0, 2, 1}).reshape({-1, tiled.size(1)});
}

// The loaded words [n, k/8] of tiled codes [n/32, k/32, 32, 4].
at::Tensor wordsOfTiledCodes(const at::Tensor& codes) {
    return codes.permute({0, 2, 1, 3}).reshape({codes.size(0) * kBlockRows, -1});
}

// The codes [n, k] of group-packed words [n/32, k/64, 64, 4]: each lane reads its eight words
// (entry L holds words 0..3 of lane L, entry L + 32 words 4..7) and takes element i from the word
// and nibble groupPackedPosition(i) names.
at::Tensor codesOfGroupPacked(const at::Tensor& packed) {
    const std::int64_t blocks = packed.size(0);
    const std::int64_t groups = packed.size(1);
    const at::Tensor laneWords = packed.reshape({blocks, groups, 2, kBlockRows, 4})
                                     .permute({0, 1, 3, 2, 4})
                                     .reshape({blocks, groups, kBlockRows, 8});
    std::vector<at::Tensor> elements;
    elements.reserve(kGroupSize);
    for (std::int64_t element = 0; element < kGroupSize; ++element) {
        const M5TiledAffineQ4::NibblePosition position = M5TiledAffineQ4::groupPackedPosition(element);
        elements.push_back(
            laneWords.select(3, position.word).bitwise_right_shift(4 * position.nibble).bitwise_and(0xF));
    }
    return at::stack(elements, -1)  // [block, group, lane, element]
        .permute({0, 2, 1, 3})
        .reshape({blocks * kBlockRows, groups * kGroupSize});
}

// The group-affine product on the CPU: per output element, each partition accumulates its groups
// with the chosen arithmetic, and the partitions are added in order, as the kernel's reduction does.
at::Tensor groupAffineProduct(const M5TiledAffineQ4::GroupLayout& layout,
                              const M5TiledAffineQ4::Weights& weights, std::int64_t splits,
                              GroupAffineArithmetic arithmetic) {
    const std::int64_t k = layout.input.size(1);
    const std::int64_t n = layout.outputSize;
    const std::int64_t groups = k / kGroupSize;
    const std::int64_t offset = GroupAffineAccumulator::codeOffset(arithmetic);
    const at::Tensor codes = (codesOfGroupPacked(weights.codes).to(at::kFloat) - static_cast<double>(offset))
                                 .reshape({n, groups, kGroupSize})
                                 .permute({1, 2, 0})
                                 .contiguous();
    const at::Tensor scales = rowsOfTiled(weights.scales).to(at::kFloat).contiguous();
    const at::Tensor biases = rowsOfTiled(weights.biases).to(at::kFloat).contiguous();
    const at::Tensor sums = layout.sums.contiguous();
    at::Tensor output = at::empty({layout.rows, n}, at::kFloat);
    const float* scale = scales.data_ptr<float>();
    const float* bias = biases.data_ptr<float>();
    const float* sum = sums.data_ptr<float>();
    for (std::int64_t bank = 0; bank < layout.rows; bank += kBankRows) {
        const std::int64_t bankRows = std::min(kBankRows, layout.rows - bank);
        const at::Tensor inputs = layout.input.narrow(0, bank, bankRows)
                                      .to(at::kFloat)
                                      .reshape({bankRows, groups, kGroupSize})
                                      .permute({1, 0, 2});
        const at::Tensor dots = at::bmm(inputs, codes).contiguous();  // [groups, bankRows, n]
        const float* dot = dots.data_ptr<float>();
        float* out = output.data_ptr<float>();
        at::parallel_for(0, bankRows * n, 256, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t index = begin; index < end; ++index) {
                const std::int64_t r = index / n;
                const std::int64_t c = index % n;
                float total = 0.0F;
                for (std::int64_t split = 0; split < splits; ++split) {
                    GroupAffineAccumulator accumulator;
                    for (std::int64_t g = split * groups / splits; g < (split + 1) * groups / splits; ++g) {
                        accumulator.add(arithmetic, scale[c * groups + g], bias[c * groups + g],
                                        dot[(g * bankRows + r) * n + c], sum[g * layout.bankRows + bank + r]);
                    }
                    total = split == 0 ? accumulator.value : total + accumulator.value;
                }
                out[(bank + r) * n + c] = total;
            }
        });
    }
    return output;
}

at::Tensor tiledLayout(const at::Tensor& tensor, std::int64_t n) {
    return tensor.reshape({n / kBlockRows, kBlockRows, -1}).permute({0, 2, 1}).contiguous();
}

}  // namespace

std::optional<M5TiledAffineQ4::Weights> M5TiledAffineQ4::Weights::make(const at::Tensor& weight,
                                                                       const at::Tensor& scales,
                                                                       const at::Tensor& biases) {
    if (!deviceQualifies() || weight.scalar_type() != at::kInt || weight.dim() != 2 ||
        scales.scalar_type() != at::kBFloat16 || biases.scalar_type() != at::kBFloat16) {
        return std::nullopt;
    }
    const std::int64_t n = weight.size(0);
    const std::int64_t words = weight.size(1);
    const std::int64_t k = words * 8;
    if (n % 64 != 0 || words % 8 != 0 || scales.sizes() != at::IntArrayRef{n, k / kGroupSize} ||
        biases.sizes() != scales.sizes()) {
        return std::nullopt;
    }
    Weights prepared;
    prepared.originalWeight = weight;
    prepared.originalScales = scales;
    prepared.originalBiases = biases;
    prepared.groupAffineLayout = groupAffineEnabled();
    // Contiguous copies now, so the re-layout cost is paid once when the layer prepares, not per call.
    prepared.codes =
        prepared.groupAffineLayout
            ? groupPackedCodes(weight)
            : weight.reshape({n / kBlockRows, kBlockRows, k / 32, 4}).permute({0, 2, 1, 3}).contiguous();
    prepared.scales = tiledLayout(scales, n);
    prepared.biases = tiledLayout(biases, n);
    return prepared;
}

M5TiledAffineQ4::Configuration M5TiledAffineQ4::Configuration::fromEnvironment(
    const EnvironmentMap& environment) {
    Configuration configuration;
    configuration.nativeExecution =
        ZandrelEnvironmentSwitch::isEnabled("ZANDREL_Q38_NATIVE_METAL", false, environment);
    if (const auto found = environment.find("ZANDREL_Q38_M5_GROUP_AFFINE"); found != environment.end()) {
        configuration.configuredLayout = found->second;
    }
    if (const auto found = environment.find("ZANDREL_Q38_M5_HEAD_TILE_GROUPS"); found != environment.end()) {
        configuration.configuredHeadTileGroups = parseHeadTileGroups(found->second);
    }
    configuration.registerOperands =
        ZandrelEnvironmentSwitch::isEnabled("ZANDREL_Q38_M5_REGISTER_OPERANDS", false, environment);
    configuration.prefillFFNRowReuse =
        ZandrelEnvironmentSwitch::isEnabled("ZANDREL_Q38_PREFILL_FFN_ROW_REUSE", false, environment);
    return configuration;
}

const M5TiledAffineQ4::Configuration& M5TiledAffineQ4::configuration() {
    static const Configuration configuration = Configuration::fromEnvironment(currentEnvironment());
    return configuration;
}

bool M5TiledAffineQ4::groupAffineEnabled(const Configuration& configuration) {
    if (const std::optional<bool> forced = groupAffineOverride()) {
        return *forced;
    }
    if (configuration.nativeExecution) {
        return true;
    }
    if (const auto& layout = configuration.configuredLayout) {
        return *layout == "1" || *layout == "decode" || *layout == "all";
    }
    return QwenDFlashDefaults::active();
}

bool M5TiledAffineQ4::groupAffinePrefillEnabled(const Configuration& configuration) {
    if (const std::optional<bool> forced = groupAffinePrefillOverride()) {
        return *forced;
    }
    if (const auto& layout = configuration.configuredLayout) {
        return *layout == "all";
    }
    return QwenDFlashDefaults::active();
}

std::optional<std::int64_t> M5TiledAffineQ4::parseHeadTileGroups(std::optional<std::string_view> text) {
    if (!text || text->empty()) {
        return std::nullopt;
    }
    std::string_view digits = *text;
    if (digits.front() == '+') {
        digits.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || !isPartitionCount(value)) {
        return std::nullopt;
    }
    return value;
}

std::int64_t M5TiledAffineQ4::automaticSplits(std::int64_t inputSize, std::int64_t outputSize,
                                              std::int64_t rows) {
    if (groupAffineEnabled()) {
        return groupAffinePartitionCount(inputSize, outputSize, rows);
    }
    return (inputSize == 6144 || inputSize == 17408) && outputSize == 5120 ? 2 : 1;
}

std::int64_t M5TiledAffineQ4::automaticTileGroups(std::int64_t inputSize, std::int64_t outputSize,
                                                  const Configuration& configuration) {
    if (inputSize == 5120 && outputSize == 248320 && configuration.configuredHeadTileGroups) {
        return *configuration.configuredHeadTileGroups;
    }
    return 2;
}

std::int64_t M5TiledAffineQ4::groupAffinePartitionCount(std::int64_t inputSize, std::int64_t outputSize,
                                                        std::int64_t rows) noexcept {
    const bool few = rows <= 16;
    if (inputSize == 5120 && outputSize == 17408) {
        return few ? 2 : 1;
    }
    if (inputSize == 5120 && outputSize == 16384) {
        return 2;
    }
    if (inputSize == 5120 && outputSize == 14336) {
        return 4;
    }
    if ((inputSize == 6144 || inputSize == 17408) && outputSize == 5120) {
        return few ? 4 : 2;
    }
    return 1;
}

std::int64_t M5TiledAffineQ4::prefillFFNRowTiles(std::int64_t width, std::int64_t input,
                                                 std::int64_t output) {
    if (!prefillFFNRowReuse() || width < 512) {
        return 1;
    }
    if (input == 17408 && output == 5120 && width % 64 == 0) {
        return 4;
    }
    if (input == 5120 && output == 17408 && width % 32 == 0) {
        return 2;
    }
    return 1;
}

std::optional<M5TiledAffineQ4::Plan> M5TiledAffineQ4::matmulPlan(const at::Tensor& x, const Weights& weights,
                                                                 std::optional<std::int64_t> splits,
                                                                 std::optional<std::int64_t> tileGroups) {
    if (x.dim() < 1 || x.size(-1) == 0) {
        return std::nullopt;
    }
    const std::int64_t k = x.size(-1);
    const std::int64_t n = weights.originalWeight.size(0);
    const std::int64_t rows = x.numel() / k;
    const bool groupAffine = groupAffineEnabled();
    Plan plan;
    plan.rows = rows;
    plan.splits = splits.value_or(automaticSplits(k, n, rows));
    plan.tileGroups = tileGroups.value_or(automaticTileGroups(k, n, configuration()));
    if (weights.groupAffineLayout != groupAffine) {
        return std::nullopt;
    }
    if (groupAffine) {
        const std::optional<GroupLayout> layout = groupLayout(x, weights, plan.splits);
        if (!layout) {
            return std::nullopt;
        }
        plan.rowTiles = prefillFFNRowTiles(rows, k, n);
        plan.kernel = plan.rowTiles == 1 ? Kernel::groupAffine : Kernel::groupAffinePrefillRows;
        plan.paddedRows = layout->bankRows;
        plan.grid = {plan.splits * n, layout->bankRows / (kBankRows * plan.rowTiles), 1};
        plan.threadgroup = {32 * plan.splits, 1, 1};
        return plan;
    }
    const auto layout =
        M5AffineQ4Verification::inputLayout(x, weights.originalWeight, weights.originalScales,
                                            weights.originalBiases, plan.splits, kMaximumTiledRows);
    if (!layout) {
        return std::nullopt;
    }
    const std::int64_t lanes = 32 * plan.tileGroups;
    plan.kernel = registerOperandsEnabled() ? Kernel::registerOperands : Kernel::tiled;
    plan.paddedRows = layout->paddedRows;
    plan.grid = {ceilingMultiple(n, lanes), plan.splits, 1};
    plan.threadgroup = {lanes, 1, 1};
    plan.reducesFloatPartials = plan.splits > 1;
    return plan;
}

std::optional<at::Tensor> M5TiledAffineQ4::matmul(const at::Tensor& x, const Weights& weights,
                                                  std::optional<std::int64_t> splits,
                                                  std::optional<std::int64_t> tileGroups,
                                                  GroupAffineArithmetic arithmetic) {
    const std::optional<Plan> plan = matmulPlan(x, weights, splits, tileGroups);
    if (!plan) {
        return std::nullopt;
    }
    if (plan->kernel == Kernel::groupAffine || plan->kernel == Kernel::groupAffinePrefillRows) {
        return groupAffineProjection(x, weights, plan->splits, arithmetic);
    }
    return quantizedMatmulReference(x, wordsOfTiledCodes(weights.codes), rowsOfTiled(weights.scales),
                                    rowsOfTiled(weights.biases), kGroupSize, 4)
        .to(at::kBFloat16);
}

std::optional<at::Tensor> M5TiledAffineQ4::swiglu(const at::Tensor& x, const Weights& gate,
                                                  const Weights& up) {
    const bool groupAffine = groupAffineEnabled();
    if (gate.groupAffineLayout != groupAffine || up.groupAffineLayout != groupAffine) {
        return std::nullopt;
    }
    if (groupAffine) {
        return groupAffineSwiGLU(x, gate, up);
    }
    if (gate.originalWeight.sizes() != up.originalWeight.sizes()) {
        return std::nullopt;
    }
    const auto layout = M5AffineQ4Verification::inputLayout(x, gate.originalWeight, gate.originalScales,
                                                            gate.originalBiases, 1, kMaximumTiledRows);
    if (!layout) {
        return std::nullopt;
    }
    return M5AffineQ4Verification::unpad(
        M5AffineQ4Verification::swigluKernel(wordsOfTiledCodes(gate.codes), rowsOfTiled(gate.scales),
                                             rowsOfTiled(gate.biases), wordsOfTiledCodes(up.codes),
                                             rowsOfTiled(up.scales), rowsOfTiled(up.biases), layout->input),
        *layout);
}

std::optional<M5TiledAffineQ4::GroupLayout> M5TiledAffineQ4::groupLayout(const at::Tensor& x,
                                                                         const Weights& weights,
                                                                         std::int64_t splits) {
    if (!deviceQualifies() || x.scalar_type() != at::kBFloat16 || x.dim() < 2) {
        return std::nullopt;
    }
    const std::int64_t k = x.size(-1);
    if (k == 0 || k != 8 * weights.originalWeight.size(1)) {
        return std::nullopt;
    }
    const std::int64_t rows = x.numel() / k;
    if (rows < 1 || rows != x.size(-2) || (rows > kMaximumTiledRows && !groupAffinePrefillEnabled()) ||
        !isPartitionCount(splits) || k % (kGroupSize * splits) != 0 || k / splits < 512) {
        return std::nullopt;
    }
    GroupLayout layout;
    layout.rows = rows;
    layout.bankRows = ceilingMultiple(rows, kBankRows);
    layout.outputSize = weights.originalWeight.size(0);
    layout.outputShape = x.sizes().vec();
    layout.outputShape.back() = layout.outputSize;
    layout.input = x.reshape({rows, k});
    const at::Tensor sums =
        layout.input.to(at::kFloat).reshape({rows, k / kGroupSize, kGroupSize}).sum(-1).t();
    layout.sums = at::constant_pad_nd(sums, {0, layout.bankRows - rows}, 0).contiguous();
    return layout;
}

std::optional<at::Tensor> M5TiledAffineQ4::groupAffineProjection(const at::Tensor& x, const Weights& weights,
                                                                 std::int64_t splits,
                                                                 GroupAffineArithmetic arithmetic) {
    const std::optional<GroupLayout> layout = groupLayout(x, weights, splits);
    if (!layout) {
        return std::nullopt;
    }
    return groupAffineProduct(*layout, weights, splits, arithmetic)
        .to(at::kBFloat16)
        .reshape(layout->outputShape);
}

std::optional<at::Tensor> M5TiledAffineQ4::groupAffineSwiGLU(const at::Tensor& x, const Weights& gate,
                                                             const Weights& up) {
    if (gate.originalWeight.sizes() != up.originalWeight.sizes()) {
        return std::nullopt;
    }
    const std::optional<GroupLayout> layout = groupLayout(x, gate, 1);
    if (!layout) {
        return std::nullopt;
    }
    const std::int64_t splits = groupAffinePartitionCount(x.size(-1), layout->outputSize, layout->rows);
    // The fused kernel always runs standard arithmetic, whatever the layer's own setting.
    const at::Tensor gated = groupAffineProduct(*layout, gate, splits, GroupAffineArithmetic::standard);
    const at::Tensor upped = groupAffineProduct(*layout, up, splits, GroupAffineArithmetic::standard);
    return bfloat16SwiGLU(gated.to(at::kBFloat16), upped.to(at::kBFloat16)).reshape(layout->outputShape);
}

M5TiledAffineQ4::NibblePosition M5TiledAffineQ4::groupPackedPosition(std::int64_t element) noexcept {
    const std::int64_t pair = element / 2;
    const std::int64_t w = pair % 16;
    return {2 * ((w % 8) / 2) + pair / 16, 4 * (element % 2) + (w % 2) + (w >= 8 ? 2 : 0)};
}

std::array<std::int32_t, 64> M5TiledAffineQ4::unpackGroupPackedLane(
    const std::array<std::uint32_t, 8>& words, GroupAffineArithmetic arithmetic) noexcept {
    // The kernel ORs a code into the half 0x6400 (1024, unit step) and subtracts a centre of 1024 or
    // 1032; in integers that leaves q or q − 8.
    const std::int32_t offset = GroupAffineAccumulator::codeOffset(arithmetic);
    std::array<std::int32_t, 64> values{};
    const auto store = [&](std::int64_t pair, std::uint32_t bits) {
        values[static_cast<std::size_t>(2 * pair)] = static_cast<std::int32_t>(bits & 0xFFU) - offset;
        values[static_cast<std::size_t>(2 * pair + 1)] =
            static_cast<std::int32_t>((bits >> 16) & 0xFFU) - offset;
    };
    for (std::int64_t w = 0; w < 8; ++w) {
        const std::uint32_t word = words[static_cast<std::size_t>(w)];
        const std::uint32_t low = word & 0x0F0F0F0FU;
        const std::uint32_t high = (word >> 4) & 0x0F0F0F0FU;
        const std::int64_t at = 16 * (w & 1) + 2 * (w >> 1);
        store(at, low & 0x00FF00FFU);
        store(at + 1, high & 0x00FF00FFU);
        store(at + 8, (low >> 8) & 0x00FF00FFU);
        store(at + 9, (high >> 8) & 0x00FF00FFU);
    }
    return values;
}

at::Tensor M5TiledAffineQ4::groupPackedCodes(const at::Tensor& weight) {
    // Which (input, weight row) pair each lane element stands for is the accelerator's cooperative
    // matrix layout, which this build cannot ask; element i of lane L stands for input i of weight
    // row L of the block until it can. The word and nibble placement is the kernel's own.
    const std::int64_t n = weight.size(0);
    const std::int64_t groups = weight.size(1) * 8 / kGroupSize;
    const at::Tensor codes = unpackCodes(weight, 4)
                                 .to(at::kLong)
                                 .reshape({n / kBlockRows, kBlockRows, groups, kGroupSize})
                                 .permute({0, 2, 1, 3});  // [block, group, lane, element]
    at::Tensor words = at::zeros({n / kBlockRows, groups, kBlockRows, 8}, at::kLong);
    for (std::int64_t element = 0; element < kGroupSize; ++element) {
        const NibblePosition position = groupPackedPosition(element);
        words.select(3, position.word)
            .bitwise_or_(codes.select(3, element) * (std::int64_t{1} << (4 * position.nibble)));
    }
    // Words 0..3 of lane L go to entry L, words 4..7 to entry L + 32.
    const at::Tensor entries = words.reshape({n / kBlockRows, groups, kBlockRows, 2, 4})
                                   .permute({0, 1, 3, 2, 4})
                                   .reshape({n / kBlockRows, groups, 2 * kBlockRows, 4});
    return astype(entries.contiguous(), DType::int64, DType::uint32);
}

}  // namespace zandrel
