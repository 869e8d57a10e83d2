#include <gtest/gtest.h>

#include <string>

#include "platform/URLParts.hpp"

namespace zandrel {
namespace {

TEST(URLParts, ReadsSchemeHostAndUserInfoAsTheConnectionWould) {
    const struct {
        std::string text;
        std::optional<URLParts> parts;
    } cases[] = {
        {"https://Hub.Example.ORG/mirror", URLParts{"https", "hub.example.org", false}},
        {"HTTP://LOCALHOST:8080", URLParts{"http", "localhost", false}},
        // One slash is enough for libcurl: the host is what follows it.
        {"http:/evil.example.com", URLParts{"http", "evil.example.com", false}},
        {"http://evil.example\\@localhost/", URLParts{"http", "localhost", true}},
        {"http://127.0.0.1:80@evil.com/", URLParts{"http", "evil.com", true}},
        {"https://:secret@hub.example.org", URLParts{"https", "hub.example.org", true}},
        {"http://0x7f.1/", URLParts{"http", "127.0.0.1", false}},
        {"http://[0:0:0:0:0:0:0:1]:9/", URLParts{"http", "[::1]", false}},
        {"hub.example.org", std::nullopt},
        {"https://", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"http://localhost\\evil.com/", std::nullopt},
        {std::string("http://localhost\0.evil.com/", 27), std::nullopt},
        {"http://local host/", std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(URLParts::parse(testCase.text), testCase.parts) << testCase.text;
    }
}

TEST(URLParts, LoopbackHostsAreThisMachineOnly) {
    const struct {
        std::string host;
        bool loopback;
    } cases[] = {
        {"localhost", true},
        {"127.0.0.1", true},
        {"127.255.3.4", true},
        {"[::1]", true},
        {"localhost.evil.com", false},
        {"127.0.0.1.nip.io", false},
        {"a.localhost", false},
        {"128.0.0.1", false},
        {"127.0.0.256", false},
        {"[::ffff:127.0.0.1]", false},
        {"127.0.0", false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ((URLParts{"http", testCase.host, false}.isLoopbackHost()), testCase.loopback)
            << testCase.host;
    }
}

}  // namespace
}  // namespace zandrel
