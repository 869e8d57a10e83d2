#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zandrel {

// Progress lines of one run for `--progress-json`. Consumers see, for each stage, steps in
// increasing order without repeats and, when the stage has a positive total, a closing line
// whose step equals the total, even when the producer skipped it.
class JSONProgressStream {
public:
    using Write = std::function<void(const std::string&)>;

    explicit JSONProgressStream(Write write = defaultWrite());

    void report(const std::string& stage, int step, int totalSteps);
    // Milestones (such as the windows of a long video) run beside the current stage.
    void mark(const std::string& stage, int step, int totalSteps);
    void finish();

    static Write defaultWrite();

private:
    void closeCurrentStage();
    void writeLine(const std::string& stage, int step, int totalSteps);

    Write write_;
    std::mutex mutex_;
    std::optional<std::string> currentStage_;
    int currentTotal_ = 0;
    std::optional<int> lastStep_;
    std::vector<std::string> milestoneOrder_;
    std::map<std::string, std::pair<int, int>> milestones_;
};

}  // namespace zandrel
