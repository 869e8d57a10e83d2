#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/support/TerminalMarkdownPresentation.hpp"

namespace zandrel {

// Turns one streamed Markdown answer into terminal text as it arrives. Pieces may break anywhere
// between user-perceived characters; only what is still undecided (a line's leading marks, a run
// of "*" or "~", a code line's leading backticks) is held back, and nothing written is ever
// taken back. Control characters of the model's text are shown as symbols so that the model can
// never drive the terminal. A carriage return and line feed end a line just like a line feed.
//
// No lock: the owner serialises append and finish. The writer is called synchronously, at most
// once per call.
class TerminalMarkdownStream {
public:
    using Writer = std::function<void(std::string_view)>;

    TerminalMarkdownStream(TerminalMarkdownPresentation presentation, Writer writer);
    TerminalMarkdownStream(const TerminalMarkdownStream&) = delete;
    TerminalMarkdownStream& operator=(const TerminalMarkdownStream&) = delete;

    void append(std::string_view piece);

    // Decides everything held back, closes an open code block, resets the attributes and ends
    // the output with a line feed. The stream is not used afterwards.
    void finish();

private:
    using Character = std::string;

    void consume(const Character& c);
    void openFence();
    void consumeLineStart(const Character& c);
    void consumeHeadingPrefix(const Character& c);
    void consumeListOrRulePrefix(const Character& c);
    void consumeFencePrefix(const Character& c);
    void consumeNumberedPrefix(const Character& c);
    void resolvePrefixAsInline(const Character& c);
    void consumeInline(const Character& c);
    void consumeCode(const Character& c);
    void finishInlineLine();
    void flushPendingCodeLine();

    void resolvePendingAsterisks(const std::optional<Character>& next);
    void resolvePendingTildes(const std::optional<Character>& next);
    void toggleEmphasis(bool& attribute, std::string_view on, std::string_view off, std::string_view run,
                        const std::optional<Character>& next);
    bool canOpenEmphasis(const std::optional<Character>& next) const;
    bool canCloseEmphasis(const std::optional<Character>& next) const;

    void emit(std::string_view text);
    void emitStyle(std::string_view sequence);
    void emitMarker(std::string_view mark, std::string_view color);
    void emitSanitized(const Character& c);
    void flushWrites();

    TerminalMarkdownPresentation presentation_;
    Writer writer_;
    std::string writeBuffer_;
    bool atLineStart_ = true;
    std::vector<Character> linePrefix_;
    bool readingFenceHeader_ = false;
    std::string fenceHeader_;
    bool inCodeFence_ = false;
    std::size_t fenceLength_ = 3;
    std::string codeLinePrefix_;
    bool codeLineStarted_ = false;
    int pendingAsterisks_ = 0;
    int pendingTildes_ = 0;
    std::optional<Character> previousInlineCharacter_;
    bool escaped_ = false;
    bool bold_ = false;
    bool italic_ = false;
    bool strike_ = false;
    bool inlineCode_ = false;
    bool endedWithNewline_ = true;
    // A piece that ends in a carriage return may continue with the line feed that makes both one
    // line end, so that return waits for the next piece.
    bool heldCarriageReturn_ = false;
};

}  // namespace zandrel
