#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.hpp"
#include "store/ModelLocationIssue.hpp"
#include "store/ModelLocationSnapshot.hpp"

namespace zandrel {

// Finds the location roots that deny access or do not answer, without letting a sleeping or
// vanished volume stall model lookups: each root is probed on a thread of its own, callers
// wait for the probes no longer than the deadline, and results are reused for a while. A probe
// that never returns is never started twice and costs later callers no waiting at all.
class ModelLocationAccess {
public:
    // Nothing means the folder is accessible. Runs on probe threads, so it must be thread-safe.
    using Probe = std::function<std::optional<ModelLocationProblem>(const std::filesystem::path&)>;

    ModelLocationAccess(std::chrono::duration<double> deadline, std::chrono::duration<double> recheckInterval,
                        Probe read = readDirectory,
                        std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>());

    // Three seconds of waiting at most, results kept for thirty, the standard probe.
    static const std::shared_ptr<ModelLocationAccess>& shared();

    // One issue per problematic root, in the order of first mention; blocks for at most about
    // the deadline.
    std::vector<ModelLocationIssue> issues(const std::vector<std::filesystem::path>& locations);
    std::vector<ModelLocationIssue> issues(const ModelLocationSnapshot& snapshot);
    std::set<std::string> unresponsivePaths(const ModelLocationSnapshot& snapshot);

    // Lists the folder (links resolved): refused permission is `denied`; a folder that is
    // missing or unreadable for another reason is no access problem, so callers simply find no
    // model there.
    static std::optional<ModelLocationProblem> readDirectory(const std::filesystem::path& folder);

private:
    struct State;
    static void startCheck(const std::shared_ptr<State>& state, const std::string& path);

    // Shared with the probe threads, which may outlive this object.
    std::shared_ptr<State> state_;
};

}  // namespace zandrel
