#pragma once

#include <functional>
#include <optional>
#include <string>

#include "video/VideoGenerationEvent.hpp"

namespace zandrel {

// How a video command shows its engine's events. JSON progress wins over quiet: with both,
// progress lines are written and diagnostics are not.
struct CLIVideoGenerationPresentation {
    bool quiet = false;
    bool progressJSON = false;
    std::function<void(const std::string&)> write;  // standard error when empty

    // No handler at all when events are not to be shown.
    std::optional<VideoGenerationEventHandler> eventHandler() const;
};

}  // namespace zandrel
