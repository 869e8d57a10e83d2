#pragma once

#include <cstdint>
#include <string>

#include "platform/Error.hpp"

namespace zandrel {

enum class MachineInferenceAdmissionErrorCase {
    corruptState,
    missingTicket,
    insufficientDisk,
    insufficientMemory,
    systemCall,
    criticalMemoryPressure
};

// Why machine admission refused or could not decide. Only the fields of the case are set.
class MachineInferenceAdmissionError : public CaseError<MachineInferenceAdmissionErrorCase> {
public:
    static MachineInferenceAdmissionError corruptState(const std::string& message);
    static MachineInferenceAdmissionError missingTicket(const std::string& ticketID);
    static MachineInferenceAdmissionError insufficientDisk(std::uint64_t available, std::uint64_t required);
    static MachineInferenceAdmissionError insufficientMemory(std::uint64_t available, std::uint64_t required);
    // `path` is the file the call was about, so that a user can see which file to repair.
    static MachineInferenceAdmissionError systemCall(const std::string& operation, const std::string& path,
                                                     int code);
    static MachineInferenceAdmissionError criticalMemoryPressure();

    std::uint64_t available() const noexcept { return available_; }
    std::uint64_t required() const noexcept { return required_; }
    int code() const noexcept { return code_; }

    bool operator==(const MachineInferenceAdmissionError& other) const {
        return errorCase() == other.errorCase() && std::string(what()) == other.what();
    }

private:
    MachineInferenceAdmissionError(Case errorCase, const std::string& message)
        : CaseError(errorCase, message) {}

    std::uint64_t available_ = 0;
    std::uint64_t required_ = 0;
    int code_ = 0;
};

// A byte count as people read memory sizes: multiples of 1,024 with KB, MB, GB and TB.
std::string formatMemoryByteCount(std::uint64_t bytes);

}  // namespace zandrel
