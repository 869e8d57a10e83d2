#include "platform/OutsideFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/SystemError.hpp"

namespace zandrel {
namespace {

[[noreturn]] void fail(OutsideFileErrorCase errorCase, const std::string& message,
                       const std::filesystem::path& path, std::error_code error = {}) {
    throw OutsideFileError(errorCase, message, path, error);
}

[[noreturn]] void failUnreadable(const std::filesystem::path& path, std::error_code error) {
    fail(OutsideFileErrorCase::unreadable, "Could not read " + path.string() + ": " + error.message() + ".",
         path, error);
}

[[noreturn]] void failOpening(const std::filesystem::path& path, std::error_code error) {
    switch (error.value()) {
        // A dangling link and a path through a plain file name nothing that exists.
        case ENOENT:
        case ENOTDIR:
            fail(OutsideFileErrorCase::missing, path.string() + " does not exist.", path, error);
        // What a socket or a device without a driver answers instead of opening.
        case ENXIO:
        case ENODEV:
        case EISDIR:
            fail(OutsideFileErrorCase::notRegularFile, path.string() + " is not a regular file.", path,
                 error);
        default:
            failUnreadable(path, error);
    }
}

FileDescriptor openWithoutBlocking(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting forever; O_NOCTTY keeps a
    // terminal device from becoming our controlling terminal before we refuse it.
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        failOpening(path, lastSystemError());
    }
    return FileDescriptor(descriptor);
}

// Where the descriptor really points. The kernel's answer cannot be changed by swapping a link
// after the open, as a second resolution of the path could be.
std::optional<std::filesystem::path> descriptorPath(int descriptor, std::error_code& error) {
    const std::filesystem::path link = "/proc/self/fd/" + std::to_string(descriptor);
    std::filesystem::path target = std::filesystem::read_symlink(link, error);
    if (error) {
        return std::nullopt;
    }
    return target;
}

bool liesInside(const std::filesystem::path& location, const std::filesystem::path& folder) {
    // Compared component by component, so that "/a/bc" is not taken to be inside "/a/b".
    return std::mismatch(folder.begin(), folder.end(), location.begin(), location.end()).first ==
           folder.end();
}

void requireInside(const std::filesystem::path& path, const std::filesystem::path& resolved,
                   const std::filesystem::path& folder) {
    std::error_code error;
    // A folder that cannot be resolved cannot hold the file that was just opened.
    const std::filesystem::path realFolder = std::filesystem::canonical(folder, error);
    if (error || !liesInside(resolved, realFolder)) {
        fail(OutsideFileErrorCase::outsideFolder, path.string() + " leads outside " + folder.string() + ".",
             path);
    }
}

[[noreturn]] void failTooLarge(const std::filesystem::path& path, std::uint64_t maximumBytes) {
    fail(OutsideFileErrorCase::tooLarge,
         path.string() + " is larger than the " + std::to_string(maximumBytes) + "-byte limit.", path);
}

}  // namespace

OutsideFileError::OutsideFileError(Case errorCase, const std::string& message,
                                   const std::filesystem::path& path, std::error_code error)
    : PathError(errorCase, message, path, error) {}

OpenedOutsideFile openOutsideFile(const std::filesystem::path& path, const OutsideFileRules& rules) {
    OpenedOutsideFile file;
    file.descriptor = openWithoutBlocking(path);

    std::error_code error;
    std::optional<std::filesystem::path> resolved = descriptorPath(file.descriptor.get(), error);
    if (rules.confinedTo) {
        if (!resolved) {
            failUnreadable(path, error);
        }
        requireInside(path, *resolved, *rules.confinedTo);
    }
    if (!resolved) {
        resolved = std::filesystem::absolute(path, error).lexically_normal();
    }
    file.resolvedPath = *std::move(resolved);

    struct stat status {};
    if (::fstat(file.descriptor.get(), &status) != 0) {
        failUnreadable(path, lastSystemError());
    }
    if (!S_ISREG(status.st_mode)) {
        fail(OutsideFileErrorCase::notRegularFile, path.string() + " is not a regular file.", path);
    }
    const int flags = ::fcntl(file.descriptor.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.descriptor.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        failUnreadable(path, lastSystemError());
    }
    file.size = static_cast<std::uint64_t>(status.st_size);
    if (file.size > rules.maximumBytes) {
        failTooLarge(path, rules.maximumBytes);
    }
    return file;
}

std::string readOpenedOutsideFile(OpenedOutsideFile& file, const std::filesystem::path& path,
                                  std::uint64_t maximumBytes) {
    std::string bytes;
    bytes.reserve(
        static_cast<std::size_t>(std::min({file.size, maximumBytes, std::uint64_t{bytes.max_size()}})));
    char buffer[65536];
    while (true) {
        // One byte past the limit is asked for, so that a file that grew is noticed without
        // reading on to its end.
        const std::uint64_t remaining = maximumBytes - bytes.size();
        const std::size_t wanted =
            remaining >= sizeof buffer ? sizeof buffer : static_cast<std::size_t>(remaining + 1);
        const ssize_t count = ::read(file.descriptor.get(), buffer, wanted);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            failUnreadable(path, lastSystemError());
        }
        if (count == 0) {
            return bytes;
        }
        if (static_cast<std::uint64_t>(count) > remaining) {
            failTooLarge(path, maximumBytes);
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

std::string readOutsideFile(const std::filesystem::path& path, const OutsideFileRules& rules) {
    OpenedOutsideFile file = openOutsideFile(path, rules);
    return readOpenedOutsideFile(file, path, rules.maximumBytes);
}

std::optional<std::string> readOutsideFileIfPresent(const std::filesystem::path& path,
                                                    const OutsideFileRules& rules) {
    try {
        return readOutsideFile(path, rules);
    } catch (const OutsideFileError& refusal) {
        if (refusal.errorCase() == OutsideFileErrorCase::missing) {
            return std::nullopt;
        }
        throw;
    }
}

}  // namespace zandrel
