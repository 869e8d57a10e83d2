#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zandrel {

// The pieces of an absolute URL as libcurl reads it. Every check of a URL goes through this one
// parser, the same one that later opens the connection, so a check can never disagree with the
// host that is actually contacted.
struct URLParts {
    // Lower-cased, without "://".
    std::string scheme;
    // Lower-cased; IPv6 addresses keep their brackets; numeric IPv4 forms are normalised
    // ("127.1" reads as "127.0.0.1").
    std::string host;
    // A user name or password before the host ("user:pass@host").
    bool hasUserInfo = false;

    // Nothing when libcurl refuses the text as a URL (no scheme, bad characters, no host...).
    static std::optional<URLParts> parse(std::string_view text);

    // This machine by name or address: "localhost", 127.0.0.0/8 or [::1].
    bool isLoopbackHost() const;

    bool operator==(const URLParts&) const = default;
};

}  // namespace zandrel
