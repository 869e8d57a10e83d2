#include "tensor/MLXCUDAQuant.hpp"

#include <string>

#include "platform/Environment.hpp"
#include "platform/Unicode.hpp"
#include "platform/ZandrelEnvironmentSwitch.hpp"

namespace zandrel {
namespace {

constexpr std::string_view kVariable = "ZANDREL_MLX_CUDA_NATIVE_QUANT";

}  // namespace

std::string_view MLXCUDAQuant::modeName(Mode mode) noexcept {
    switch (mode) {
        case Mode::native:
            return "native";
        case Mode::dense:
            return "dense";
        case Mode::automatic:
            break;
    }
    return "automatic";
}

MLXCUDAQuant::Mode MLXCUDAQuant::parseMode(std::optional<std::string_view> text) {
    if (!text) {
        return Mode::automatic;
    }
    const std::string word = lowercased(trimmed(*text));
    if (word == "native") {
        return Mode::native;
    }
    if (word == "dense") {
        return Mode::dense;
    }
    // The boolean words are the switch reader's, so both settings read "On " and "off" alike.
    const std::optional<bool> switched =
        ZandrelEnvironmentSwitch::value(kVariable, EnvironmentMap{{std::string(kVariable), word}});
    if (!switched) {
        return Mode::automatic;
    }
    return *switched ? Mode::native : Mode::dense;
}

MLXCUDAQuant::Mode MLXCUDAQuant::mode() {
    static const Mode configured = [] {
        const EnvironmentMap environment = currentEnvironment();
        const auto found = environment.find(std::string(kVariable));
        return parseMode(found == environment.end() ? std::nullopt
                                                    : std::optional<std::string_view>(found->second));
    }();
    return configured;
}

}  // namespace zandrel
