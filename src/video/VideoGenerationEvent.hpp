#pragma once

#include <functional>
#include <string>
#include <variant>

namespace zandrel {

// Events the video engines send to their presenter.
struct VideoGenerationEvent {
    struct Diagnostic {
        std::string text;
    };
    struct Progress {
        std::string stage;
        int step = 0;
        int total = 0;
    };
    struct ProgressFinished {};

    std::variant<Diagnostic, Progress, ProgressFinished> value;
};

using VideoGenerationEventHandler = std::function<void(const VideoGenerationEvent&)>;

}  // namespace zandrel
