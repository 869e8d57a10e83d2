#include "cli/support/JSONProgressStream.hpp"

#include "cli/support/CLIGenerationProgressPrinter.hpp"
#include "cli/support/CLIStderr.hpp"

namespace zandrel {

JSONProgressStream::JSONProgressStream(Write write) : write_(std::move(write)) {}

JSONProgressStream::Write JSONProgressStream::defaultWrite() {
    return [](const std::string& text) { CLIStderr::write(text); };
}

void JSONProgressStream::writeLine(const std::string& stage, int step, int totalSteps) {
    write_(CLIGenerationProgressPrinter::progressJSONLine(stage, step, totalSteps) + "\n");
}

void JSONProgressStream::closeCurrentStage() {
    if (currentStage_ && currentTotal_ > 0 && lastStep_ != currentTotal_) {
        lastStep_ = currentTotal_;
        writeLine(*currentStage_, currentTotal_, currentTotal_);
    }
}

void JSONProgressStream::report(const std::string& stage, int step, int totalSteps) {
    std::lock_guard lock(mutex_);
    if (!currentStage_ || *currentStage_ != stage || currentTotal_ != totalSteps) {
        closeCurrentStage();
        currentStage_ = stage;
        currentTotal_ = totalSteps;
        lastStep_.reset();
    } else if (lastStep_) {
        if (step < *lastStep_) {
            // The stage restarted: its completion line comes first.
            closeCurrentStage();
        } else if (step == *lastStep_) {
            return;
        }
    }
    lastStep_ = step;
    writeLine(stage, step, totalSteps);
}

void JSONProgressStream::mark(const std::string& stage, int step, int totalSteps) {
    std::lock_guard lock(mutex_);
    const auto found = milestones_.find(stage);
    if (found != milestones_.end() && found->second == std::pair(step, totalSteps)) {
        return;
    }
    if (found == milestones_.end()) {
        milestoneOrder_.push_back(stage);
    }
    milestones_[stage] = {step, totalSteps};
    writeLine(stage, step, totalSteps);
}

void JSONProgressStream::finish() {
    std::lock_guard lock(mutex_);
    closeCurrentStage();
    currentStage_.reset();
    lastStep_.reset();
    for (const auto& stage : milestoneOrder_) {
        const auto [step, total] = milestones_[stage];
        if (total > 0 && step != total) {
            writeLine(stage, total, total);
        }
    }
    milestoneOrder_.clear();
    milestones_.clear();
}

}  // namespace zandrel
