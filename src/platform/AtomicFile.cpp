#include "platform/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <utility>

#include "platform/FileDescriptor.hpp"
#include "platform/SystemError.hpp"

namespace zandrel {

namespace {

std::string describe(AtomicFileError::Case errorCase) {
    switch (errorCase) {
        case AtomicFileError::Case::inspectTarget:
            return "cannot inspect the existing file";
        case AtomicFileError::Case::createTemporary:
            return "cannot create a temporary file beside it";
        case AtomicFileError::Case::write:
            return "cannot write the temporary file";
        case AtomicFileError::Case::synchronize:
            return "cannot flush the temporary file to disk";
        case AtomicFileError::Case::rename:
            return "cannot move the temporary file into place";
        case AtomicFileError::Case::synchronizeFolder:
            return "cannot flush its folder to disk";
    }
    return "failed";
}

[[noreturn]] void fail(AtomicFileError::Case errorCase, const std::filesystem::path& target,
                       std::error_code error = lastSystemError()) {
    throw AtomicFileError(errorCase, target, error);
}

// The temporary file is removed on every path that does not end in a successful rename.
class TemporaryFile {
public:
    TemporaryFile(int descriptor, std::filesystem::path path)
        : descriptor_(descriptor), path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        descriptor_.close();
        if (!renamed_) {
            ::unlink(path_.c_str());
        }
    }

    int descriptor() const noexcept { return descriptor_.get(); }
    const std::filesystem::path& path() const noexcept { return path_; }

    int close() noexcept { return descriptor_.close(); }
    void markRenamed() noexcept { renamed_ = true; }

private:
    FileDescriptor descriptor_;
    std::filesystem::path path_;
    bool renamed_ = false;
};

constexpr std::string_view temporaryMarker = ".zandrel-";
constexpr std::size_t temporarySuffixLength = 12;

std::string randomSuffix() {
    static constexpr std::string_view alphabet =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string suffix(temporarySuffixLength, ' ');
    for (char& character : suffix) {
        character = alphabet[pick(generator)];
    }
    return suffix;
}

// Named after the target, so that sweeping one file's leftovers never touches a temporary
// that a writer of another file in the same folder is filling right now.
std::string temporaryPrefix(const std::filesystem::path& target) {
    return "." + target.filename().string() + std::string(temporaryMarker);
}

bool isTemporaryName(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || name.size() != prefix.size() + temporarySuffixLength) {
        return false;
    }
    for (const char character : name.substr(prefix.size())) {
        const bool alphanumeric = (character >= 'a' && character <= 'z') ||
                                  (character >= 'A' && character <= 'Z') ||
                                  (character >= '0' && character <= '9');
        if (!alphanumeric) {
            return false;
        }
    }
    return true;
}

// mkstemp always creates with 0600, which would force us to read the umask (racy across
// threads) to honour "0666 less the umask"; opening with O_EXCL ourselves lets the kernel
// apply it.
TemporaryFile createTemporary(const std::filesystem::path& target, mode_t creationMode) {
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    constexpr int attempts = 100;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::filesystem::path candidate = folder / (temporaryPrefix(target) + randomSuffix());
        const int descriptor =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, creationMode);
        if (descriptor >= 0) {
            return TemporaryFile(descriptor, std::move(candidate));
        }
        if (errno != EEXIST) {
            fail(AtomicFileError::Case::createTemporary, target);
        }
    }
    fail(AtomicFileError::Case::createTemporary, target, std::make_error_code(std::errc::file_exists));
}

std::optional<mode_t> existingMode(const std::filesystem::path& target) {
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0) {
        return status.st_mode & 07777;
    }
    if (errno == ENOENT) {
        return std::nullopt;
    }
    fail(AtomicFileError::Case::inspectTarget, target);
}

void synchronizeFolder(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!descriptor.isOpen()) {
        fail(AtomicFileError::Case::synchronizeFolder, target);
    }
    const int status = fsyncRetrying(descriptor.get());
    const std::error_code error = lastSystemError();
    descriptor.close();
    // Some file systems cannot flush a folder at all; the rename is then as durable as it gets.
    if (status != 0 && error.value() != EINVAL) {
        fail(AtomicFileError::Case::synchronizeFolder, target, error);
    }
}

}  // namespace

AtomicFileError::AtomicFileError(Case errorCase, const std::filesystem::path& target, std::error_code error)
    : PathError(errorCase,
                "cannot write " + target.string() + ": " + describe(errorCase) + ": " + error.message(),
                target, error) {}

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         std::optional<mode_t> mode, AtomicWriteDurability durability) {
    const std::optional<mode_t> finalMode =
        mode ? std::optional<mode_t>(*mode & 07777) : existingMode(target);

    // Created with at most the final mode (the umask can only remove bits), then set exactly
    // before the first byte is written.
    TemporaryFile temporary = createTemporary(target, finalMode.value_or(0666));
    if (finalMode && ::fchmod(temporary.descriptor(), *finalMode) != 0) {
        fail(AtomicFileError::Case::createTemporary, target);
    }
    if (!writeFully(temporary.descriptor(), bytes)) {
        fail(AtomicFileError::Case::write, target);
    }
    if (durability == AtomicWriteDurability::synchronized && fsyncRetrying(temporary.descriptor()) != 0) {
        fail(AtomicFileError::Case::synchronize, target);
    }
    if (temporary.close() != 0) {
        fail(AtomicFileError::Case::write, target);
    }
    if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
        fail(AtomicFileError::Case::rename, target);
    }
    temporary.markRenamed();
    if (durability == AtomicWriteDurability::synchronized) {
        synchronizeFolder(target);
    }
}

void removeStaleTemporaries(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string prefix = temporaryPrefix(target);
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        return;
    }
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error) {
            return;
        }
        const auto& entry = *entries;
        std::error_code typeError;
        // A link or folder of that name is not ours: only regular files are removed.
        if (isTemporaryName(entry.path().filename().string(), prefix) && entry.is_regular_file(typeError) &&
            !entry.is_symlink(typeError)) {
            ::unlink(entry.path().c_str());
        }
    }
}

}  // namespace zandrel
