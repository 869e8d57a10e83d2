#include "tensor/PackedAffineQ4Prefill.hpp"

#include <ATen/ATen.h>
#include <c10/util/BFloat16.h>

#include <bit>
#include <cmath>

#include "tensor/ComputeDeviceCapabilities.hpp"
#include "tensor/M5AffineQ4Verification.hpp"
#include "tensor/QuantizedMatmul.hpp"

namespace zandrel {
namespace {

constexpr std::int64_t kGroupSize = 64;
constexpr std::int64_t kThreadsPerThreadgroup = 128;
// The delta-net input projection of the 27B hybrid model, the only shape the repaired engine knows.
constexpr std::int64_t kRepairedInputs = 5120;
constexpr std::int64_t kRepairedOutputs = 16384;
constexpr std::int64_t kRepairRowsPerBlock = 8;
constexpr std::int64_t kRepairColumnsPerBlock = 256;
constexpr std::int64_t kRepairBatchColumns = 8;
constexpr std::int64_t kRepairLanes = 32;

std::int64_t ceilDiv(std::int64_t value, std::int64_t divisor) {
    return (value + divisor - 1) / divisor;
}

bool validTile(std::int64_t tile) {
    return tile == 32 || tile == 64;
}

bool operandsQualify(const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales,
                     const at::Tensor& biases) {
    if (x.scalar_type() != at::kBFloat16 || scales.scalar_type() != at::kBFloat16 ||
        biases.scalar_type() != at::kBFloat16 || weight.scalar_type() != at::kInt || x.dim() < 2 ||
        weight.dim() != 2) {
        return false;
    }
    const std::int64_t k = x.size(-1);
    const std::int64_t n = weight.size(0);
    return k > 0 && k % kGroupSize == 0 && weight.size(1) == k / 8 && scales.dim() == 2 &&
           scales.size(0) == n && scales.size(1) == k / kGroupSize && biases.sizes() == scales.sizes();
}

std::vector<AcceleratorKernelLaunch> repairedLaunches(std::int64_t paddedRows) {
    const std::vector<KernelTemplateArgument> wideTile{
        {"BM", std::int64_t{64}}, {"BN", std::int64_t{64}}, {"Step", std::int64_t{64}}};
    return {
        {std::string(PackedAffineQ4Prefill::kRoundingKernel),
         wideTile,
         {kRepairedOutputs / 64 * kThreadsPerThreadgroup, paddedRows / 64, 1},
         {kThreadsPerThreadgroup, 1, 1}},
        {std::string(PackedAffineQ4Prefill::kRepairKernel),
         {},
         {kRepairedOutputs / kRepairColumnsPerBlock * kRepairLanes, paddedRows / kRepairRowsPerBlock, 1},
         {kRepairLanes, 1, 1}},
    };
}

}  // namespace

std::optional<PackedAffineQ4Prefill::Plan> PackedAffineQ4Prefill::plan(
    const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales, const at::Tensor& biases,
    Engine engine, std::int64_t tileM, std::int64_t tileN) {
    const ComputeDeviceCapabilities device = currentComputeDeviceCapabilities();
    if (!device.defaultDeviceIsGPU || !operandsQualify(x, weight, scales, biases) || !validTile(tileM) ||
        !validTile(tileN)) {
        return std::nullopt;
    }
    if (engine != Engine::simd && !M5AffineQ4Verification::hardwareSupported()) {
        return std::nullopt;
    }
    Plan plan;
    plan.engine = engine;
    plan.inputSize = x.size(-1);
    plan.outputSize = weight.size(0);
    plan.rows = x.numel() / plan.inputSize;
    plan.paddedRows = engine == Engine::simd ? plan.rows : ceilDiv(plan.rows, tileM) * tileM;
    if (engine == Engine::repairedTensor) {
        if (tileM != 64 || tileN != 64 || plan.inputSize != kRepairedInputs ||
            plan.outputSize != kRepairedOutputs) {
            return std::nullopt;
        }
        plan.launches = repairedLaunches(plan.paddedRows);
        return plan;
    }
    const std::int64_t step = engine == Engine::wideTensor ? 64 : 32;
    plan.launches.push_back(
        {std::string(engine == Engine::simd ? kSIMDKernel : kTensorKernel),
         {{"BM", tileM}, {"BN", tileN}, {"Step", step}},
         {ceilDiv(plan.outputSize, tileN) * kThreadsPerThreadgroup, ceilDiv(plan.paddedRows, tileM), 1},
         {kThreadsPerThreadgroup, 1, 1}});
    return plan;
}

std::optional<at::Tensor> PackedAffineQ4Prefill::matmul(const at::Tensor& x, const at::Tensor& weight,
                                                        const at::Tensor& scales, const at::Tensor& biases,
                                                        Engine engine, std::int64_t tileM,
                                                        std::int64_t tileN) {
    const std::optional<Plan> chosen = plan(x, weight, scales, biases, engine, tileM, tileN);
    if (!chosen) {
        return std::nullopt;
    }
    // The padded rows go through the product as the kernels would take them, so that what callers
    // see never depends on rows they did not ask for.
    at::Tensor rows = x.reshape({chosen->rows, chosen->inputSize});
    if (chosen->paddedRows > chosen->rows) {
        rows =
            at::cat({rows, at::zeros({chosen->paddedRows - chosen->rows, chosen->inputSize}, x.options())});
    }
    const at::Tensor product = quantizedMatmul(rows, weight, scales, biases, kGroupSize, 4);
    std::vector<std::int64_t> shape = x.sizes().vec();
    shape.back() = chosen->outputSize;
    return product.narrow(0, 0, chosen->rows).to(at::kBFloat16).reshape(shape);
}

bool PackedAffineQ4Prefill::roundingNeedsRepair(float value, float peak) noexcept {
    if (!std::isfinite(value)) {
        return true;
    }
    const float magnitude = std::fabs(value);
    const float midpoint =
        std::bit_cast<float>((std::bit_cast<std::uint32_t>(magnitude) & 0xFFFF0000U) | 0x8000U);
    return std::fabs(magnitude - midpoint) <= peak * 0x1p-17F;
}

std::uint32_t PackedAffineQ4Prefill::roundingRecord(float value, float peak) noexcept {
    const std::uint32_t rounded = c10::BFloat16(value).x;
    return rounded | (roundingNeedsRepair(value, peak) ? 0x10000U : 0U);
}

PackedAffineQ4Prefill::RepairBlock PackedAffineQ4Prefill::repairBlock(const at::Tensor& records) {
    const at::Tensor flagged = at::bitwise_and(records.to(at::kInt), 0x10000).ne(0).any(0);
    RepairBlock block;
    const auto flags = flagged.accessor<bool, 1>();
    for (std::int64_t column = 0; column < flagged.size(0); ++column) {
        if (flags[column]) {
            block.columns.push_back(column);
        }
    }
    block.batches = ceilDiv(static_cast<std::int64_t>(block.columns.size()), kRepairBatchColumns);
    return block;
}

}  // namespace zandrel
