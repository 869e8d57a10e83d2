#include "store/ModelStorageFileLock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <string>

#include "platform/SystemError.hpp"

namespace zandrel {
namespace {

std::string describe(ModelStorageFileLockError::Case errorCase) {
    switch (errorCase) {
        case ModelStorageFileLockError::Case::createFolder:
            return "Cannot create the model storage folder ";
        case ModelStorageFileLockError::Case::open:
            return "Cannot open the model storage lock ";
        case ModelStorageFileLockError::Case::lock:
            return "Cannot take the model storage lock ";
    }
    return "Cannot take the model storage lock ";
}

}  // namespace

ModelStorageFileLockError::ModelStorageFileLockError(Case errorCase, const std::filesystem::path& path,
                                                     std::error_code error)
    : PathError(errorCase, describe(errorCase) + path.string() + ": " + error.message(), path, error) {}

ModelStorageFileLock ModelStorageFileLock::acquire(const std::filesystem::path& hubDirectory) {
    std::error_code error;
    std::filesystem::create_directories(hubDirectory, error);
    if (error) {
        throw ModelStorageFileLockError(ModelStorageFileLockError::Case::createFolder, hubDirectory, error);
    }
    const auto path = hubDirectory / lockFileName;
    FileDescriptor descriptor;
    do {
        descriptor = FileDescriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600));
    } while (!descriptor.isOpen() && errno == EINTR);
    if (!descriptor.isOpen()) {
        throw ModelStorageFileLockError(ModelStorageFileLockError::Case::open, path, lastSystemError());
    }
    while (::flock(descriptor.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            throw ModelStorageFileLockError(ModelStorageFileLockError::Case::lock, path, lastSystemError());
        }
    }
    return ModelStorageFileLock(std::move(descriptor));
}

void ModelStorageFileLock::unlock() noexcept {
    if (descriptor_.isOpen()) {
        ::flock(descriptor_.get(), LOCK_UN);
        descriptor_.close();
    }
}

}  // namespace zandrel
