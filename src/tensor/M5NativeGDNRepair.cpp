#include "tensor/M5NativeGDNRepair.hpp"

#include <ATen/ATen.h>

#include <bit>
#include <cmath>
#include <stdexcept>

namespace zandrel {
namespace {

constexpr std::int64_t kInputBytes = M5NativeGDNRepair::rows * M5NativeGDNRepair::inputSize * 2;
constexpr std::int64_t kOutputBytes = M5NativeGDNRepair::rows * M5NativeGDNRepair::outputSize * 2;

std::shared_ptr<M5NativeBuffer> scratch(M5NativeDevice& device, std::int64_t length) {
    return allocateNativeBuffer(device, length, M5NativeStorage::privateStorage, true, "the repair scratch");
}

at::Tensor flaggedMask(const at::Tensor& values, bool narrowMargin) {
    const at::Tensor input = values.to(at::kFloat).contiguous();
    at::Tensor mask = at::empty(input.sizes(), at::kBool);
    const float* in = input.data_ptr<float>();
    bool* out = mask.data_ptr<bool>();
    for (std::int64_t i = 0; i < input.numel(); ++i) {
        out[i] = M5NativeGDNRepair::flagged(in[i], narrowMargin);
    }
    return mask;
}

}  // namespace

M5NativeGDNRepair::M5NativeGDNRepair(M5NativeDevice& device, bool narrowMargin)
    : narrowMargin_(narrowMargin),
      counts_(scratch(device, countsBytes)),
      cells_(scratch(device, cellsBytes)) {}

bool M5NativeGDNRepair::flagged(float value, bool narrowMargin) noexcept {
    const float margin = narrowMargin ? 4e-6F : 1e-5F;
    const float m = std::fabs(value);
    const float mid = std::bit_cast<float>((std::bit_cast<std::uint32_t>(m) & 0xFFFF0000U) | 0x8000U);
    return std::fabs(m - mid) <= margin * (1.0F + m);
}

M5NativeGDNRepair::CandidateCells M5NativeGDNRepair::candidateCells(const at::Tensor& values,
                                                                    bool narrowMargin) {
    if (values.dim() != 2 || values.size(0) != rows || values.size(1) % 32 != 0) {
        throw std::invalid_argument("candidate values are [16, a multiple of 32]");
    }
    const at::Tensor mask = flaggedMask(values, narrowMargin);
    const bool* flags = mask.data_ptr<bool>();
    const std::int64_t columns = values.size(1);
    CandidateCells result;
    for (std::int64_t block = 0; block < columns / 32; ++block) {
        std::vector<std::uint16_t> cells;
        for (std::int64_t cell = 0; cell < rows * 32; ++cell) {
            if (flags[(cell / 32) * columns + block * 32 + cell % 32]) {
                cells.push_back(static_cast<std::uint16_t>(cell));
            }
        }
        result.counts.push_back(static_cast<std::uint32_t>(cells.size()));
        result.cells.push_back(std::move(cells));
    }
    return result;
}

at::Tensor M5NativeGDNRepair::repaired(const at::Tensor& fast, const at::Tensor& serial, bool narrowMargin) {
    if (fast.sizes() != serial.sizes()) {
        throw std::invalid_argument("the fast and serial outputs differ in shape");
    }
    return at::where(flaggedMask(fast, narrowMargin), serial.to(at::kFloat), fast.to(at::kFloat))
        .to(at::kBFloat16);
}

void M5NativeGDNRepair::encode(M5NativeEncoder& encoder, const M5NativeBuffer& input,
                               const M5NativeBuffer& sums, const M5NativeBuffer& output, std::int64_t offset,
                               const M5NativeSmallProjection::Weights& serial,
                               const M5NativeFFN::Projection& packed, M5NativeHazards& hazards) const {
    using Access = M5NativeHazards::Access;
    if (offset < 0 || output.length() < offset + kOutputBytes || input.length() < kInputBytes) {
        throw std::invalid_argument("the repair's buffers do not hold 16 rows");
    }
    const Access inputRange(input, 0, kInputBytes);
    const Access outputRange(output, offset, kOutputBytes);

    M5NativeDispatch candidates;
    candidates.function = candidatesFunction;
    M5NativeFFN::bindProjection(candidates, 0, packed);
    candidates.buffers.push_back({3, &input, 0});
    candidates.buffers.push_back({4, &output, offset});
    candidates.buffers.push_back({5, counts_.get(), 0});
    candidates.buffers.push_back({6, cells_.get(), 0});
    candidates.buffers.push_back({7, &sums, 0});
    candidates.grid = {blocks, 1, 1};
    candidates.threadgroup = {64, 1, 1};
    M5NativeHazards::encode(encoder, &hazards, candidates, {inputRange, Access(sums)},
                            {outputRange, Access(*counts_), Access(*cells_)});

    // Buffers 3 to 6 stay bound from the candidate pass; the repair rebinds only the weights.
    M5NativeDispatch repair;
    repair.function = repairFunction;
    repair.buffers = {{0, serial.codes.buffer().get(), serial.codes.offset()},
                      {1, serial.scales.buffer().get(), serial.scales.offset()},
                      {2, serial.biases.buffer().get(), serial.biases.offset()}};
    repair.grid = {blocks, 1, 1};
    repair.threadgroup = {256, 1, 1};
    M5NativeHazards::encode(encoder, &hazards, repair, {inputRange, Access(*counts_), Access(*cells_)},
                            {outputRange});
}

}  // namespace zandrel
