#include "cli/support/CLIStderr.hpp"

#include <unistd.h>

#include <cerrno>

namespace zandrel {
namespace {

void writeAll(int descriptor, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

void CLIStderr::write(std::string_view text) { writeAll(STDERR_FILENO, text); }

void CLIStdout::write(std::string_view text) { writeAll(STDOUT_FILENO, text); }

}  // namespace zandrel
