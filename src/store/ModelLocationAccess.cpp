#include "store/ModelLocationAccess.hpp"

#include <dirent.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "store/StorePath.hpp"

namespace zandrel {
namespace {

using TimePoint = std::chrono::steady_clock::time_point;

// The longest a waiting caller sleeps before it looks at the clock again. Probes that finish
// wake callers at once; this only matters for clocks that tests move by hand.
constexpr auto kClockPollInterval = std::chrono::milliseconds(10);

std::chrono::steady_clock::duration steadyDuration(std::chrono::duration<double> seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(seconds);
}

struct DirectoryStream {
    explicit DirectoryStream(DIR* stream) : stream(stream) {}
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    ~DirectoryStream() {
        if (stream != nullptr) {
            ::closedir(stream);
        }
    }
    DIR* stream;
};

bool isPermissionError(int code) {
    return code == EACCES || code == EPERM;
}

}  // namespace

struct ModelLocationAccess::State {
    struct Entry {
        std::optional<ModelLocationProblem> problem;
        std::optional<TimePoint> checkedAt;
        std::optional<TimePoint> checkStartedAt;
    };

    std::chrono::steady_clock::duration deadline;
    std::chrono::steady_clock::duration recheckInterval;
    Probe read;
    std::shared_ptr<const Clock> clock;

    std::mutex mutex;
    std::condition_variable probeFinished;
    std::map<std::string, Entry> entries;
};

ModelLocationAccess::ModelLocationAccess(std::chrono::duration<double> deadline,
                                         std::chrono::duration<double> recheckInterval, Probe read,
                                         std::shared_ptr<const Clock> clock)
    : state_(std::make_shared<State>()) {
    state_->deadline = steadyDuration(deadline);
    state_->recheckInterval = steadyDuration(recheckInterval);
    state_->read = std::move(read);
    state_->clock = std::move(clock);
}

const std::shared_ptr<ModelLocationAccess>& ModelLocationAccess::shared() {
    static const auto instance =
        std::make_shared<ModelLocationAccess>(std::chrono::seconds(3), std::chrono::seconds(30));
    return instance;
}

std::vector<ModelLocationIssue> ModelLocationAccess::issues(
    const std::vector<std::filesystem::path>& locations) {
    std::vector<std::string> paths;
    for (const auto& location : locations) {
        auto path = storepath::standardized(location).string();
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
            paths.push_back(std::move(path));
        }
    }
    auto& state = *state_;
    std::unique_lock lock(state.mutex);
    const TimePoint asked = state.clock->uptime();
    for (const auto& path : paths) {
        auto& entry = state.entries[path];
        if (entry.checkStartedAt) {
            continue;
        }
        if (entry.checkedAt && asked - *entry.checkedAt < state.recheckInterval) {
            continue;
        }
        entry.checkStartedAt = asked;
        startCheck(state_, path);
    }
    while (true) {
        std::optional<TimePoint> latestExpiry;
        for (const auto& path : paths) {
            const auto& entry = state.entries[path];
            if (!entry.checkStartedAt) {
                continue;
            }
            const TimePoint expiry = *entry.checkStartedAt + state.deadline;
            if (expiry > state.clock->uptime()) {
                latestExpiry = std::max(latestExpiry.value_or(expiry), expiry);
            }
        }
        if (!latestExpiry) {
            break;
        }
        const auto remaining = *latestExpiry - state.clock->uptime();
        state.probeFinished.wait_for(
            lock, std::min<std::chrono::steady_clock::duration>(remaining, kClockPollInterval));
    }
    std::vector<ModelLocationIssue> found;
    for (const auto& path : paths) {
        const auto& entry = state.entries[path];
        if (entry.checkStartedAt) {
            found.push_back({path, ModelLocationProblem::unresponsive});
        } else if (entry.problem) {
            found.push_back({path, *entry.problem});
        }
    }
    return found;
}

std::vector<ModelLocationIssue> ModelLocationAccess::issues(const ModelLocationSnapshot& snapshot) {
    return issues(snapshot.locationRoots());
}

std::set<std::string> ModelLocationAccess::unresponsivePaths(const ModelLocationSnapshot& snapshot) {
    std::set<std::string> paths;
    for (const auto& issue : issues(snapshot)) {
        if (issue.problem == ModelLocationProblem::unresponsive) {
            paths.insert(issue.path);
        }
    }
    return paths;
}

void ModelLocationAccess::startCheck(const std::shared_ptr<State>& state, const std::string& path) {
    std::thread([state, path] {
        // Thread names hold 15 bytes on Linux; the prefix still tells these threads apart.
        ::pthread_setname_np(::pthread_self(),
                             std::string("zandrel.model-location-check").substr(0, 15).c_str());
        std::optional<ModelLocationProblem> problem;
        try {
            problem = state->read(path);
        } catch (...) {
            // A probe that fails in an unforeseen way has not shown a problem of access.
        }
        std::lock_guard lock(state->mutex);
        auto& entry = state->entries[path];
        entry.problem = problem;
        entry.checkedAt = state->clock->uptime();
        entry.checkStartedAt.reset();
        state->probeFinished.notify_all();
    }).detach();
}

std::optional<ModelLocationProblem> ModelLocationAccess::readDirectory(const std::filesystem::path& folder) {
    std::error_code error;
    auto resolved = std::filesystem::canonical(folder, error);
    if (error) {
        resolved = folder;
    }
    const DirectoryStream directory(::opendir(resolved.c_str()));
    if (directory.stream == nullptr) {
        return isPermissionError(errno) ? std::optional(ModelLocationProblem::denied) : std::nullopt;
    }
    while (true) {
        errno = 0;
        if (::readdir(directory.stream) != nullptr) {
            continue;
        }
        if (errno != 0 && isPermissionError(errno)) {
            return ModelLocationProblem::denied;
        }
        return std::nullopt;
    }
}

}  // namespace zandrel
