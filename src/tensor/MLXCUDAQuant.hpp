#pragma once

#include <optional>
#include <string_view>

namespace zandrel {

// The choice among native and dense quantized computation that "ZANDREL_MLX_CUDA_NATIVE_QUANT"
// names. No route of this build consults it; it is parsed so that the setting is understood and
// reported consistently.
struct MLXCUDAQuant {
    enum class Mode { automatic, native, dense };

    // "automatic", "native" or "dense".
    static std::string_view modeName(Mode mode) noexcept;

    // Trimmed and lower-cased: absent, empty, "auto", "automatic" → automatic; "1", "true", "yes",
    // "on", "native" → native; "0", "false", "no", "off", "dense" → dense; anything else automatic.
    static Mode parseMode(std::optional<std::string_view> text);

    // The process's setting, read once.
    static Mode mode();

    static bool preferNativeQuant() { return mode() == Mode::native; }
};

}  // namespace zandrel
