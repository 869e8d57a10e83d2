#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "admission/MachineInferenceAdmissionSnapshot.hpp"
#include "admission/MachineInferenceAdmissionState.hpp"
#include "admission/MachineInferenceHostSnapshot.hpp"
#include "admission/MachineInferenceRequest.hpp"
#include "platform/CancellationError.hpp"
#include "platform/Clock.hpp"
#include "platform/Sleeper.hpp"

namespace zandrel {

class MachineInferenceLease;

// Machine-wide admission of heavy inference: every process registers a ticket in one shared
// state file and waits, strictly first in first out, until permits, memory pressure, reclaimable
// memory and free disk allow it. The value holds no admission state of its own, so copies in any
// number of threads and processes act on the one state in the folder.
class MachineInferenceCoordinator {
public:
    using HostSnapshotProvider = std::function<MachineInferenceHostSnapshot()>;
    using LivenessTest = std::function<bool(std::int32_t processID)>;
    using WaitCallback = std::function<void(const MachineInferenceAdmissionSnapshot&)>;

    // Only the coordinator can make one, so only it creates leases.
    class LeaseKey {
        friend class MachineInferenceCoordinator;
        LeaseKey() = default;
    };

    static constexpr std::chrono::nanoseconds pollInterval{250'000'000};

    // Absent functions take the defaults: the system clock, the host measured on the folder that
    // holds the state folder, a kill(pid, 0) liveness test and a real sleeper.
    MachineInferenceCoordinator(std::filesystem::path stateDirectory, std::int32_t processID,
                                std::string bootSessionID, std::shared_ptr<const Clock> clock = nullptr,
                                HostSnapshotProvider hostSnapshot = nullptr,
                                LivenessTest processIsAlive = nullptr,
                                std::shared_ptr<Sleeper> sleeper = nullptr);

    // The coordinator of command-line processes: the folder "admission" in the application-support
    // data base, this process, this boot, and the disk that holds the data base.
    static MachineInferenceCoordinator shared();

    // Waits until admitted, calling `onWait` once with the first snapshot that did not admit.
    // A stop request removes the ticket and ends in CancellationError. Failures remove the ticket.
    std::shared_ptr<MachineInferenceLease> acquire(const MachineInferenceRequest& request,
                                                   const WaitCallback& onWait,
                                                   const std::stop_token& stopToken) const;
    // The same, holding the calling thread for the whole wait.
    std::shared_ptr<MachineInferenceLease> acquireBlocking(const MachineInferenceRequest& request,
                                                           const WaitCallback& onWait = {}) const;
    MachineInferenceAdmissionSnapshot snapshot() const;

    // Runs `operation` under a permit; the permit is returned on every way out.
    template <class Operation>
    auto withAdmission(const MachineInferenceRequest& request, const WaitCallback& onWait,
                       const std::stop_token& stopToken, Operation&& operation) const {
        const std::shared_ptr<MachineInferenceLease> lease = acquire(request, onWait, stopToken);
        throwIfCancelled(stopToken);
        return std::forward<Operation>(operation)();
    }

    const std::filesystem::path& stateDirectory() const noexcept { return stateDirectory_; }

    // Host facts and the thresholds derived from the machine's size.
    static std::int64_t capacityPermits(std::uint64_t physicalMemoryBytes);
    static std::uint64_t minimumDiskBytes(std::uint64_t physicalMemoryBytes);
    static std::optional<std::uint64_t> reconciledAvailableDiskBytes(
        std::optional<std::int64_t> importantUsageCapacity, std::optional<std::uint64_t> fileSystemFreeBytes);
    // Never fails: unknown figures are absent. Measures the volume of the nearest existing folder.
    static MachineInferenceHostSnapshot currentHostSnapshot(const std::filesystem::path& diskFolder);
    static std::string currentBootSessionID();
    // The id from a boot time (seconds and microseconds since 1970) when the kernel gave one, else
    // from the current time less the uptime.
    static std::string bootSessionID(std::optional<std::pair<std::int64_t, std::int32_t>> bootTime,
                                     double nowSeconds, double uptimeSeconds);
    // The "btime" line of /proc/stat.
    static std::optional<std::int64_t> parseBootTime(std::string_view procStatText);
    static bool processIsAliveBySignal(std::int32_t processID);

private:
    friend class MachineInferenceLease;

    struct Attempt {
        bool admitted = false;
        MachineInferenceAdmissionSnapshot snapshot;
    };

    std::string registerTicket(const MachineInferenceRequest& request) const;
    Attempt attemptAdmission(const std::string& ticketID) const;
    void removeTicket(const std::string& ticketID) const;
    void pruneDeadTickets(MachineInferenceAdmissionState& state) const;
    // One read-modify-write under the exclusive lock; written only when the state changed and
    // `change` did not throw.
    void withLockedState(const std::function<void(MachineInferenceAdmissionState&)>& change) const;
    MachineInferenceAdmissionState loadState() const;
    void saveState(const MachineInferenceAdmissionState& state) const;
    double now() const;

    std::filesystem::path stateDirectory_;
    std::int32_t processID_;
    std::string bootSessionID_;
    std::shared_ptr<const Clock> clock_;
    HostSnapshotProvider hostSnapshot_;
    LivenessTest processIsAlive_;
    std::shared_ptr<Sleeper> sleeper_;
};

}  // namespace zandrel
