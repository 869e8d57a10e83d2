#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tensor/ComputeDeviceCapabilities.hpp"
#include "tensor/M5NativeArrayBuffer.hpp"
#include "tensor/M5NativeDevice.hpp"
#include "tensor/M5NativeEncoder.hpp"
#include "tensor/M5NativeHazards.hpp"
#include "tensor/M5NativeLibraryOptions.hpp"
#include "tensor/M5TiledAffineQ4.hpp"
#include "tensor/QuantizedLinear.hpp"
#include "tensor/QuantizedVerificationBackend.hpp"

namespace zandrel {

// The graph-free SwiGLU feed-forward block (hidden 5120, intermediate 17408) over group-packed 4-bit
// weights, encoded into the caller's compute encoder in five stages. The kernel bodies are not part
// of this build; the weights, scratch sizes, dispatches and their hazard ranges are.
class M5NativeFFN {
public:
    static constexpr std::int64_t hidden = 5120;
    static constexpr std::int64_t intermediate = 17408;

    // The compile options of every native kernel library on `device`'s system.
    static M5NativeLibraryOptions libraryOptions(
        const ComputeDeviceCapabilities& device = currentComputeDeviceCapabilities()) {
        return M5NativeLibraryOptions::forSystem(device);
    }

    // One projection's group-packed weights as device views.
    struct Projection {
        // Keeps the prepared arrays the views alias alive.
        M5TiledAffineQ4::Weights owner;
        M5NativeArrayBuffer codes;
        M5NativeArrayBuffer scales;
        M5NativeArrayBuffer biases;

        std::int64_t inputSize() const { return 8 * owner.originalWeight.size(1); }
        std::int64_t outputSize() const { return owner.originalWeight.size(0); }

        // Throws M5NativeError incompatibleWeights unless the weights are group-packed.
        static Projection make(const M5TiledAffineQ4::Weights& weights, M5NativeDevice& device);
    };

    struct Weights {
        Projection gate;
        Projection up;
        Projection down;
        // Throws M5NativeError incompatibleWeights unless gate and up are [17408, 640] and down
        // [5120, 2176] as loaded.
        static Weights make(Projection gate, Projection up, Projection down);
    };

    // Scratch for up to `rows` rows, a positive multiple of 16.
    struct Workspace {
        std::int64_t rows = 0;
        // float32 [80, rows] group sums of the input.
        std::shared_ptr<M5NativeBuffer> inputSums;
        // bfloat16 [rows, 34816]: gate columns, then up columns.
        std::shared_ptr<M5NativeBuffer> gateUp;
        // bfloat16 [rows, 17408].
        std::shared_ptr<M5NativeBuffer> activated;
        // float32 [272, rows] group sums of the activation.
        std::shared_ptr<M5NativeBuffer> activationSums;

        static constexpr std::int64_t inputSumsBytesPerRow = 320;
        static constexpr std::int64_t gateUpBytesPerRow = 69632;
        static constexpr std::int64_t activatedBytesPerRow = 34816;
        static constexpr std::int64_t activationSumsBytesPerRow = 1088;

        // Throws M5NativeError allocation when the device refuses a buffer.
        static Workspace make(M5NativeDevice& device, bool untracked = false, std::int64_t rows = 16);
    };

    // Whether the first stage computes the input sums or the caller has written them already.
    enum class InputSums { compute, provided };

    explicit M5NativeFFN(bool fuseActivationSums = false) : fuseActivationSums_(fuseActivationSums) {}

    bool fuseActivationSums() const noexcept { return fuseActivationSums_; }
    // The five kernel functions in stage order.
    std::vector<std::string> pipelineFunctions() const;

    // input: bfloat16 [rows, 5120] from `inputOffset`; output: bfloat16 [rows rounded up to 16, 5120].
    void encode(M5NativeEncoder& encoder, const M5NativeBuffer& input, const M5NativeBuffer& output,
                const Weights& weights, const Workspace& workspace, std::int64_t rows,
                InputSums inputSums = InputSums::compute, std::int64_t inputOffset = 0,
                M5NativeHazards* hazards = nullptr) const;

    // Binds a projection's codes, scales and biases at first, first + 1 and first + 2.
    static void bindProjection(M5NativeDispatch& dispatch, int first, const Projection& projection);

private:
    bool fuseActivationSums_;
};

// `linear`'s weights packed for the native projections, or nothing when it does not qualify under
// `backend`. Throws what the views throw.
std::optional<M5NativeFFN::Projection> nativeProjectionWeights(
    QuantizedLinear& linear, M5NativeDevice& device,
    QuantizedVerificationBackend backend = QuantizedVerificationBackend::m5Matrix);

}  // namespace zandrel
