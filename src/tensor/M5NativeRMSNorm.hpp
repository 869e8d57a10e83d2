#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tensor/M5NativeEncoder.hpp"
#include "tensor/M5NativeHazards.hpp"
#include "tensor/M5NativeLibraryOptions.hpp"

namespace zandrel {

// Residual addition and RMS normalisation of rows of 5120 bfloat16 values in one threadgroup of 1024
// threads per row, writing in the same pass the group sums the next 4-bit projection takes. The
// kernel body is not part of this build; its arithmetic (reference), dispatch and hazards are.
class M5NativeRMSNorm {
public:
    static constexpr std::int64_t width = 5120;
    static constexpr std::int64_t threads = 1024;
    static constexpr const char* function = "pelio_native_residual_rms_sums";

    // smallProjectionSums picks the small projection's row-quad sums over the [80, bankRows] layout.
    explicit M5NativeRMSNorm(bool smallProjectionSums = false) : smallProjectionSums_(smallProjectionSums) {}

    bool smallProjectionSums() const noexcept { return smallProjectionSums_; }
    static M5NativeLibraryOptions libraryOptions() { return M5NativeLibraryOptions::fixedVersion(); }
    // The line in front of the kernel text that selects the sums layout.
    std::string sourcePrefix() const;
    // Throws M5NativeError threadgroupGeometry when the pipeline allows fewer than 1024 threads.
    static void checkPipelineThreads(std::int64_t maximumThreadsPerThreadgroup);

    // Buffers hold rows × 10240 bytes from their offsets (the residual from 0); without a residual
    // the input is bound in its place.
    struct Buffers {
        const M5NativeBuffer* input = nullptr;
        const M5NativeBuffer* residual = nullptr;
        const M5NativeBuffer* weight = nullptr;
        const M5NativeBuffer* combined = nullptr;
        const M5NativeBuffer* normalized = nullptr;
        const M5NativeBuffer* sums = nullptr;
        std::int64_t inputOffset = 0;
        std::int64_t weightOffset = 0;
        std::int64_t combinedOffset = 0;
        std::int64_t normalizedOffset = 0;
    };
    void encode(M5NativeEncoder& encoder, const Buffers& buffers, std::int64_t rows, float epsilon,
                M5NativeHazards* hazards = nullptr) const;

    struct Result {
        // bfloat16 [rows, 5120]: x + residual rounded to bfloat16, or x.
        at::Tensor combined;
        // bfloat16 [rows, 5120]: weight × bfloat16(combined × inverse RMS), rounded to bfloat16.
        at::Tensor normalized;
        // float32 [80, bankRows], or [bankRows/4, 320, 4] for the small projection; zero past `rows`.
        at::Tensor sums;
    };
    // The kernel's arithmetic in its order on the CPU; x, residual and weight are bfloat16.
    Result reference(const at::Tensor& x, const std::optional<at::Tensor>& residual, const at::Tensor& weight,
                     float epsilon) const;

private:
    bool smallProjectionSums_;
};

}  // namespace zandrel
