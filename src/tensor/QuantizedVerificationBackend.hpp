#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zandrel {

// The kernels a quantized layer may use while speculative tokens are verified.
enum class QuantizedVerificationBackend { reference, m5Matrix };

// "reference" or "m5Matrix".
std::string_view quantizedVerificationBackendName(QuantizedVerificationBackend backend) noexcept;

// The back end spelled exactly `name`, or nothing.
std::optional<QuantizedVerificationBackend> quantizedVerificationBackend(std::string_view name) noexcept;

// The K-partition count the back end's kernels use for a projection of `inputSize` inputs to
// `outputSize` outputs; nothing for a shape it has no kernels tuned for (and always for reference).
std::optional<std::int64_t> matrixSplits(QuantizedVerificationBackend backend, std::int64_t inputSize,
                                         std::int64_t outputSize) noexcept;

// The default device is a GPU with the 4-bit verification kernels' hardware.
bool m5Supported();

}  // namespace zandrel
