#include "catalog/ZandrelConfig.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "platform/ApplicationSupport.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/JsonEncoder.hpp"
#include "platform/JsonRead.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {

namespace {

constexpr std::string_view tokenKey = "hf_token";
constexpr std::string_view endpointKey = "hf_endpoint";
constexpr std::string_view bullet = "\u2022";
constexpr std::string_view ellipsis = "\u2026";
// The file holds the access token: it must never be readable by others, not even briefly.
constexpr mode_t ownerOnly = 0600;

std::optional<std::string> readFile(const std::filesystem::path& path, bool& missing) {
    std::error_code error;
    missing = !std::filesystem::exists(path, error) && !error;
    if (missing) {
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) {
        return std::nullopt;
    }
    return bytes;
}

ZandrelConfig decode(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    const auto document = json::parseJson(bytes);
    json::asObject(document);
    return ZandrelConfig{json::optionalString(document, tokenKey),
                         json::optionalString(document, endpointKey)};
}

std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (auto& character : result) {
        if (character >= 'A' && character <= 'Z') {
            character = static_cast<char>(character - 'A' + 'a');
        }
    }
    return result;
}

std::string hostOf(std::string_view authority) {
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        return asciiLowercased(
            authority.substr(1, close == std::string_view::npos ? authority.npos : close - 1));
    }
    return asciiLowercased(authority.substr(0, authority.find(':')));
}

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host.ends_with(".localhost") || host == "::1") {
        return true;
    }
    // Every address of 127.0.0.0/8 is this machine.
    if (!host.starts_with("127.")) {
        return false;
    }
    int dots = 0;
    for (const char character : host) {
        if (character == '.') {
            ++dots;
        } else if (character < '0' || character > '9') {
            return false;
        }
    }
    return dots == 3;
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
    const auto text = trimmed(endpoint);
    constexpr std::string_view plainScheme = "http://";
    if (asciiLowercased(std::string_view(text).substr(0, plainScheme.size())) != plainScheme) {
        return true;
    }
    const auto rest = std::string_view(text).substr(plainScheme.size());
    return isLoopbackHost(hostOf(rest.substr(0, rest.find_first_of("/?#"))));
}

std::filesystem::path ZandrelConfig::fileURL(const EnvironmentMap& environment) {
    return dataBase(environment) / "config.json";
}

ZandrelConfig ZandrelConfig::load(const EnvironmentMap& environment) {
    bool missing = false;
    const auto bytes = readFile(fileURL(environment), missing);
    if (!bytes) {
        return {};
    }
    try {
        auto config = decode(*bytes);
        if (config.hfEndpoint && !isAcceptableHubEndpoint(*config.hfEndpoint)) {
            config.hfEndpoint.reset();
        }
        return config;
    } catch (const Error&) {
        return {};
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

ZandrelConfig ZandrelConfig::loadForEditing(const EnvironmentMap& environment) {
    const auto path = fileURL(environment);
    bool missing = false;
    const auto bytes = readFile(path, missing);
    if (missing) {
        return {};
    }
    if (!bytes) {
        throw ZandrelConfigError(ZandrelConfigError::Case::unreadable,
                                 "Could not read " + path.string() + ".");
    }
    try {
        return decode(*bytes);
    } catch (const std::exception& error) {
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
    if (key == Key::hfEndpoint && stored && !isAcceptableHubEndpoint(*stored)) {
        throw ZandrelConfigError(ZandrelConfigError::Case::insecureEndpoint,
                                 "Refusing hub endpoint " + *stored +
                                     ": plain http would send the access token unencrypted; use https.");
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
