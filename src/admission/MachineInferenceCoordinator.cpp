#include "admission/MachineInferenceCoordinator.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "admission/MachineInferenceAdmissionError.hpp"
#include "admission/MachineInferenceLease.hpp"
#include "platform/ApplicationSupport.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/FileLock.hpp"
#include "platform/RandomUUID.hpp"
#include "store/ZandrelModelPaths.hpp"

namespace zandrel {

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of the times in the state file.
constexpr double kReferenceDateOffset = 978'307'200.0;

bool admittedBefore(const MachineInferenceTicket& left, const MachineInferenceTicket& right) {
    if (left.queuedAt != right.queuedAt) {
        return left.queuedAt < right.queuedAt;
    }
    return left.id < right.id;
}

std::vector<const MachineInferenceTicket*> inQueueOrder(const MachineInferenceAdmissionState& state,
                                                        MachineInferenceTicketState wanted) {
    std::vector<const MachineInferenceTicket*> tickets;
    for (const auto& ticket : state.tickets) {
        if (ticket.state == wanted) {
            tickets.push_back(&ticket);
        }
    }
    std::stable_sort(tickets.begin(), tickets.end(),
                     [](const auto* left, const auto* right) { return admittedBefore(*left, *right); });
    return tickets;
}

std::int64_t activePermits(const MachineInferenceAdmissionState& state) {
    std::int64_t permits = 0;
    for (const auto& ticket : state.tickets) {
        if (ticket.state == MachineInferenceTicketState::active) {
            permits += ticket.permits;
        }
    }
    return permits;
}

std::vector<MachineInferenceAdmissionEntrySnapshot> entries(const MachineInferenceAdmissionState& state,
                                                            MachineInferenceTicketState wanted) {
    std::vector<MachineInferenceAdmissionEntrySnapshot> result;
    for (const auto* ticket : inQueueOrder(state, wanted)) {
        result.push_back({ticket->id, ticket->processID, ticket->label, ticket->resourceClass,
                          ticket->permits, ticket->queuedAt, ticket->admittedAt});
    }
    return result;
}

MachineInferenceAdmissionSnapshot makeSnapshot(const MachineInferenceAdmissionState& state,
                                               const MachineInferenceHostSnapshot& host) {
    return {MachineInferenceCoordinator::capacityPermits(host.physicalMemoryBytes),
            activePermits(state),
            entries(state, MachineInferenceTicketState::active),
            entries(state, MachineInferenceTicketState::queued),
            host.memoryPressure,
            host.availableMemoryBytes,
            host.availableDiskBytes,
            MachineInferenceCoordinator::minimumDiskBytes(host.physicalMemoryBytes)};
}

void requireDiskHeadroom(const MachineInferenceHostSnapshot& host) {
    const std::uint64_t required = MachineInferenceCoordinator::minimumDiskBytes(host.physicalMemoryBytes);
    if (host.availableDiskBytes && *host.availableDiskBytes < required) {
        throw MachineInferenceAdmissionError::insufficientDisk(*host.availableDiskBytes, required);
    }
}

}  // namespace

MachineInferenceCoordinator::MachineInferenceCoordinator(std::filesystem::path stateDirectory,
                                                         std::int32_t processID, std::string bootSessionID,
                                                         std::shared_ptr<const Clock> clock,
                                                         HostSnapshotProvider hostSnapshot,
                                                         LivenessTest processIsAlive,
                                                         std::shared_ptr<Sleeper> sleeper)
    : stateDirectory_(std::move(stateDirectory)),
      processID_(processID),
      bootSessionID_(std::move(bootSessionID)),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()),
      hostSnapshot_(std::move(hostSnapshot)),
      processIsAlive_(processIsAlive ? std::move(processIsAlive) : LivenessTest(processIsAliveBySignal)),
      sleeper_(sleeper ? std::move(sleeper) : std::make_shared<SystemSleeper>()) {
    if (!hostSnapshot_) {
        hostSnapshot_ = [diskFolder = stateDirectory_.parent_path()] {
            return currentHostSnapshot(diskFolder);
        };
    }
}

MachineInferenceCoordinator MachineInferenceCoordinator::shared() {
    const std::filesystem::path& base = ZandrelModelPaths::applicationSupportBase();
    return MachineInferenceCoordinator(
        base / "admission", static_cast<std::int32_t>(::getpid()), currentBootSessionID(), nullptr,
        [diskFolder = base.parent_path()] { return currentHostSnapshot(diskFolder); });
}

double MachineInferenceCoordinator::now() const {
    const auto sinceEpoch = std::chrono::duration<double>(clock_->now().time_since_epoch());
    return sinceEpoch.count() - kReferenceDateOffset;
}

bool MachineInferenceCoordinator::processIsAliveBySignal(std::int32_t processID) {
    if (processID <= 0) {
        return false;
    }
    // EPERM: the process exists but belongs to someone else.
    return ::kill(processID, 0) == 0 || errno == EPERM;
}

MachineInferenceAdmissionState MachineInferenceCoordinator::loadState() const {
    const std::filesystem::path path = stateDirectory_ / "state.json";
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        const int code = errno;
        std::error_code ignored;
        if (!std::filesystem::exists(path, ignored) && !ignored) {
            return {};
        }
        throw MachineInferenceAdmissionError::corruptState("cannot read " + path.string() + ": " +
                                                           std::strerror(code));
    }
    const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    try {
        return MachineInferenceAdmissionState::decode(text);
    } catch (const std::exception& error) {
        // Never reset: the file stays as it is until someone repairs or removes it.
        throw MachineInferenceAdmissionError::corruptState(std::string(error.what()) + " (" + path.string() +
                                                           ")");
    }
}

void MachineInferenceCoordinator::saveState(const MachineInferenceAdmissionState& state) const {
    writeFileAtomically(stateDirectory_ / "state.json", state.encode(), 0600);
}

void MachineInferenceCoordinator::withLockedState(
    const std::function<void(MachineInferenceAdmissionState&)>& change) const {
    ensureFolder(stateDirectory_);
    const std::filesystem::path lockPath = stateDirectory_ / "state.lock";
    std::optional<FileLock> lock;
    try {
        lock.emplace(FileLock::acquire(lockPath));
    } catch (const FileLockError& error) {
        throw MachineInferenceAdmissionError::systemCall(
            error.errorCase() == FileLockError::Case::lock ? "lock its state" : "open its lock",
            lockPath.string(), error.error().value());
    }
    const MachineInferenceAdmissionState loaded = loadState();
    MachineInferenceAdmissionState state = loaded;
    change(state);
    if (state != loaded) {
        saveState(state);
    }
}

void MachineInferenceCoordinator::pruneDeadTickets(MachineInferenceAdmissionState& state) const {
    std::erase_if(state.tickets, [this](const MachineInferenceTicket& ticket) {
        return ticket.bootSessionID != bootSessionID_ || !processIsAlive_(ticket.processID);
    });
}

std::string MachineInferenceCoordinator::registerTicket(const MachineInferenceRequest& request) const {
    const MachineInferenceHostSnapshot host = hostSnapshot_();
    requireDiskHeadroom(host);
    MachineInferenceTicket ticket;
    ticket.id = randomUUID();
    ticket.processID = processID_;
    ticket.bootSessionID = bootSessionID_;
    ticket.label = request.label;
    ticket.resourceClass = request.resourceClass;
    ticket.permits =
        MachineInferenceClassRules::permits(request.resourceClass, capacityPermits(host.physicalMemoryBytes));
    ticket.queuedAt = now();
    withLockedState([&](MachineInferenceAdmissionState& state) {
        pruneDeadTickets(state);
        state.tickets.push_back(ticket);
    });
    return ticket.id;
}

MachineInferenceCoordinator::Attempt MachineInferenceCoordinator::attemptAdmission(
    const std::string& ticketID) const {
    Attempt attempt;
    withLockedState([&](MachineInferenceAdmissionState& state) {
        pruneDeadTickets(state);
        const auto ticket = std::find_if(state.tickets.begin(), state.tickets.end(),
                                         [&](const auto& candidate) { return candidate.id == ticketID; });
        if (ticket == state.tickets.end()) {
            throw MachineInferenceAdmissionError::missingTicket(ticketID);
        }
        const MachineInferenceHostSnapshot host = hostSnapshot_();
        requireDiskHeadroom(host);
        const auto decide = [&](bool admitted) { attempt = {admitted, makeSnapshot(state, host)}; };
        if (ticket->state == MachineInferenceTicketState::active) {
            return decide(true);
        }
        // The head of the queue is never overtaken, even by work that would fit.
        const auto queue = inQueueOrder(state, MachineInferenceTicketState::queued);
        if (queue.empty() || queue.front()->id != ticketID) {
            return decide(false);
        }
        const std::int64_t active = activePermits(state);
        if (active + ticket->permits > capacityPermits(host.physicalMemoryBytes)) {
            return decide(false);
        }
        if (host.memoryPressure == RuntimeMemoryPressureLevel::critical) {
            throw MachineInferenceAdmissionError::criticalMemoryPressure();
        }
        if (host.memoryPressure == RuntimeMemoryPressureLevel::elevated && active > 0) {
            return decide(false);
        }
        const std::uint64_t required =
            MachineInferenceClassRules::minimumAvailableBytes(ticket->resourceClass);
        if (!host.availableMemoryBytes || *host.availableMemoryBytes >= required) {
            ticket->state = MachineInferenceTicketState::active;
            ticket->admittedAt = now();
            return decide(true);
        }
        // Memory that running work holds may come back; with nothing running it will not.
        if (active == 0) {
            throw MachineInferenceAdmissionError::insufficientMemory(*host.availableMemoryBytes, required);
        }
        decide(false);
    });
    return attempt;
}

void MachineInferenceCoordinator::removeTicket(const std::string& ticketID) const {
    withLockedState([&](MachineInferenceAdmissionState& state) {
        std::erase_if(state.tickets, [&](const auto& ticket) { return ticket.id == ticketID; });
    });
}

MachineInferenceAdmissionSnapshot MachineInferenceCoordinator::snapshot() const {
    MachineInferenceAdmissionSnapshot result;
    withLockedState([&](MachineInferenceAdmissionState& state) {
        pruneDeadTickets(state);
        result = makeSnapshot(state, hostSnapshot_());
    });
    return result;
}

std::shared_ptr<MachineInferenceLease> MachineInferenceCoordinator::acquire(
    const MachineInferenceRequest& request, const WaitCallback& onWait,
    const std::stop_token& stopToken) const {
    const std::string ticketID = registerTicket(request);
    try {
        bool waited = false;
        for (;;) {
            throwIfCancelled(stopToken);
            const Attempt attempt = attemptAdmission(ticketID);
            if (attempt.admitted) {
                return std::make_shared<MachineInferenceLease>(LeaseKey{}, *this, ticketID);
            }
            if (!waited) {
                waited = true;
                if (onWait) {
                    onWait(attempt.snapshot);
                }
            }
            sleeper_->sleep(pollInterval, stopToken);
        }
    } catch (...) {
        try {
            removeTicket(ticketID);
        } catch (...) {
            // The ticket stays until its process ends and pruning takes it.
        }
        throw;
    }
}

std::shared_ptr<MachineInferenceLease> MachineInferenceCoordinator::acquireBlocking(
    const MachineInferenceRequest& request, const WaitCallback& onWait) const {
    return acquire(request, onWait, std::stop_token{});
}

}  // namespace zandrel
