#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace zandrel {

// Enumerations that travel as text specialise this with `table`: every case paired with its raw
// value, in declaration order. The conversions below all read that one table, so a case and its
// text cannot drift apart.
template <typename Enum>
struct RawValues;

template <typename Enum>
concept RawValueEnumeration = requires {
    RawValues<Enum>::table;
    { RawValues<Enum>::table.size() } -> std::convertible_to<std::size_t>;
};

template <RawValueEnumeration Enum>
constexpr std::string_view toString(Enum value) {
    for (const auto& [candidate, text] : RawValues<Enum>::table) {
        if (candidate == value) {
            return text;
        }
    }
    return {};
}

// Exact, case-sensitive: a text that differs from a raw value in case or punctuation is no value.
template <RawValueEnumeration Enum>
constexpr std::optional<Enum> fromString(std::string_view text) {
    for (const auto& [candidate, raw] : RawValues<Enum>::table) {
        if (raw == text) {
            return candidate;
        }
    }
    return std::nullopt;
}

template <RawValueEnumeration Enum>
constexpr auto allCases() {
    constexpr auto& table = RawValues<Enum>::table;
    std::array<Enum, table.size()> cases{};
    for (std::size_t index = 0; index < table.size(); ++index) {
        cases[index] = table[index].first;
    }
    return cases;
}

}  // namespace zandrel
