#include "tensor/QuantizedVerificationBackend.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "tensor/ComputeDeviceCapabilities.hpp"
#include "tensor/M5AffineQ4Verification.hpp"

namespace zandrel {
namespace {

// The projections of the 5120-wide 4-bit model that the verification kernels were tuned on.
constexpr std::array<std::pair<std::int64_t, std::int64_t>, 7> kM5Shapes{{
    {5120, 17408},
    {17408, 5120},
    {5120, 14336},
    {5120, 16384},
    {5120, 98624},
    {5120, 248320},
    {6144, 5120},
}};

}  // namespace

std::string_view quantizedVerificationBackendName(QuantizedVerificationBackend backend) noexcept {
    return backend == QuantizedVerificationBackend::m5Matrix ? "m5Matrix" : "reference";
}

std::optional<QuantizedVerificationBackend> quantizedVerificationBackend(std::string_view name) noexcept {
    if (name == "reference") {
        return QuantizedVerificationBackend::reference;
    }
    if (name == "m5Matrix") {
        return QuantizedVerificationBackend::m5Matrix;
    }
    return std::nullopt;
}

std::optional<std::int64_t> matrixSplits(QuantizedVerificationBackend backend, std::int64_t inputSize,
                                         std::int64_t outputSize) noexcept {
    if (backend != QuantizedVerificationBackend::m5Matrix) {
        return std::nullopt;
    }
    const std::pair<std::int64_t, std::int64_t> shape{inputSize, outputSize};
    if (std::find(kM5Shapes.begin(), kM5Shapes.end(), shape) == kM5Shapes.end()) {
        return std::nullopt;
    }
    return 1;
}

bool m5Supported() {
    return currentComputeDeviceCapabilities().defaultDeviceIsGPU &&
           M5AffineQ4Verification::hardwareSupported();
}

}  // namespace zandrel
