#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ISO8601.hpp"
#include "support/ScopedEnvironmentVariable.hpp"

namespace zandrel {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

system_clock::time_point at(std::int64_t epochSeconds) {
    return system_clock::time_point{seconds{epochSeconds}};
}

// Formatting and parsing must not follow the machine's zone: set a far-off one for the test.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) : variable_(std::in_place, "TZ", zone) { ::tzset(); }
    ~ScopedTimeZone() {
        // The C library caches the zone, so it must reread TZ once the old value is back.
        variable_.reset();
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<ScopedEnvironmentVariable> variable_;
};

TEST(ISO8601, FormatsUtcWholeSeconds) {
    const ScopedTimeZone zone("Asia/Kolkata");
    EXPECT_EQ(formatISO8601(at(1797535279)), "2026-12-17T19:21:19Z");
    EXPECT_EQ(formatISO8601(at(1797535279) + milliseconds{999}), "2026-12-17T19:21:19Z");
    EXPECT_EQ(formatISO8601(at(0)), "1970-01-01T00:00:00Z");
    EXPECT_EQ(formatISO8601(at(1709208000)), "2024-02-29T12:00:00Z");
    // Before 1970 the fraction still rounds towards the past, into the second that holds it.
    EXPECT_EQ(formatISO8601(at(-1) + milliseconds{500}), "1969-12-31T23:59:59Z");
    EXPECT_EQ(formatISO8601(at(-2203891200)), "1900-03-01T00:00:00Z");
}

TEST(ISO8601, ParsesWhatItFormats) {
    for (std::int64_t epoch : {std::int64_t{0}, std::int64_t{1797535279}, std::int64_t{1709208000},
                               std::int64_t{-2203891200}, std::int64_t{946684799}}) {
        const auto parsed = parseISO8601(formatISO8601(at(epoch)));
        ASSERT_TRUE(parsed) << epoch;
        EXPECT_EQ(*parsed, at(epoch));
    }
}

TEST(ISO8601, ParsesOffsetsAndFractions) {
    const ScopedTimeZone zone("America/New_York");
    struct Case {
        std::string text;
        system_clock::time_point expected;
    };
    const std::vector<Case> cases = {
        {"2026-12-17T21:21:19+02:00", at(1797535279)},
        {"2026-12-17T13:51:19-05:30", at(1797535279)},
        {"2026-12-18T00:21:19+05:00", at(1797535279)},
        {"2026-12-17T19:21:19+00:00", at(1797535279)},
        {"2026-12-17T19:21:19.5Z", at(1797535279) + milliseconds{500}},
        {"2026-12-17T19:21:19.123456789Z", at(1797535279) + nanoseconds{123456789}},
        {"2026-12-17T19:21:19.1234567899Z", at(1797535279) + nanoseconds{123456789}},
        {"2026-12-17T21:21:19.250+02:00", at(1797535279) + milliseconds{250}},
        {"1970-01-01T00:00:00Z", at(0)},
    };
    for (const auto& c : cases) {
        const auto parsed = parseISO8601(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(ISO8601, RejectsOtherForms) {
    const std::vector<std::string> texts = {
        "",
        "2026-12-17",
        "2026-12-17T19:21Z",
        "2026-12-17T19:21:19",
        "2026-12-17 19:21:19Z",
        "2026-12-17t19:21:19z",
        " 2026-12-17T19:21:19Z",
        "2026-12-17T19:21:19Z ",
        "2026-12-17T19:21:19Zjunk",
        "2026-1-17T19:21:19Z",
        "26-12-17T19:21:19Z",
        "2026-12-17T19:21:19.Z",
        "2026-12-17T19:21:19,5Z",
        "2026-12-17T19:21:19+0200",
        "2026-12-17T19:21:19+02",
        "2026-12-17T19:21:19+24:00",
        "2026-12-17T19:21:19+02:60",
        "2026-13-01T00:00:00Z",
        "2026-00-10T00:00:00Z",
        "2026-02-29T00:00:00Z",
        "2026-04-31T00:00:00Z",
        "2026-12-00T00:00:00Z",
        "2026-12-17T24:00:00Z",
        "2026-12-17T19:60:00Z",
        "2026-12-17T19:21:60Z",
        "+2026-12-17T19:21:19Z",
        "2026-12-17T19:21:-1Z",
        // Outside what the clock can hold.
        "9999-12-31T23:59:59Z",
        "0001-01-01T00:00:00Z",
    };
    for (const auto& text : texts) {
        EXPECT_FALSE(parseISO8601(text)) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace zandrel
