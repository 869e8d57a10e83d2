#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "admission/MachineInferenceClass.hpp"
#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class MachineInferenceTicketState { queued, active };

template <>
struct RawValues<MachineInferenceTicketState> {
    static constexpr std::array table{
        std::pair{MachineInferenceTicketState::queued, std::string_view("queued")},
        std::pair{MachineInferenceTicketState::active, std::string_view("active")},
    };
};

// One registered request of one process. Times are seconds since 2001-01-01T00:00:00Z.
struct MachineInferenceTicket {
    std::string id;  // upper-case hyphenated UUID
    std::int32_t processID = 0;
    std::string bootSessionID;
    std::string label;
    MachineInferenceClass resourceClass = MachineInferenceClass::standard;
    std::int64_t permits = 0;
    double queuedAt = 0;
    std::optional<double> admittedAt;  // exactly while active
    MachineInferenceTicketState state = MachineInferenceTicketState::queued;

    bool operator==(const MachineInferenceTicket&) const = default;
};

// The whole shared admission state: the contract between all processes of one user, so every
// process must read what any of them writes.
struct MachineInferenceAdmissionState {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    std::vector<MachineInferenceTicket> tickets;  // in order of registration, not of admission

    // Sorted keys and fixed formatting: the same state always gives the same bytes.
    std::string encode() const;
    // Throws JsonDecodingError for a document that cannot be read, and Error with
    // "unsupported version N" for another version. Unknown keys are ignored.
    static MachineInferenceAdmissionState decode(std::string_view text);

    bool operator==(const MachineInferenceAdmissionState&) const = default;
};

// The canonical upper-case form of a UUID text, or nothing when it is not one.
std::optional<std::string> canonicalUUID(std::string_view text);

}  // namespace zandrel
