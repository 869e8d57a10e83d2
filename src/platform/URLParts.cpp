#include "platform/URLParts.hpp"

#include <curl/curl.h>

#include <memory>

namespace zandrel {

namespace {

struct URLHandleDeleter {
    void operator()(CURLU* handle) const noexcept { curl_url_cleanup(handle); }
};

struct CurlTextDeleter {
    void operator()(char* text) const noexcept { curl_free(text); }
};

std::optional<std::string> part(CURLU* handle, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(handle, which, &raw, 0) != CURLUE_OK || raw == nullptr) {
        return std::nullopt;
    }
    const std::unique_ptr<char, CurlTextDeleter> owned(raw);
    return std::string(raw);
}

std::string asciiLowercased(std::string text) {
    for (char& character : text) {
        if (character >= 'A' && character <= 'Z') {
            character = static_cast<char>(character - 'A' + 'a');
        }
    }
    return text;
}

bool isDecimalOctet(std::string_view text) {
    if (text.empty() || text.size() > 3) {
        return false;
    }
    int value = 0;
    for (const char character : text) {
        if (character < '0' || character > '9') {
            return false;
        }
        value = value * 10 + (character - '0');
    }
    return value <= 255;
}

bool isLoopbackIPv4(std::string_view host) {
    if (!host.starts_with("127.")) {
        return false;
    }
    int octets = 0;
    while (true) {
        const auto dot = host.find('.');
        if (!isDecimalOctet(host.substr(0, dot))) {
            return false;
        }
        ++octets;
        if (dot == std::string_view::npos) {
            break;
        }
        host.remove_prefix(dot + 1);
    }
    return octets == 4;
}

}  // namespace

std::optional<URLParts> URLParts::parse(std::string_view text) {
    // libcurl reads a C string: an embedded NUL would silently cut the URL short.
    if (text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::unique_ptr<CURLU, URLHandleDeleter> handle(curl_url());
    if (!handle) {
        return std::nullopt;
    }
    const std::string terminated(text);
    if (curl_url_set(handle.get(), CURLUPART_URL, terminated.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    auto scheme = part(handle.get(), CURLUPART_SCHEME);
    auto host = part(handle.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) {
        return std::nullopt;
    }
    return URLParts{
        .scheme = asciiLowercased(std::move(*scheme)),
        .host = asciiLowercased(std::move(*host)),
        .hasUserInfo = part(handle.get(), CURLUPART_USER).has_value() ||
                       part(handle.get(), CURLUPART_PASSWORD).has_value(),
    };
}

bool URLParts::isLoopbackHost() const {
    return host == "localhost" || host == "[::1]" || isLoopbackIPv4(host);
}

}  // namespace zandrel
