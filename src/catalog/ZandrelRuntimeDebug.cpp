#include "catalog/ZandrelRuntimeDebug.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/ZandrelEnvironmentSwitch.hpp"

namespace zandrel::ZandrelRuntimeDebug {

bool isEnabled(const std::vector<std::string>& keys, const EnvironmentMap& environment) {
    for (const auto& key : keys) {
        if (ZandrelEnvironmentSwitch::isEnabled(key, false, environment)) {
            return true;
        }
    }
    return false;
}

std::optional<Logger> logger(const std::vector<std::string>& keys, const std::optional<std::string>& prefix,
                             const EnvironmentMap& environment) {
    if (!isEnabled(keys, environment)) {
        return std::nullopt;
    }
    std::string lead = prefix && !prefix->empty() ? *prefix + " " : std::string();
    return Logger([lead = std::move(lead)](std::string_view message) {
        std::string line = lead;
        line += message;
        writeLine(line);
    });
}

void writeLine(std::string_view message) {
    std::string line(message);
    line += '\n';
    const char* data = line.data();
    auto remaining = line.size();
    // Standard error is usually a terminal or pipe that takes the line whole; a short write
    // only splits a line that was too large to stay whole anyway.
    while (remaining > 0) {
        const auto written = ::write(STDERR_FILENO, data, remaining);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += written;
        remaining -= static_cast<std::size_t>(written);
    }
}

}  // namespace zandrel::ZandrelRuntimeDebug
