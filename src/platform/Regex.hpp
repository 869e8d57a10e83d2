#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.hpp"

namespace zandrel {

enum class RegexErrorCase {
    invalidPattern,
    invalidReplacement,
    // The engine gave up, for instance when backtracking exhausted its stack.
    matchFailed,
};

class RegexError : public CaseError<RegexErrorCase> {
public:
    using CaseError::CaseError;
};

struct RegexOptions {
    bool caseInsensitive = false;
    // "." also matches line terminators.
    bool dotMatchesLineSeparators = false;
    // "^" and "$" also match at the start and end of every line.
    bool anchorsMatchLines = false;
};

// A matched piece of the input; it is exactly the input's bytes from byteOffset on for text.size().
struct RegexCapture {
    std::string text;
    std::size_t byteOffset = 0;

    bool operator==(const RegexCapture&) const = default;
};

struct RegexMatch {
    // Element 0 is the whole match and always present; element n is capture group n, absent when
    // that group took no part in the match.
    std::vector<std::optional<RegexCapture>> groups;

    const RegexCapture& whole() const { return *groups.front(); }

    bool operator==(const RegexMatch&) const = default;
};

// A compiled regular expression in the dialect that user-facing patterns are written in: inline
// flags such as (?i), look-ahead and look-behind, \b, Unicode properties and classes.
// Compiling is the costly part; a const Regex may be used from several threads at once, and copies
// share the compiled form.
class Regex {
public:
    explicit Regex(std::string_view pattern, RegexOptions options = {});

    // The first match that starts at or after fromByte (rounded up to the next character when it
    // falls inside one). The text before fromByte still counts for look-behind, \b and anchors.
    std::optional<RegexMatch> firstMatch(std::string_view text, std::size_t fromByte = 0) const;
    std::vector<RegexMatch> allMatches(std::string_view text) const;
    // True when the whole text matches.
    bool matches(std::string_view text) const;
    // True when some part of the text matches.
    bool search(std::string_view text) const;
    // Replaces every match; "$n" in the template stands for capture group n and "\" escapes the
    // next character. Ill-formed UTF-8 in the text comes back as U+FFFD.
    std::string replaceAll(std::string_view text, std::string_view replacementTemplate) const;

private:
    struct Compiled;
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace zandrel
