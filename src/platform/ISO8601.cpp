#include "platform/ISO8601.hpp"

#include <cstdint>
#include <cstdio>

namespace zandrel {

namespace {

using std::chrono::days;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::system_clock;

std::optional<int> readDigits(std::string_view text, std::size_t& pos, std::size_t count) {
    if (text.size() - pos < count) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    pos += count;
    return value;
}

bool readChar(std::string_view text, std::size_t& pos, char expected) {
    if (pos >= text.size() || text[pos] != expected) {
        return false;
    }
    ++pos;
    return true;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Seconds to subtract to reach UTC: "Z" or "+HH:MM" / "-HH:MM".
std::optional<int> readOffset(std::string_view text, std::size_t& pos) {
    if (readChar(text, pos, 'Z')) {
        return 0;
    }
    if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) {
        return std::nullopt;
    }
    const int sign = text[pos] == '+' ? 1 : -1;
    ++pos;
    const auto hours = readDigits(text, pos, 2);
    if (!hours || !readChar(text, pos, ':')) {
        return std::nullopt;
    }
    const auto minutes = readDigits(text, pos, 2);
    if (!minutes || *hours > 23 || *minutes > 59) {
        return std::nullopt;
    }
    return sign * (*hours * 3600 + *minutes * 60);
}

}  // namespace

std::string formatISO8601(system_clock::time_point time) {
    const auto wholeSeconds = std::chrono::floor<seconds>(time);
    const auto day = std::chrono::floor<days>(wholeSeconds);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss clock{wholeSeconds - day};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return buffer;
}

std::optional<system_clock::time_point> parseISO8601(std::string_view text) {
    std::size_t pos = 0;
    const auto year = readDigits(text, pos, 4);
    if (!year || !readChar(text, pos, '-')) {
        return std::nullopt;
    }
    const auto month = readDigits(text, pos, 2);
    if (!month || !readChar(text, pos, '-')) {
        return std::nullopt;
    }
    const auto day = readDigits(text, pos, 2);
    if (!day || !readChar(text, pos, 'T')) {
        return std::nullopt;
    }
    const auto hour = readDigits(text, pos, 2);
    if (!hour || !readChar(text, pos, ':')) {
        return std::nullopt;
    }
    const auto minute = readDigits(text, pos, 2);
    if (!minute || !readChar(text, pos, ':')) {
        return std::nullopt;
    }
    const auto second = readDigits(text, pos, 2);
    if (!second) {
        return std::nullopt;
    }

    std::int64_t nanoseconds = 0;
    if (readChar(text, pos, '.')) {
        const std::size_t fractionStart = pos;
        std::int64_t scale = 100'000'000;
        while (pos < text.size() && isDigit(text[pos])) {
            // Digits past nanoseconds are dropped: the clock cannot hold them.
            nanoseconds += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == fractionStart) {
            return std::nullopt;
        }
    }

    const auto offsetSeconds = readOffset(text, pos);
    if (!offsetSeconds) {
        return std::nullopt;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }

    const std::chrono::year_month_day date{std::chrono::year{*year},
                                           std::chrono::month{static_cast<unsigned>(*month)},
                                           std::chrono::day{static_cast<unsigned>(*day)}};
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }

    // Whole seconds since 1970 first, so that dates outside the clock's range are refused
    // instead of overflowing.
    const std::int64_t epochSeconds = sys_days{date}.time_since_epoch().count() * std::int64_t{86'400} +
                                      *hour * 3600 + *minute * 60 + *second - *offsetSeconds;
    using Duration = system_clock::duration;
    const auto limit = std::chrono::duration_cast<seconds>(Duration::max()).count() - 1;
    if (epochSeconds > limit || epochSeconds < -limit) {
        return std::nullopt;
    }
    return system_clock::time_point{
        std::chrono::duration_cast<Duration>(seconds{epochSeconds}) +
        std::chrono::duration_cast<Duration>(std::chrono::nanoseconds{nanoseconds})};
}

}  // namespace zandrel
