#include "platform/Unicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <numeric>

#include "platform/Error.hpp"

namespace zandrel {

namespace {

icu::UnicodeString fromUtf8(std::string_view utf8) {
    // fromUTF8 substitutes U+FFFD for ill-formed sequences, which is the reading promised above.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

// Building a break iterator loads rules and is slow; one per thread is reused because iterators
// are not safe to share.
icu::BreakIterator& characterBreaks(const icu::UnicodeString& text) {
    thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !created) {
            throw Error(std::string("Unicode character boundaries are unavailable: ") + u_errorName(status));
        }
        return created;
    }();
    breaks->setText(text);
    return *breaks;
}

template <class Visit>
void forEachCluster(const icu::UnicodeString& text, Visit&& visit) {
    icu::BreakIterator& breaks = characterBreaks(text);
    int32_t start = breaks.first();
    for (int32_t end = breaks.next(); end != icu::BreakIterator::DONE; start = end, end = breaks.next()) {
        visit(start, end);
    }
}

std::vector<std::string> clustersOf(const icu::UnicodeString& text) {
    std::vector<std::string> clusters;
    forEachCluster(text, [&](int32_t start, int32_t end) {
        clusters.push_back(toUtf8(text.tempSubStringBetween(start, end)));
    });
    return clusters;
}

}  // namespace

std::vector<std::string> graphemeClusters(std::string_view utf8) {
    return clustersOf(fromUtf8(utf8));
}

std::size_t graphemeCount(std::string_view utf8) {
    std::size_t count = 0;
    forEachCluster(fromUtf8(utf8), [&](int32_t, int32_t) { ++count; });
    return count;
}

std::string lowercased(std::string_view utf8) {
    return toUtf8(fromUtf8(utf8).toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view utf8) {
    return toUtf8(fromUtf8(utf8).toUpper(icu::Locale::getRoot()));
}

std::string trimmed(std::string_view utf8) {
    const icu::UnicodeString text = fromUtf8(utf8);
    // The White_Space property is exactly the separators (Z*), tab, and the line breaks U+000A-U+000D
    // and U+0085.
    int32_t start = 0;
    while (start < text.length() && u_isUWhiteSpace(text.char32At(start))) {
        start = text.moveIndex32(start, 1);
    }
    int32_t end = text.length();
    while (end > start) {
        const int32_t previous = text.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(text.char32At(previous))) {
            break;
        }
        end = previous;
    }
    return toUtf8(text.tempSubStringBetween(start, end));
}

std::size_t editDistance(std::string_view a, std::string_view b) {
    const std::vector<std::string> from = graphemeClusters(a);
    const std::vector<std::string> to = graphemeClusters(b);
    // Two rows of the classic table suffice: each row depends only on the one before.
    std::vector<std::size_t> previous(to.size() + 1);
    std::iota(previous.begin(), previous.end(), std::size_t{0});
    std::vector<std::size_t> current(to.size() + 1);
    for (std::size_t i = 1; i <= from.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const std::size_t substitution = previous[j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous.back();
}

}  // namespace zandrel
