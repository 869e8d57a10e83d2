#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Text services that count and compare what a reader sees as characters rather than bytes or code
// points. All take UTF-8; ill-formed sequences are read as U+FFFD and returned that way, so the
// results are always well-formed UTF-8.
namespace zandrel {

// Extended grapheme clusters: "e" with a combining accent, a flag, or an emoji joined with ZWJ
// each stay one element.
std::vector<std::string> graphemeClusters(std::string_view utf8);
std::size_t graphemeCount(std::string_view utf8);

// Full case mapping of the root locale, so results never depend on the user's language settings
// ("ß" uppercases to "SS", "I" lowercases to "i" even for Turkish users).
std::string lowercased(std::string_view utf8);
std::string uppercased(std::string_view utf8);

// Removes white space and new lines at both ends, the trimming applied to every name and value
// the program accepts.
std::string trimmed(std::string_view utf8);

// Levenshtein distance counted in grapheme clusters, for "did you mean" suggestions.
std::size_t editDistance(std::string_view a, std::string_view b);

}  // namespace zandrel
