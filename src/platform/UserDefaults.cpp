#include "platform/UserDefaults.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/ApplicationSupport.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Environment.hpp"
#include "platform/FileDescriptor.hpp"
#include "platform/FileLock.hpp"
#include "platform/JsonEncoder.hpp"
#include "platform/SystemError.hpp"

namespace zandrel {

namespace {

struct FileContents {
    enum class Status { missing, unreadable, read };
    Status status = Status::missing;
    std::string bytes;
    std::error_code error;
};

FileContents readFile(const std::filesystem::path& path) {
    FileContents contents;
    const FileDescriptor descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!descriptor.isOpen()) {
        contents.error = lastSystemError();
        contents.status = errno == ENOENT ? FileContents::Status::missing : FileContents::Status::unreadable;
        return contents;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            contents.error = lastSystemError();
            contents.status = FileContents::Status::unreadable;
            break;
        }
        if (count == 0) {
            contents.status = FileContents::Status::read;
            break;
        }
        contents.bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return contents;
}

std::optional<nlohmann::json> decodeObject(const std::string& bytes) {
    nlohmann::json document = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object()) {
        return std::nullopt;
    }
    return document;
}

// For reading, anything short of a decodable object is simply an empty store.
nlohmann::json readForLookup(const std::filesystem::path& file) {
    const FileContents contents = readFile(file);
    if (contents.status != FileContents::Status::read) {
        return nlohmann::json::object();
    }
    return decodeObject(contents.bytes).value_or(nlohmann::json::object());
}

// For changing, a file that exists but cannot be understood must survive untouched, so the
// user loses nothing to an automatic rewrite.
nlohmann::json readForChange(const std::filesystem::path& file) {
    const FileContents contents = readFile(file);
    switch (contents.status) {
        case FileContents::Status::missing:
            return nlohmann::json::object();
        case FileContents::Status::unreadable:
            throw UserDefaultsError(
                UserDefaultsError::Case::unreadable,
                "cannot read user defaults " + file.string() + ": " + contents.error.message());
        case FileContents::Status::read:
            break;
    }
    std::optional<nlohmann::json> document = decodeObject(contents.bytes);
    if (!document) {
        throw UserDefaultsError(UserDefaultsError::Case::undecodable,
                                "cannot change user defaults " + file.string() +
                                    ": the file is not a JSON object; it was left as it is");
    }
    return *std::move(document);
}

std::string encode(const nlohmann::json& document, const std::filesystem::path& file) {
    try {
        return JsonEncoder::encode(document, JsonEncoder::Options::prettySortedPlainSlashes());
    } catch (const JsonEncodingError& error) {
        throw UserDefaultsError(UserDefaultsError::Case::unencodable,
                                "cannot write user defaults " + file.string() + ": " + error.what());
    }
}

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

UserDefaults UserDefaults::standard() {
    return UserDefaults(configBase(currentEnvironment()) / "defaults.json");
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    std::optional<nlohmann::json> found = value(key);
    if (!found || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::optional<nlohmann::json> UserDefaults::value(const std::string& key) const {
    nlohmann::json document = readForLookup(file_);
    const auto entry = document.find(key);
    if (entry == document.end()) {
        return std::nullopt;
    }
    return std::move(*entry);
}

void UserDefaults::set(const std::string& key, nlohmann::json value) {
    if (file_.has_parent_path()) {
        ensureFolder(file_.parent_path());
    }
    const FileLock lock = FileLock::acquire(lockFile());
    nlohmann::json document = readForChange(file_);
    document[key] = std::move(value);
    writeFileAtomically(file_, encode(document, file_));
}

void UserDefaults::remove(const std::string& key) {
    // Nothing to remove from a store that does not exist, and no reason to create its folder.
    std::error_code error;
    if (!std::filesystem::exists(file_, error) && !error) {
        return;
    }
    const FileLock lock = FileLock::acquire(lockFile());
    nlohmann::json document = readForChange(file_);
    if (document.erase(key) == 0) {
        return;
    }
    writeFileAtomically(file_, encode(document, file_));
}

std::filesystem::path UserDefaults::lockFile() const {
    std::filesystem::path lock = file_;
    lock += ".lock";
    return lock;
}

}  // namespace zandrel
