#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/Error.hpp"

namespace zandrel {

enum class UserDefaultsErrorCase { unreadable, undecodable, unencodable };

class UserDefaultsError : public CaseError<UserDefaultsErrorCase> {
public:
    using CaseError::CaseError;
};

// The user's persistent settings: one JSON object file shared by every running instance.
// Reading is forgiving (a missing or damaged file reads as empty) and creates nothing;
// changes are serialized across processes by a lock file beside it and never overwrite a
// file they could not decode.
class UserDefaults {
public:
    explicit UserDefaults(std::filesystem::path file);

    // The store at "defaults.json" in the configuration folder of this process's environment.
    static UserDefaults standard();

    const std::filesystem::path& file() const noexcept { return file_; }

    // Nothing when the key is missing or its value is not a string.
    std::optional<std::string> string(const std::string& key) const;
    std::optional<nlohmann::json> value(const std::string& key) const;

    // Both hold the lock for the whole read-modify-write. Besides UserDefaultsError they pass
    // on the errors of creating the folder, locking and writing the file.
    void set(const std::string& key, nlohmann::json value);
    void remove(const std::string& key);

private:
    std::filesystem::path lockFile() const;

    std::filesystem::path file_;
};

}  // namespace zandrel
