#include "platform/UserDefaults.hpp"

#include <cstdint>
#include <system_error>
#include <utility>

#include "platform/ApplicationSupport.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Environment.hpp"
#include "platform/FileLock.hpp"
#include "platform/JsonEncoder.hpp"
#include "platform/JsonRead.hpp"
#include "platform/OutsideFile.hpp"
#include "platform/SharedFileUpdate.hpp"

namespace zandrel {

namespace {

// Settings are a handful of keys; the cap only keeps a stray huge file out of memory.
constexpr std::uint64_t maximumFileBytes = 16 << 20;

struct FileContents {
    enum class Status { missing, unreadable, read };
    Status status = Status::missing;
    std::string bytes;
    // Why an unreadable file could not be read, naming the file.
    std::string refusal;
};

FileContents readFile(const std::filesystem::path& path) {
    FileContents contents;
    try {
        contents.bytes = readOutsideFile(path, {maximumFileBytes});
        contents.status = FileContents::Status::read;
    } catch (const OutsideFileError& error) {
        contents.status = error.errorCase() == OutsideFileErrorCase::missing
                              ? FileContents::Status::missing
                              : FileContents::Status::unreadable;
        contents.refusal = error.what();
    }
    return contents;
}

std::optional<nlohmann::json> decodeObject(const std::string& bytes) {
    // Our own file: a repeated key or a runaway nesting means it was not written by us, and it
    // reads as undecodable rather than as one of the two values.
    try {
        nlohmann::json document = json::parseJsonWithUniqueKeys(bytes);
        if (!document.is_object()) {
            return std::nullopt;
        }
        return document;
    } catch (const JsonDecodingError&) {
        return std::nullopt;
    }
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
            throw UserDefaultsError(UserDefaultsError::Case::unreadable,
                                    "cannot read user defaults: " + contents.refusal);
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
    const FileLock lock = lockForUpdate(file_);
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
    const FileLock lock = lockForUpdate(file_);
    nlohmann::json document = readForChange(file_);
    if (document.erase(key) == 0) {
        return;
    }
    writeFileAtomically(file_, encode(document, file_));
}

std::filesystem::path UserDefaults::lockFile() const {
    return updateLockFile(file_);
}

}  // namespace zandrel
