#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Environment.hpp"
#include "platform/Error.hpp"

namespace zandrel {

enum class ZandrelConfigErrorCase { unreadable, undecodable, insecureEndpoint };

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

    static std::filesystem::path fileURL(const EnvironmentMap& environment);

    // For readers that only consult the file: anything unusable reads as the empty configuration,
    // and a stored endpoint that would send the token in clear to another host is ignored.
    static ZandrelConfig load(const EnvironmentMap& environment);
    // For editing commands: a file that exists but cannot be read or decoded is reported, so
    // that saving never replaces a token the user still has on disk.
    static ZandrelConfig loadForEditing(const EnvironmentMap& environment);
    void save(const EnvironmentMap& environment) const;

    std::optional<std::string> value(Key key) const;
    // An absent or blank value clears the setting; throws for a plain-http endpoint on another host.
    void set(Key key, const std::optional<std::string>& value);

    static std::string masked(std::string_view value);
};

std::string_view rawValue(ZandrelConfig::Key key);
std::optional<ZandrelConfig::Key> configKey(std::string_view rawValue);
bool isSecret(ZandrelConfig::Key key);

// False only for plain http to a host other than this machine.
bool isAcceptableHubEndpoint(std::string_view endpoint);

}  // namespace zandrel
