#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Environment.hpp"
#include "platform/Error.hpp"

namespace zandrel {

enum class ZandrelConfigErrorCase { unreadable, undecodable, insecureEndpoint, valueTooLong };

class ZandrelConfigError : public CaseError<ZandrelConfigErrorCase> {
public:
    using CaseError::CaseError;
};

// The user's hub settings, kept in "config.json" of the data base folder.
struct ZandrelConfig {
    enum class Key { hfToken, hfEndpoint };
    static constexpr std::array<Key, 2> allKeys{Key::hfToken, Key::hfEndpoint};

    std::optional<std::string> hfToken;
    std::optional<std::string> hfEndpoint;

    bool operator==(const ZandrelConfig&) const = default;

    // A hub token is a few dozen characters; the cap keeps a pasted file or a runaway variable
    // from being stored, masked and printed.
    static constexpr std::size_t maximumValueBytes = 4096;
    static constexpr std::uint64_t maximumFileBytes = 64 * 1024;

    static std::filesystem::path fileURL(const EnvironmentMap& environment);
    // Every writer of the file holds this lock from reading the file to replacing it.
    static std::filesystem::path lockFileURL(const EnvironmentMap& environment);

    // For readers that only consult the file: anything unusable reads as the empty configuration,
    // and a stored endpoint that would send the token in clear to another host is ignored.
    static ZandrelConfig load(const EnvironmentMap& environment);
    // For editing commands: a file that exists but cannot be read or decoded is reported, so
    // that saving never replaces a token the user still has on disk.
    static ZandrelConfig loadForEditing(const EnvironmentMap& environment);
    // Writes the whole file. Only `update` calls it under the lock; other callers would race.
    void save(const EnvironmentMap& environment) const;
    // Reads, changes and saves the file under the configuration lock, so that two editors never
    // lose each other's keys, and first removes what earlier saves killed mid-write left behind.
    // A change that throws leaves the file untouched. Returns the configuration as saved.
    static ZandrelConfig update(const EnvironmentMap& environment,
                                const std::function<void(ZandrelConfig&)>& change);

    std::optional<std::string> value(Key key) const;
    // An absent or blank value clears the setting; throws for a value over the cap and for an
    // endpoint that `isAcceptableHubEndpoint` refuses. The error never holds the value.
    void set(Key key, const std::optional<std::string>& value);

    static std::string masked(std::string_view value);
};

std::string_view rawValue(ZandrelConfig::Key key);
std::optional<ZandrelConfig::Key> configKey(std::string_view rawValue);
bool isSecret(ZandrelConfig::Key key);

// Only https, or plain http to this machine; anything libcurl cannot read as such a URL, or that
// carries a user name or password, is refused.
bool isAcceptableHubEndpoint(std::string_view endpoint);

}  // namespace zandrel
