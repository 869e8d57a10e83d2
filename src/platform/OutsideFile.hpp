#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/Error.hpp"
#include "platform/FileDescriptor.hpp"

// The one way to open a file that a user, a client or a download named. A FIFO, a device or a
// link to /dev/zero where a document is expected would otherwise hang the program or read until
// memory runs out, and a link inside a model folder could lead anywhere on the machine.

namespace zandrel {

enum class OutsideFileErrorCase { missing, notRegularFile, tooLarge, outsideFolder, unreadable };

// `what()` is one sentence naming the path and never quotes the file's content; error() holds the
// system's reason where there was one.
class OutsideFileError : public PathError<OutsideFileErrorCase> {
public:
    OutsideFileError(Case errorCase, const std::string& message, const std::filesystem::path& path,
                     std::error_code error);
};

struct OutsideFileRules {
    std::uint64_t maximumBytes = 0;                   // callers always set it; 0 admits only empty files
    std::optional<std::filesystem::path> confinedTo;  // when set: the file, links resolved, must lie inside
};

struct OpenedOutsideFile {
    FileDescriptor descriptor;           // read-only, blocking mode restored, close-on-exec
    std::uint64_t size = 0;              // from fstat of the opened descriptor
    std::filesystem::path resolvedPath;  // where the descriptor really points (links resolved)
};

// Refuses anything but a regular file of at most rules.maximumBytes (as fstat reports it), and,
// with rules.confinedTo, a file whose real location is not that folder or inside it.
[[nodiscard]] OpenedOutsideFile openOutsideFile(const std::filesystem::path& path,
                                                const OutsideFileRules& rules);

// The whole file, never more than rules.maximumBytes even if the file grows while being read.
[[nodiscard]] std::string readOutsideFile(const std::filesystem::path& path, const OutsideFileRules& rules);

// The same, with nothing for a file that does not exist (a dangling link included): for the
// documents that read as empty until they are first written. Every other refusal still throws.
[[nodiscard]] std::optional<std::string> readOutsideFileIfPresent(const std::filesystem::path& path,
                                                                  const OutsideFileRules& rules);

// Reads the rest of a file opened above, refusing with tooLarge as soon as more than
// `maximumBytes` arrive; `path` is the name used in messages. A file may have grown since it was
// opened, so its size from fstat is only where reading starts to reserve.
[[nodiscard]] std::string readOpenedOutsideFile(OpenedOutsideFile& file, const std::filesystem::path& path,
                                                std::uint64_t maximumBytes);

}  // namespace zandrel
