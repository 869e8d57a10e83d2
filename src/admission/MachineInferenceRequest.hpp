#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "admission/MachineInferenceClass.hpp"

namespace zandrel {

// What a process is about to run, as machine admission sees it.
struct MachineInferenceRequest {
    std::string label;  // shown in queue notices and snapshots
    MachineInferenceClass resourceClass = MachineInferenceClass::standard;

    // The class from what is known of the model, with no declared minimum memory.
    static MachineInferenceRequest forModel(std::string label,
                                            std::optional<std::int64_t> estimatedModelBytes,
                                            MachineInferenceClass minimumClass, bool requiresExclusive) {
        return {std::move(label), MachineInferenceClassRules::forModel(estimatedModelBytes, std::nullopt,
                                                                       minimumClass, requiresExclusive)};
    }

    bool operator==(const MachineInferenceRequest&) const = default;
};

}  // namespace zandrel
