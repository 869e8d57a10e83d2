#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zandrel {

// Dates in documents are ISO-8601 internet date-times. They are written in UTC with whole
// seconds ("2026-12-17T19:21:19Z"); the fraction is dropped, rounding towards the past, so a
// written time always reads back as the second that contains it.
std::string formatISO8601(std::chrono::system_clock::time_point time);

// Accepts "YYYY-MM-DDTHH:MM:SS", optionally with a fraction of a second, followed by "Z" or a
// "+HH:MM"/"-HH:MM" offset. Anything else, including out-of-range fields and dates the clock
// cannot represent, gives nullopt. Never depends on the local time zone or locale.
std::optional<std::chrono::system_clock::time_point> parseISO8601(std::string_view text);

}  // namespace zandrel
