#pragma once

#include <optional>
#include <string_view>

#include "platform/Environment.hpp"
#include "tensor/TaskLocal.hpp"

namespace zandrel {

// Whether the qualified speculative-decoding defaults of the Qwen family apply to the running
// request. Switches built on it follow the request when the environment leaves them unset.
struct QwenDFlashDefaults {
    struct ActiveTag {
        using Value = bool;
        static bool defaultValue() noexcept { return false; }
    };

    using ActiveBinding = TaskLocal<ActiveTag>::Binding;

    static bool active() { return TaskLocal<ActiveTag>::get(); }

    // A boolean switch read from the environment once, when built.
    struct Flag {
        // Reads `name` from the process environment.
        explicit Flag(std::string_view name);
        Flag(std::string_view name, const EnvironmentMap& environment);

        // The environment's setting when it has one, else the running request's defaults.
        bool enabled() const { return configured.value_or(active()); }

        std::optional<bool> configured;
    };
};

}  // namespace zandrel
