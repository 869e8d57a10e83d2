#include "platform/SharedFileUpdate.hpp"

#include "platform/ApplicationSupport.hpp"
#include "platform/AtomicFile.hpp"

namespace zandrel {

std::filesystem::path updateLockFile(const std::filesystem::path& file) {
    auto lockFile = file;
    lockFile += ".lock";
    return lockFile;
}

FileLock lockForUpdate(const std::filesystem::path& file) {
    if (file.has_parent_path()) {
        ensureFolder(file.parent_path());
    }
    FileLock lock = FileLock::acquire(updateLockFile(file));
    removeStaleTemporaries(file);
    return lock;
}

}  // namespace zandrel
