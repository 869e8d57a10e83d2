#include "cli/support/CLIVideoGenerationPresentation.hpp"

#include <memory>

#include "cli/support/CLIStderr.hpp"
#include "cli/support/JSONProgressStream.hpp"

namespace zandrel {

std::optional<VideoGenerationEventHandler> CLIVideoGenerationPresentation::eventHandler() const {
    if (quiet && !progressJSON) {
        return std::nullopt;
    }
    std::function<void(const std::string&)> output =
        write ? write : [](const std::string& text) { CLIStderr::write(text); };
    std::shared_ptr<JSONProgressStream> stream;
    if (progressJSON) {
        stream = std::make_shared<JSONProgressStream>(output);
    }
    const bool showDiagnostics = !quiet;
    return [stream, output, showDiagnostics](const VideoGenerationEvent& event) {
        if (const auto* diagnostic = std::get_if<VideoGenerationEvent::Diagnostic>(&event.value)) {
            if (showDiagnostics) {
                output(diagnostic->text);
            }
        } else if (const auto* progress = std::get_if<VideoGenerationEvent::Progress>(&event.value)) {
            if (stream) {
                if (progress->stage == "window") {
                    stream->mark(progress->stage, progress->step, progress->total);
                } else {
                    stream->report(progress->stage, progress->step, progress->total);
                }
            } else if (progress->stage == "denoising") {
                output("Denoising " + std::to_string(progress->step + 1) + "/" + std::to_string(progress->total) +
                       "\n");
            } else if (progress->stage == "window") {
                output("H3 window " + std::to_string(progress->step + 1) + "/" + std::to_string(progress->total) +
                       "\n");
            } else {
                output(progress->stage + "\n");
            }
        } else if (stream) {
            stream->finish();
        }
    };
}

}  // namespace zandrel
