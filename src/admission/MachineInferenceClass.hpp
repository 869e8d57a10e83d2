#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

// How much of the machine a piece of inference needs: the permits it takes and the reclaimable
// memory that must be free before it may start alone.
enum class MachineInferenceClass { small, standard, large };

template <>
struct RawValues<MachineInferenceClass> {
    static constexpr std::array table{
        std::pair{MachineInferenceClass::small, std::string_view("small")},
        std::pair{MachineInferenceClass::standard, std::string_view("standard")},
        std::pair{MachineInferenceClass::large, std::string_view("large")},
    };
};

namespace MachineInferenceClassRules {

inline constexpr std::int64_t largeDeclaredMinimumMemoryGB = 64;

// A large request takes every permit, so it always runs alone.
std::int64_t permits(MachineInferenceClass resourceClass, std::int64_t capacity);
std::uint64_t minimumAvailableBytes(MachineInferenceClass resourceClass);

MachineInferenceClass forModel(std::optional<std::int64_t> estimatedBytes,
                               std::optional<std::int64_t> declaredMinimumMemoryGB,
                               MachineInferenceClass minimum, bool requiresExclusive);

}  // namespace MachineInferenceClassRules

}  // namespace zandrel
