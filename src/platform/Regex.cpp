#include "platform/Regex.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace zandrel {

struct Regex::Compiled {
    std::string source;
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

icu::UnicodeString fromUtf8(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

// The engine works on UTF-16 indices; every index is mapped back to the byte where its character
// starts in the original UTF-8, with one more entry for the end of the text.
struct IndexedText {
    icu::UnicodeString utf16;
    std::vector<std::size_t> byteOffsets;
};

IndexedText indexText(std::string_view utf8) {
    IndexedText indexed;
    indexed.byteOffsets.reserve(utf8.size() + 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    int32_t next = 0;
    while (next < length) {
        const int32_t start = next;
        UChar32 character = 0;
        // Ill-formed sequences read as U+FFFD, as everywhere else in the program.
        U8_NEXT_OR_FFFD(bytes, next, length, character);
        indexed.utf16.append(character);
        indexed.byteOffsets.insert(indexed.byteOffsets.end(), U16_LENGTH(character),
                                   static_cast<std::size_t>(start));
    }
    indexed.byteOffsets.push_back(utf8.size());
    return indexed;
}

std::string describe(UErrorCode status) {
    switch (status) {
        case U_REGEX_RULE_SYNTAX:
            return "syntax error";
        case U_REGEX_BAD_ESCAPE_SEQUENCE:
            return "unrecognized escape sequence";
        case U_REGEX_PROPERTY_SYNTAX:
            return "unknown or malformed Unicode property";
        case U_REGEX_UNIMPLEMENTED:
            return "unsupported construct";
        case U_REGEX_MISMATCHED_PAREN:
            return "unbalanced parentheses";
        case U_REGEX_NUMBER_TOO_BIG:
            return "number too large";
        case U_REGEX_BAD_INTERVAL:
            return "malformed repetition count";
        case U_REGEX_MAX_LT_MIN:
            return "repetition maximum smaller than its minimum";
        case U_REGEX_INVALID_BACK_REF:
            return "back reference to a group that does not exist";
        case U_REGEX_INVALID_FLAG:
            return "unknown inline flag";
        case U_REGEX_LOOK_BEHIND_LIMIT:
            return "look-behind without a bounded length";
        case U_REGEX_SET_CONTAINS_STRING:
            return "character class containing a string";
        case U_REGEX_MISSING_CLOSE_BRACKET:
            return "missing closing bracket";
        case U_REGEX_INVALID_RANGE:
            return "invalid character range";
        case U_REGEX_OCTAL_TOO_BIG:
            return "octal escape above \\377";
        case U_REGEX_INVALID_CAPTURE_GROUP_NAME:
            return "\"$\" must be followed by the number of a capture group (write \"\\$\" for a dollar "
                   "sign)";
        case U_INDEX_OUTOFBOUNDS_ERROR:
            return "reference to a capture group that does not exist";
        case U_REGEX_PATTERN_TOO_BIG:
            return "pattern too large";
        case U_REGEX_STACK_OVERFLOW:
            return "backtracking exhausted its stack";
        case U_REGEX_TIME_OUT:
            return "time limit exceeded";
        default:
            return u_errorName(status);
    }
}

uint32_t flagsFor(const RegexOptions& options) {
    uint32_t flags = 0;
    if (options.caseInsensitive) {
        flags |= UREGEX_CASE_INSENSITIVE;
    }
    if (options.dotMatchesLineSeparators) {
        flags |= UREGEX_DOTALL;
    }
    if (options.anchorsMatchLines) {
        flags |= UREGEX_MULTILINE;
    }
    return flags;
}

// One matcher per call: matchers carry state and cannot be shared between threads, patterns can.
class Search {
public:
    Search(const std::string& source, const icu::RegexPattern& pattern, std::string_view text)
        : source_(source), text_(text), indexed_(indexText(text)) {
        UErrorCode status = U_ZERO_ERROR;
        matcher_.reset(pattern.matcher(status));
        check(status);
        matcher_->reset(indexed_.utf16);
    }

    bool find() {
        UErrorCode status = U_ZERO_ERROR;
        const bool found = matcher_->find(status);
        check(status);
        return found;
    }

    bool findFromByte(std::size_t fromByte) {
        if (fromByte > text_.size()) {
            return false;
        }
        const auto first =
            std::lower_bound(indexed_.byteOffsets.begin(), indexed_.byteOffsets.end(), fromByte);
        UErrorCode status = U_ZERO_ERROR;
        const bool found = matcher_->find(first - indexed_.byteOffsets.begin(), status);
        check(status);
        return found;
    }

    bool matchesWhole() {
        UErrorCode status = U_ZERO_ERROR;
        const bool matched = matcher_->matches(status);
        check(status);
        return matched;
    }

    std::string replaceAll(std::string_view replacementTemplate) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString replaced = matcher_->replaceAll(fromUtf8(replacementTemplate), status);
        if (status == U_INDEX_OUTOFBOUNDS_ERROR || status == U_REGEX_INVALID_CAPTURE_GROUP_NAME) {
            throw RegexError(RegexError::Case::invalidReplacement,
                             "The replacement template \"" + std::string(replacementTemplate) +
                                 "\" is not valid: " + describe(status) + ".");
        }
        check(status);
        std::string utf8;
        replaced.toUTF8String(utf8);
        return utf8;
    }

    RegexMatch currentMatch() const {
        RegexMatch match;
        const int32_t groupCount = matcher_->groupCount();
        match.groups.reserve(static_cast<std::size_t>(groupCount) + 1);
        for (int32_t group = 0; group <= groupCount; ++group) {
            match.groups.push_back(capture(group));
        }
        return match;
    }

private:
    std::optional<RegexCapture> capture(int32_t group) const {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t start = matcher_->start(group, status);
        const int32_t end = matcher_->end(group, status);
        check(status);
        if (start < 0) {
            return std::nullopt;
        }
        const std::size_t startByte = indexed_.byteOffsets[static_cast<std::size_t>(start)];
        const std::size_t endByte = indexed_.byteOffsets[static_cast<std::size_t>(end)];
        return RegexCapture{std::string(text_.substr(startByte, endByte - startByte)), startByte};
    }

    void check(UErrorCode status) const {
        if (U_FAILURE(status)) {
            throw RegexError(RegexError::Case::matchFailed, "Matching the regular expression \"" + source_ +
                                                                "\" failed: " + describe(status) + ".");
        }
    }

    const std::string& source_;
    std::string_view text_;
    IndexedText indexed_;
    std::unique_ptr<icu::RegexMatcher> matcher_;
};

}  // namespace

Regex::Regex(std::string_view pattern, RegexOptions options) {
    auto compiled = std::make_shared<Compiled>();
    compiled->source = std::string(pattern);
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    compiled->pattern.reset(
        icu::RegexPattern::compile(fromUtf8(pattern), flagsFor(options), parseError, status));
    if (U_FAILURE(status)) {
        throw RegexError(RegexError::Case::invalidPattern,
                         "The regular expression \"" + compiled->source + "\" is not valid: " +
                             describe(status) + " (at position " + std::to_string(parseError.offset) + ").");
    }
    compiled_ = std::move(compiled);
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view text, std::size_t fromByte) const {
    Search search(compiled_->source, *compiled_->pattern, text);
    if (!search.findFromByte(fromByte)) {
        return std::nullopt;
    }
    return search.currentMatch();
}

std::vector<RegexMatch> Regex::allMatches(std::string_view text) const {
    Search search(compiled_->source, *compiled_->pattern, text);
    std::vector<RegexMatch> matches;
    while (search.find()) {
        matches.push_back(search.currentMatch());
    }
    return matches;
}

bool Regex::matches(std::string_view text) const {
    return Search(compiled_->source, *compiled_->pattern, text).matchesWhole();
}

bool Regex::search(std::string_view text) const {
    return Search(compiled_->source, *compiled_->pattern, text).find();
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacementTemplate) const {
    return Search(compiled_->source, *compiled_->pattern, text).replaceAll(replacementTemplate);
}

}  // namespace zandrel
