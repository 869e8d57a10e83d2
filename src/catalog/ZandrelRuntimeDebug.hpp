#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Environment.hpp"

namespace zandrel {

// Switch-controlled trace lines of the model runtimes, written to standard error; no log files.
namespace ZandrelRuntimeDebug {

// Safe to call from any thread: it holds only its prefix.
using Logger = std::function<void(std::string_view message)>;

// True when any of the switches is on; unset or unreadable switches are off.
bool isEnabled(const std::vector<std::string>& keys, const EnvironmentMap& environment);

// Nothing when no switch is on, so a caller that traces nothing holds nothing. The switches are
// read once, here: a later change of the environment does not affect the logger.
std::optional<Logger> logger(const std::vector<std::string>& keys, const std::optional<std::string>& prefix,
                             const EnvironmentMap& environment);

// The line and its line feed in one write, so lines of different threads never interleave.
void writeLine(std::string_view message);

// `message` is only called when tracing is on: expensive messages cost nothing otherwise.
template <typename MessageMaker>
void write(MessageMaker&& message, bool enabled) {
    if (enabled) {
        writeLine(std::string(std::forward<MessageMaker>(message)()));
    }
}

}  // namespace ZandrelRuntimeDebug

}  // namespace zandrel
