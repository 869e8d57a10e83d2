#include "cli/support/TerminalMarkdownStream.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <utility>

#include "cli/support/TerminalText.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kBoldOn = "\x1b[1m";
constexpr std::string_view kBoldOff = "\x1b[22m";
constexpr std::string_view kItalicOn = "\x1b[3m";
constexpr std::string_view kItalicOff = "\x1b[23m";
constexpr std::string_view kStrikeOn = "\x1b[9m";
constexpr std::string_view kStrikeOff = "\x1b[29m";
constexpr std::string_view kAccentColor = "\x1b[38;5;75m";
constexpr std::string_view kCodeColor = "\x1b[38;5;215m";
constexpr std::string_view kDefaultColor = "\x1b[39m";

constexpr std::string_view kBullet = "\u2022 ";
constexpr std::string_view kBar = "\u2502 ";
constexpr std::string_view kFenceTop = "\u250c\u2500";
constexpr std::string_view kFenceBottom = "\u2514\u2500";

const std::string& horizontalRule() {
    static const std::string rule = [] {
        std::string drawn;
        for (int index = 0; index < 32; ++index) {
            drawn += "\u2500";
        }
        return drawn;
    }();
    return rule;
}

std::vector<UChar32> scalars(std::string_view utf8) {
    std::vector<UChar32> result;
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    for (int32_t offset = 0; offset < length;) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, offset, length, scalar);
        result.push_back(scalar < 0 ? 0xFFFD : scalar);
    }
    return result;
}

template <class Predicate>
bool everyScalar(std::string_view c, Predicate&& predicate) {
    const auto all = scalars(c);
    return !all.empty() && std::all_of(all.begin(), all.end(), predicate);
}

bool isMarkdownWhitespace(std::string_view c) {
    return everyScalar(c, [](UChar32 scalar) {
        if ((scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x85) {
            return true;
        }
        const auto category = u_charType(scalar);
        return category == U_SPACE_SEPARATOR || category == U_LINE_SEPARATOR ||
               category == U_PARAGRAPH_SEPARATOR;
    });
}

bool isMarkdownPunctuation(std::string_view c) {
    return everyScalar(c, [](UChar32 scalar) {
        switch (u_charType(scalar)) {
            case U_CONNECTOR_PUNCTUATION:
            case U_DASH_PUNCTUATION:
            case U_START_PUNCTUATION:
            case U_END_PUNCTUATION:
            case U_INITIAL_PUNCTUATION:
            case U_FINAL_PUNCTUATION:
            case U_OTHER_PUNCTUATION:
                return true;
            default:
                return false;
        }
    });
}

bool isNumeric(std::string_view c) {
    const auto all = scalars(c);
    return !all.empty() && u_getIntPropertyValue(all.front(), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Text written on Windows conventions ends its lines in CR LF, one character that must end the
// line like a bare LF.
bool isLineFeed(std::string_view c) {
    return c == "\n" || c == "\r\n";
}

bool isLinePrefixStart(std::string_view c) {
    return c == "`" || c == "#" || c == ">" || c == "*" || c == "+" || c == "-" || c == "_" || isNumeric(c);
}

bool isEscapable(std::string_view c) {
    static constexpr std::string_view escapable = "\\`*{}[]()#+-.!_>~";
    return c.size() == 1 && escapable.find(c.front()) != std::string_view::npos;
}

bool isClosingFence(std::string_view prefix, std::size_t fenceLength) {
    const auto first = prefix.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return false;
    }
    const auto fence = prefix.substr(first, prefix.find_last_not_of(' ') - first + 1);
    return fence.size() >= fenceLength && fence.find_first_not_of('`') == std::string_view::npos;
}

}  // namespace

TerminalMarkdownStream::TerminalMarkdownStream(TerminalMarkdownPresentation presentation, Writer writer)
    : presentation_(presentation), writer_(std::move(writer)) {}

void TerminalMarkdownStream::append(std::string_view piece) {
    std::string text;
    if (heldCarriageReturn_) {
        text = "\r";
        heldCarriageReturn_ = false;
    }
    text.append(piece);
    if (!text.empty() && text.back() == '\r') {
        text.pop_back();
        heldCarriageReturn_ = true;
    }
    for (const Character& c : graphemeClusters(text)) {
        consume(c);
    }
    flushWrites();
}

void TerminalMarkdownStream::consume(const Character& c) {
    if (readingFenceHeader_) {
        if (isLineFeed(c)) {
            openFence();
        } else {
            fenceHeader_ += c;
        }
    } else if (inCodeFence_) {
        consumeCode(c);
    } else if (atLineStart_) {
        consumeLineStart(c);
    } else {
        consumeInline(c);
    }
}

void TerminalMarkdownStream::openFence() {
    std::string mark(kFenceTop);
    const std::string info = trimmed(fenceHeader_);
    if (!info.empty()) {
        mark += " " + TerminalText::visible(info);
    }
    emitMarker(mark, kCodeColor);
    emit("\n");
    fenceHeader_.clear();
    readingFenceHeader_ = false;
    inCodeFence_ = true;
    atLineStart_ = true;
    codeLineStarted_ = false;
    previousInlineCharacter_.reset();
}

void TerminalMarkdownStream::consumeLineStart(const Character& c) {
    if (linePrefix_.empty()) {
        if (isLineFeed(c)) {
            emit("\n");
        } else if (isLinePrefixStart(c)) {
            linePrefix_.push_back(c);
        } else {
            atLineStart_ = false;
            consumeInline(c);
        }
        return;
    }
    const Character& first = linePrefix_.front();
    if (first == "#") {
        consumeHeadingPrefix(c);
    } else if (first == ">" || first == "+") {
        if (c == " ") {
            emitMarker(first == ">" ? kBar : kBullet, kAccentColor);
            linePrefix_.clear();
            atLineStart_ = false;
        } else {
            resolvePrefixAsInline(c);
        }
    } else if (first == "-" || first == "*" || first == "_") {
        consumeListOrRulePrefix(c);
    } else if (first == "`") {
        consumeFencePrefix(c);
    } else {
        consumeNumberedPrefix(c);
    }
}

void TerminalMarkdownStream::consumeHeadingPrefix(const Character& c) {
    if (c == "#" && linePrefix_.size() <= 5) {
        linePrefix_.push_back(c);
    } else if (c == " ") {
        linePrefix_.clear();
        atLineStart_ = false;
        if (presentation_.usesANSIStyles) {
            emitStyle(kBoldOn);
        }
        if (presentation_.usesColor) {
            emitStyle(kAccentColor);
        }
    } else {
        resolvePrefixAsInline(c);
    }
}

void TerminalMarkdownStream::consumeListOrRulePrefix(const Character& c) {
    const Character first = linePrefix_.front();
    if (c == first) {
        linePrefix_.push_back(c);
    } else if (c == " " && linePrefix_.size() == 1 && first != "_") {
        emitMarker(kBullet, kAccentColor);
        linePrefix_.clear();
        atLineStart_ = false;
    } else if (isLineFeed(c) && linePrefix_.size() >= 3) {
        emitMarker(horizontalRule(), kAccentColor);
        emit("\n");
        linePrefix_.clear();
    } else {
        resolvePrefixAsInline(c);
    }
}

void TerminalMarkdownStream::consumeFencePrefix(const Character& c) {
    if (c == "`") {
        linePrefix_.push_back(c);
    } else if (linePrefix_.size() < 3) {
        resolvePrefixAsInline(c);
    } else {
        fenceLength_ = linePrefix_.size();
        linePrefix_.clear();
        if (isLineFeed(c)) {
            openFence();
        } else {
            readingFenceHeader_ = true;
            fenceHeader_ = c;
        }
    }
}

void TerminalMarkdownStream::consumeNumberedPrefix(const Character& c) {
    const bool holdsFullStop = std::find(linePrefix_.begin(), linePrefix_.end(), ".") != linePrefix_.end();
    if ((isNumeric(c) || c == ".") && !holdsFullStop) {
        linePrefix_.push_back(c);
    } else if (c == " " && linePrefix_.back() == ".") {
        std::string mark;
        for (const Character& held : linePrefix_) {
            mark += held;
        }
        mark += " ";
        emitMarker(TerminalText::visible(mark), kAccentColor);
        linePrefix_.clear();
        atLineStart_ = false;
    } else {
        resolvePrefixAsInline(c);
    }
}

void TerminalMarkdownStream::resolvePrefixAsInline(const Character& c) {
    const std::vector<Character> held = std::exchange(linePrefix_, {});
    atLineStart_ = false;
    for (const Character& character : held) {
        consumeInline(character);
    }
    consumeInline(c);
}

void TerminalMarkdownStream::consumeInline(const Character& c) {
    if (isLineFeed(c)) {
        resolvePendingAsterisks(std::nullopt);
        resolvePendingTildes(std::nullopt);
        finishInlineLine();
        emit("\n");
        atLineStart_ = true;
        previousInlineCharacter_.reset();
        return;
    }
    if (escaped_) {
        resolvePendingAsterisks(c);
        resolvePendingTildes(c);
        escaped_ = false;
        if (!isEscapable(c)) {
            emitSanitized("\\");
        }
        emitSanitized(c);
        return;
    }
    if (c == "*") {
        resolvePendingTildes(c);
        ++pendingAsterisks_;
        return;
    }
    if (c == "~") {
        resolvePendingAsterisks(c);
        ++pendingTildes_;
        return;
    }
    resolvePendingAsterisks(c);
    resolvePendingTildes(c);
    if (c == "\\") {
        escaped_ = true;
    } else if (c == "`") {
        inlineCode_ = !inlineCode_;
        if (presentation_.usesColor) {
            emitStyle(inlineCode_ ? kCodeColor : kDefaultColor);
        }
    } else {
        emitSanitized(c);
    }
}

void TerminalMarkdownStream::finishInlineLine() {
    resolvePendingAsterisks(std::nullopt);
    resolvePendingTildes(std::nullopt);
    if (escaped_) {
        escaped_ = false;
        emitSanitized("\\");
    }
    bold_ = italic_ = strike_ = inlineCode_ = false;
    if (presentation_.usesANSIStyles) {
        emitStyle(kReset);
    }
}

void TerminalMarkdownStream::consumeCode(const Character& c) {
    if (!codeLineStarted_) {
        if (c == "`" || c == " ") {
            codeLinePrefix_ += c;
            return;
        }
        if (isLineFeed(c)) {
            if (isClosingFence(codeLinePrefix_, fenceLength_)) {
                codeLinePrefix_.clear();
                emitMarker(kFenceBottom, kCodeColor);
                emit("\n");
                inCodeFence_ = false;
                atLineStart_ = true;
            } else {
                emitMarker(kBar, kCodeColor);
                emitSanitized(std::exchange(codeLinePrefix_, {}));
                emit("\n");
            }
            previousInlineCharacter_.reset();
            return;
        }
        emitMarker(kBar, kCodeColor);
        emitSanitized(std::exchange(codeLinePrefix_, {}));
        codeLineStarted_ = true;
    }
    if (isLineFeed(c)) {
        emit("\n");
        codeLineStarted_ = false;
        previousInlineCharacter_.reset();
    } else {
        emitSanitized(c);
    }
}

void TerminalMarkdownStream::flushPendingCodeLine() {
    if (!codeLinePrefix_.empty()) {
        if (!codeLineStarted_) {
            emitMarker(kBar, kCodeColor);
            codeLineStarted_ = true;
        }
        emitSanitized(std::exchange(codeLinePrefix_, {}));
    }
    if (codeLineStarted_ && !endedWithNewline_) {
        emit("\n");
    }
    codeLineStarted_ = false;
}

void TerminalMarkdownStream::finish() {
    if (heldCarriageReturn_) {
        heldCarriageReturn_ = false;
        consume("\r");
    }
    if (readingFenceHeader_) {
        openFence();
    }
    if (!inCodeFence_ && linePrefix_.size() >= 3) {
        const Character first = linePrefix_.front();
        const bool uniform = std::all_of(linePrefix_.begin(), linePrefix_.end(),
                                         [&](const Character& held) { return held == first; });
        if (uniform && (first == "-" || first == "*" || first == "_")) {
            linePrefix_.clear();
            emitMarker(horizontalRule(), kAccentColor);
        } else if (uniform && first == "`") {
            fenceLength_ = linePrefix_.size();
            linePrefix_.clear();
            openFence();
        }
    }
    if (!inCodeFence_) {
        for (const Character& held : std::exchange(linePrefix_, {})) {
            consumeInline(held);
        }
        finishInlineLine();
    } else {
        if (codeLineStarted_ || !isClosingFence(codeLinePrefix_, fenceLength_)) {
            flushPendingCodeLine();
        } else {
            codeLinePrefix_.clear();
        }
        emitMarker(kFenceBottom, kCodeColor);
        emit("\n");
        inCodeFence_ = false;
    }
    if (presentation_.usesANSIStyles) {
        emitStyle(kReset);
    }
    if (!endedWithNewline_) {
        emit("\n");
    }
    flushWrites();
}

bool TerminalMarkdownStream::canOpenEmphasis(const std::optional<Character>& next) const {
    if (!next || isMarkdownWhitespace(*next)) {
        return false;
    }
    const auto& previous = previousInlineCharacter_;
    return !previous || isMarkdownWhitespace(*previous) || isMarkdownPunctuation(*previous);
}

bool TerminalMarkdownStream::canCloseEmphasis(const std::optional<Character>& next) const {
    const auto& previous = previousInlineCharacter_;
    if (!previous || isMarkdownWhitespace(*previous)) {
        return false;
    }
    return !next || isMarkdownWhitespace(*next) || isMarkdownPunctuation(*next);
}

void TerminalMarkdownStream::resolvePendingAsterisks(const std::optional<Character>& next) {
    int count = std::exchange(pendingAsterisks_, 0);
    for (; count >= 2; count -= 2) {
        toggleEmphasis(bold_, kBoldOn, kBoldOff, "**", next);
    }
    if (count == 1) {
        toggleEmphasis(italic_, kItalicOn, kItalicOff, "*", next);
    }
}

void TerminalMarkdownStream::resolvePendingTildes(const std::optional<Character>& next) {
    int count = std::exchange(pendingTildes_, 0);
    for (; count >= 2; count -= 2) {
        toggleEmphasis(strike_, kStrikeOn, kStrikeOff, "~~", next);
    }
    // A single tilde marks nothing, so it never waits to see what follows.
    if (count == 1) {
        emit("~");
        previousInlineCharacter_ = "~";
    }
}

void TerminalMarkdownStream::toggleEmphasis(bool& attribute, std::string_view on, std::string_view off,
                                            std::string_view run, const std::optional<Character>& next) {
    if (attribute && canCloseEmphasis(next)) {
        attribute = false;
        if (presentation_.usesANSIStyles) {
            emitStyle(off);
        }
    } else if (!attribute && canOpenEmphasis(next)) {
        attribute = true;
        if (presentation_.usesANSIStyles) {
            emitStyle(on);
        }
    } else {
        emit(run);
        previousInlineCharacter_ = Character(run.substr(0, 1));
    }
}

void TerminalMarkdownStream::emit(std::string_view text) {
    if (text.empty()) {
        return;
    }
    writeBuffer_.append(text);
    endedWithNewline_ = text.back() == '\n';
}

void TerminalMarkdownStream::emitStyle(std::string_view sequence) {
    writeBuffer_.append(sequence);
}

void TerminalMarkdownStream::emitMarker(std::string_view mark, std::string_view color) {
    if (presentation_.usesColor) {
        emitStyle(color);
    }
    emit(mark);
    if (presentation_.usesColor) {
        emitStyle(kDefaultColor);
    }
}

void TerminalMarkdownStream::emitSanitized(const Character& c) {
    emit(TerminalText::visible(c));
    if (!c.empty()) {
        previousInlineCharacter_ = c;
    }
}

void TerminalMarkdownStream::flushWrites() {
    if (writeBuffer_.empty()) {
        return;
    }
    writer_(writeBuffer_);
    writeBuffer_.clear();
}

}  // namespace zandrel
