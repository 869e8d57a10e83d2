#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/support/DeclarativeActionCandidate.hpp"
#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

// Which target field the action carries and what the client does with it.
enum class DeclarativeActionKind {
    command,
    openFile,
    revealFile,
    openDirectory,
    openURL,
    copyText,
    select,
    none
};

template <>
struct RawValues<DeclarativeActionKind> {
    using Kind = DeclarativeActionKind;
    static constexpr std::array table{
        std::pair{Kind::command, std::string_view("command")},
        std::pair{Kind::openFile, std::string_view("open_file")},
        std::pair{Kind::revealFile, std::string_view("reveal_file")},
        std::pair{Kind::openDirectory, std::string_view("open_directory")},
        std::pair{Kind::openURL, std::string_view("open_url")},
        std::pair{Kind::copyText, std::string_view("copy_text")},
        std::pair{Kind::select, std::string_view("select")},
        std::pair{Kind::none, std::string_view("none")},
    };
};

enum class DeclarativeActionStyle { primary, secondary, danger, link };

template <>
struct RawValues<DeclarativeActionStyle> {
    using Style = DeclarativeActionStyle;
    static constexpr std::array table{
        std::pair{Style::primary, std::string_view("primary")},
        std::pair{Style::secondary, std::string_view("secondary")},
        std::pair{Style::danger, std::string_view("danger")},
        std::pair{Style::link, std::string_view("link")},
    };
};

// Something a client may offer after reading a structured result. The program only describes
// it; the client carries it out, so it must be safe to show and store: no secret values.
struct DeclarativeAction {
    std::string id;
    std::string label;
    DeclarativeActionKind kind = DeclarativeActionKind::none;
    DeclarativeActionStyle style = DeclarativeActionStyle::secondary;
    bool enabled = true;
    std::optional<std::string> disabledReason;
    std::optional<DeclarativeCommand> command;
    std::optional<std::string> path;
    std::optional<std::string> url;
    std::optional<std::string> text;
    std::vector<DeclarativeActionCandidate> candidates;
    // Written as "requires", a keyword in C++20. Conditions the client checks before offering it.
    std::vector<std::string> requirements;
    std::optional<std::string> confirmation;
    bool destructive = false;
    bool secretsMasked = true;

    // Optional members are written only when present; the lists and flags always.
    nlohmann::ordered_json toJson() const;
    // Fails with JsonDecodingError on the first missing or mistyped required member.
    static DeclarativeAction fromJson(const nlohmann::json& object, std::string_view path = {});

    bool operator==(const DeclarativeAction&) const = default;
};

}  // namespace zandrel
