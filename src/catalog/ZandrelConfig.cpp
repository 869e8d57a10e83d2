#include "catalog/ZandrelConfig.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/ApplicationSupport.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/FileLock.hpp"
#include "platform/JsonEncoder.hpp"
#include "platform/JsonRead.hpp"
#include "platform/OutsideFile.hpp"
#include "platform/SharedFileUpdate.hpp"
#include "platform/URLParts.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {

namespace {

constexpr std::string_view tokenKey = "hf_token";
constexpr std::string_view endpointKey = "hf_endpoint";
constexpr std::string_view bullet = "\u2022";
constexpr std::string_view ellipsis = "\u2026";
// The file holds the access token: it must never be readable by others, not even briefly.
constexpr mode_t ownerOnly = 0600;

OutsideFileRules fileRules() {
    return {.maximumBytes = ZandrelConfig::maximumFileBytes};
}

// Nothing when the file does not exist; a file that exists but cannot be read is an error.
std::optional<std::string> readFile(const std::filesystem::path& path) {
    return readOutsideFileIfPresent(path, fileRules());
}

// The reasons name keys and positions only: the file holds the token, so no value of it may
// reach a message.
class UndecodableConfig : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::optional<std::string> storedValue(const nlohmann::json& document, std::string_view key) {
    const auto found = document.find(key);
    if (found == document.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        throw UndecodableConfig("\"" + std::string(key) + "\" is not a string");
    }
    const auto& text = found->get_ref<const std::string&>();
    if (text.size() > ZandrelConfig::maximumValueBytes) {
        throw UndecodableConfig("\"" + std::string(key) + "\" is longer than " +
                                std::to_string(ZandrelConfig::maximumValueBytes) + " bytes");
    }
    return text;
}

ZandrelConfig decode(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    nlohmann::json document;
    try {
        document = json::parseJsonWithUniqueKeys(bytes);
    } catch (const JsonDecodingError& error) {
        throw UndecodableConfig(error.what());
    }
    if (!document.is_object()) {
        throw UndecodableConfig("the document is not a JSON object");
    }
    return ZandrelConfig{storedValue(document, tokenKey), storedValue(document, endpointKey)};
}

enum class EndpointVerdict { accepted, plainHttpElsewhere, notHubURL };

EndpointVerdict judgeEndpoint(std::string_view endpoint) {
    const auto text = trimmed(endpoint);
    // Parsers disagree on what a backslash ends, so a URL holding one names no host for sure.
    if (text.find('\\') != std::string::npos) {
        return EndpointVerdict::notHubURL;
    }
    const auto url = URLParts::parse(text);
    if (!url || url->hasUserInfo) {
        return EndpointVerdict::notHubURL;
    }
    if (url->scheme == "https") {
        return EndpointVerdict::accepted;
    }
    if (url->scheme == "http") {
        return url->isLoopbackHost() ? EndpointVerdict::accepted : EndpointVerdict::plainHttpElsewhere;
    }
    return EndpointVerdict::notHubURL;
}

}  // namespace

std::string_view rawValue(ZandrelConfig::Key key) {
    return key == ZandrelConfig::Key::hfToken ? "hf-token" : "hf-endpoint";
}

std::optional<ZandrelConfig::Key> configKey(std::string_view raw) {
    for (const auto key : ZandrelConfig::allKeys) {
        if (rawValue(key) == raw) {
            return key;
        }
    }
    return std::nullopt;
}

bool isSecret(ZandrelConfig::Key key) {
    return key == ZandrelConfig::Key::hfToken;
}

bool isAcceptableHubEndpoint(std::string_view endpoint) {
    return judgeEndpoint(endpoint) == EndpointVerdict::accepted;
}

std::filesystem::path ZandrelConfig::fileURL(const EnvironmentMap& environment) {
    return dataBase(environment) / "config.json";
}

std::filesystem::path ZandrelConfig::lockFileURL(const EnvironmentMap& environment) {
    return updateLockFile(fileURL(environment));
}

ZandrelConfig ZandrelConfig::load(const EnvironmentMap& environment) {
    try {
        const auto bytes = readFile(fileURL(environment));
        if (!bytes) {
            return {};
        }
        auto config = decode(*bytes);
        if (config.hfEndpoint && !isAcceptableHubEndpoint(*config.hfEndpoint)) {
            config.hfEndpoint.reset();
        }
        return config;
    } catch (const std::exception&) {
        return {};
    }
}

ZandrelConfig ZandrelConfig::loadForEditing(const EnvironmentMap& environment) {
    const auto path = fileURL(environment);
    std::optional<std::string> bytes;
    try {
        bytes = readFile(path);
    } catch (const OutsideFileError& error) {
        throw ZandrelConfigError(ZandrelConfigError::Case::unreadable,
                                 std::string(error.what()) + " Fix or remove it before changing settings.");
    }
    if (!bytes) {
        return {};
    }
    try {
        return decode(*bytes);
    } catch (const UndecodableConfig& error) {
        throw ZandrelConfigError(ZandrelConfigError::Case::undecodable,
                                 path.string() + " is not a valid configuration file (" + error.what() +
                                     "); fix or remove it before changing settings.");
    }
}

void ZandrelConfig::save(const EnvironmentMap& environment) const {
    const auto path = fileURL(environment);
    ensureFolder(path.parent_path());
    auto document = nlohmann::json::object();
    if (hfToken) {
        document[std::string(tokenKey)] = *hfToken;
    }
    if (hfEndpoint) {
        document[std::string(endpointKey)] = *hfEndpoint;
    }
    writeFileAtomically(path, JsonEncoder::encode(document, JsonEncoder::Options::prettySortedPlainSlashes()),
                        ownerOnly);
}

ZandrelConfig ZandrelConfig::update(const EnvironmentMap& environment,
                                    const std::function<void(ZandrelConfig&)>& change) {
    const FileLock lock = lockForUpdate(fileURL(environment));
    ZandrelConfig config = loadForEditing(environment);
    change(config);
    config.save(environment);
    return config;
}

std::optional<std::string> ZandrelConfig::value(Key key) const {
    return key == Key::hfToken ? hfToken : hfEndpoint;
}

void ZandrelConfig::set(Key key, const std::optional<std::string>& newValue) {
    std::optional<std::string> stored;
    if (newValue) {
        if (auto text = trimmed(*newValue); !text.empty()) {
            stored = std::move(text);
        }
    }
    if (stored && stored->size() > maximumValueBytes) {
        throw ZandrelConfigError(ZandrelConfigError::Case::valueTooLong,
                                 "The value for " + std::string(rawValue(key)) + " is longer than " +
                                     std::to_string(maximumValueBytes) + " bytes.");
    }
    // The refused endpoint is not repeated: it may carry a password or characters that a
    // terminal would act on.
    if (key == Key::hfEndpoint && stored) {
        switch (judgeEndpoint(*stored)) {
            case EndpointVerdict::accepted:
                break;
            case EndpointVerdict::plainHttpElsewhere:
                throw ZandrelConfigError(
                    ZandrelConfigError::Case::insecureEndpoint,
                    "Refusing hub endpoint: plain http would send the access token unencrypted; use https.");
            case EndpointVerdict::notHubURL:
                throw ZandrelConfigError(ZandrelConfigError::Case::insecureEndpoint,
                                         "Refusing hub endpoint: give an https URL without a user name or "
                                         "password, or http to this machine (localhost).");
        }
    }
    (key == Key::hfToken ? hfToken : hfEndpoint) = std::move(stored);
}

std::string ZandrelConfig::masked(std::string_view value) {
    const auto clusters = graphemeClusters(trimmed(value));
    const auto count = clusters.size();
    std::string result;
    if (count < 9) {
        for (std::size_t index = 0; index < std::max<std::size_t>(count, 4); ++index) {
            result += bullet;
        }
        return result;
    }
    for (std::size_t index = 0; index < 4; ++index) {
        result += clusters[index];
    }
    result += ellipsis;
    for (std::size_t index = count - 4; index < count; ++index) {
        result += clusters[index];
    }
    return result;
}

}  // namespace zandrel
