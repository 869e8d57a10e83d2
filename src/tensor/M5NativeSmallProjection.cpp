#include "tensor/M5NativeSmallProjection.hpp"

#include <ATen/ATen.h>

#include <array>
#include <stdexcept>

#include "tensor/M5NativeError.hpp"
#include "tensor/PortableQuantizedLinear.hpp"

namespace zandrel {
namespace {

float sumOfFour(const float* a) {
    return a[0] + a[1] + a[2] + a[3];
}

}  // namespace

M5NativeSmallProjection::Weights M5NativeSmallProjection::Weights::make(const at::Tensor& weight,
                                                                        const at::Tensor& scales,
                                                                        const at::Tensor& biases,
                                                                        M5NativeDevice& device) {
    const bool fits = weight.scalar_type() == at::kInt && weight.dim() == 2 && weight.size(0) % 8 == 0 &&
                      weight.size(0) > 0 && weight.size(1) > 0 && (weight.size(1) * 8) % 512 == 0 &&
                      scales.scalar_type() == at::kBFloat16 && biases.scalar_type() == at::kBFloat16 &&
                      scales.sizes() == at::IntArrayRef{weight.size(0), weight.size(1) / 8} &&
                      biases.sizes() == scales.sizes();
    if (!fits) {
        throw M5NativeError(
            M5NativeErrorCase::incompatibleWeights,
            "the small projection needs uint32 [n, k/8] codes with bfloat16 [n, k/64] scales and "
            "biases, k a multiple of 512 and n of 8");
    }
    return Weights{M5NativeArrayBuffer(weight, DType::uint32, device),
                   M5NativeArrayBuffer(scales, DType::bfloat16, device),
                   M5NativeArrayBuffer(biases, DType::bfloat16, device), weight.size(1) * 8, weight.size(0)};
}

M5NativeSmallProjection::M5NativeSmallProjection(M5NativeDevice& device, std::int64_t inputSize,
                                                 std::int64_t outputSize, std::int64_t simdgroups,
                                                 bool precomputeBiasSums)
    : inputSize_(inputSize),
      outputSize_(outputSize),
      rowsPerGroup_(outputSize < 512 ? 2 : 4),
      simdgroups_(simdgroups),
      function_("pelio_native_scalar_" + std::to_string(inputSize) + "_" + std::to_string(outputSize)) {
    requireNative(inputSize >= 512 && inputSize % 512 == 0,
                  "small projection inputs are a positive multiple of 512");
    requireNative(simdgroups == 2 || simdgroups == 4, "small projections run 2 or 4 SIMD groups");
    requireNative(outputSize >= 1 && outputSize % (4 * simdgroups) == 0,
                  "small projection outputs are a multiple of 4 per SIMD group");
    if (precomputeBiasSums) {
        requireNative(outputSize >= 512, "precomputed bias sums need at least 512 outputs");
        biasSums_ = allocateNativeBuffer(device, inputSize * 4, M5NativeStorage::privateStorage, true,
                                         "the bias sums");
    }
}

void M5NativeSmallProjection::encode(M5NativeEncoder& encoder, const M5NativeBuffer& input,
                                     const M5NativeBuffer& output, const Weights& weights, std::int64_t rows,
                                     std::int64_t inputOffset, std::int64_t outputOffset, bool sumsPrepared,
                                     std::optional<std::int64_t> outputColumns,
                                     M5NativeHazards* hazards) const {
    using Access = M5NativeHazards::Access;
    requireNative(rows >= 1, "a small projection needs at least one row");
    requireNative(weights.inputSize == inputSize_ && weights.outputSize == outputSize_,
                  "the weights do not have the projection's shape");
    const std::int64_t columns = outputColumns.value_or(outputSize_);
    requireNative(columns >= 1 && columns <= outputSize_ && columns % (4 * simdgroups_) == 0,
                  "output columns are a multiple of 4 per SIMD group within the outputs");
    requireNative(inputOffset >= 0 && inputOffset % 8 == 0 && outputOffset >= 0,
                  "misaligned small projection offsets");
    const std::int64_t paddedRows = (rows + rowsPerGroup_ - 1) / rowsPerGroup_ * rowsPerGroup_;
    const std::int64_t inputBytes = paddedRows * inputSize_ * 2;
    const std::int64_t outputBytes = paddedRows * outputSize_ * 2;
    requireNative(inputOffset + inputBytes <= input.length() && outputOffset + outputBytes <= output.length(),
                  "the small projection's buffers do not hold its padded rows");
    const Access inputRange(input, inputOffset, inputBytes);
    std::vector<Access> reads{inputRange};

    M5NativeDispatch main;
    main.function = function_;
    main.buffers = {{0, weights.codes.buffer().get(), weights.codes.offset()},
                    {1, weights.scales.buffer().get(), weights.scales.offset()},
                    {2, weights.biases.buffer().get(), weights.biases.offset()},
                    {3, &input, inputOffset},
                    {4, &output, outputOffset}};
    main.grid = {(rows + rowsPerGroup_ - 1) / rowsPerGroup_, columns / (4 * simdgroups_), 1};
    main.threadgroup = {32 * simdgroups_, 1, 1};

    if (biasSums_ == nullptr) {
        requireNative(!sumsPrepared, "prepared sums need a projection that precomputes them");
    } else {
        requireNative(paddedRows <= 16, "precomputed bias sums cover at most 16 rows");
        const std::int64_t threads = paddedRows / 4 * (inputSize_ / 16);
        const Access sumsRange(*biasSums_, 0, threads * 16);
        if (!sumsPrepared) {
            M5NativeDispatch sums;
            sums.function = biasSumsFunction;
            sums.buffers = {{0, &input, inputOffset}, {1, biasSums_.get(), 0}};
            sums.unit = M5NativeDispatch::GridUnit::threads;
            sums.grid = {threads, 1, 1};
            sums.threadgroup = {64, 1, 1};
            M5NativeHazards::encode(encoder, hazards, sums, {inputRange}, {sumsRange});
        }
        reads.push_back(sumsRange);
        main.buffers.push_back({5, biasSums_.get(), 0});
    }
    M5NativeHazards::encode(encoder, hazards, main, reads, {Access(output, outputOffset, outputBytes)});
}

at::Tensor M5NativeSmallProjection::serialProduct(const at::Tensor& x, const at::Tensor& weight,
                                                  const at::Tensor& scales, const at::Tensor& biases) {
    const std::int64_t k = x.size(-1);
    const std::int64_t rows = x.numel() / k;
    const std::int64_t n = weight.size(0);
    requireNative(k % 512 == 0 && weight.size(1) * 8 == k && scales.size(1) * 64 == k,
                  "serial product shapes");
    const at::Tensor input = x.reshape({rows, k}).to(at::kFloat).contiguous();
    const at::Tensor words = weight.contiguous();
    const at::Tensor scale = scales.to(at::kFloat).contiguous();
    const at::Tensor bias = biases.to(at::kFloat).contiguous();
    at::Tensor output = at::empty({rows, n}, at::kFloat);
    const float* in = input.data_ptr<float>();
    const auto* code = reinterpret_cast<const std::uint32_t*>(words.data_ptr<std::int32_t>());
    const float* s = scale.data_ptr<float>();
    const float* b = bias.data_ptr<float>();
    float* out = output.data_ptr<float>();
    const std::int64_t groups = k / 64;
    for (std::int64_t m = 0; m < rows; ++m) {
        for (std::int64_t r = 0; r < n; ++r) {
            std::array<float, 32> lanes{};
            for (std::int64_t block = 0; block < k; block += 512) {
                for (std::int64_t lane = 0; lane < 32; ++lane) {
                    const std::int64_t start = block + 16 * lane;
                    const float* a = in + m * k + start;
                    const std::uint32_t* w = code + r * (k / 8) + start / 8;
                    const std::array<std::uint32_t, 4> quarters{w[0] & 0xFFFFU, w[0] >> 16, w[1] & 0xFFFFU,
                                                                w[1] >> 16};
                    float sum = 0.0F;
                    float partial = 0.0F;
                    for (std::size_t i = 0; i < 4; ++i) {
                        const float* four = a + 4 * i;
                        const std::uint32_t q = quarters[i];
                        sum += sumOfFour(four);
                        partial += four[0] * static_cast<float>(q & 15U) +
                                   four[1] * static_cast<float>((q >> 4) & 15U) +
                                   four[2] * static_cast<float>((q >> 8) & 15U) +
                                   four[3] * static_cast<float>((q >> 12) & 15U);
                    }
                    const std::int64_t group = r * groups + start / 64;
                    lanes[static_cast<std::size_t>(lane)] += s[group] * partial + sum * b[group];
                }
            }
            float total = 0.0F;
            for (const float lane : lanes) {
                total += lane;
            }
            out[m * n + r] = total;
        }
    }
    return output;
}

at::Tensor M5NativeSmallProjection::rowQuadSums(const at::Tensor& values) {
    const std::int64_t k = values.size(-1);
    const std::int64_t rows = values.numel() / k;
    requireNative(k % 16 == 0, "row-quad sums need whole chunks of 16");
    const std::int64_t quads = (rows + 3) / 4;
    const at::Tensor input = values.reshape({rows, k}).to(at::kFloat).contiguous();
    at::Tensor sums = at::zeros({quads, k / 16, 4}, at::kFloat);
    const float* in = input.data_ptr<float>();
    float* out = sums.data_ptr<float>();
    for (std::int64_t row = 0; row < rows; ++row) {
        for (std::int64_t chunk = 0; chunk < k / 16; ++chunk) {
            float total = 0.0F;
            for (std::int64_t step = 0; step < 4; ++step) {
                total += sumOfFour(in + row * k + 16 * chunk + 4 * step);
            }
            out[((row / 4) * (k / 16) + chunk) * 4 + row % 4] = total;
        }
    }
    return sums;
}

std::optional<M5NativeSmallProjection::Weights> nativeSmallProjectionWeights(const QuantizedLinear& linear,
                                                                             M5NativeDevice& device) {
    if (!PortableQuantizedLinear::qualifiesForNativeSmallProjection(linear)) {
        return std::nullopt;
    }
    return M5NativeSmallProjection::Weights::make(linear.weight, linear.scales, linear.biases, device);
}

}  // namespace zandrel
