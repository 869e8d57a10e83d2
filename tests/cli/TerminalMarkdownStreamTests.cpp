#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/support/TerminalMarkdownStream.hpp"

namespace zandrel {
namespace {

const std::string kReset = "\x1b[0m";
const std::string kBoldOn = "\x1b[1m";
const std::string kBoldOff = "\x1b[22m";
const std::string kItalicOn = "\x1b[3m";
const std::string kItalicOff = "\x1b[23m";
const std::string kStrikeOn = "\x1b[9m";
const std::string kStrikeOff = "\x1b[29m";
const std::string kAccent = "\x1b[38;5;75m";
const std::string kCode = "\x1b[38;5;215m";
const std::string kDefault = "\x1b[39m";

const TerminalMarkdownPresentation kStyled{true, true, true};
const TerminalMarkdownPresentation kStylesWithoutColor{true, true, false};
const TerminalMarkdownPresentation kPlain{true, false, false};

std::string rule() {
    std::string drawn;
    for (int index = 0; index < 32; ++index) {
        drawn += "\u2500";
    }
    return drawn;
}

std::string accent(const std::string& mark) {
    return kAccent + mark + kDefault;
}
std::string code(const std::string& mark) {
    return kCode + mark + kDefault;
}
const std::string kBullet = accent("\u2022 ");
const std::string kQuote = accent("\u2502 ");
const std::string kRule = accent(rule());
const std::string kBar = code("\u2502 ");
const std::string kBottom = code("\u2514\u2500");
std::string fenceTop(const std::string& info = "") {
    return code(info.empty() ? "\u250c\u2500" : "\u250c\u2500 " + info);
}

// The end of an answer whose last line ended: the line-end reset of the empty last line and the
// final one.
const std::string kFinishAfterLine = kReset + kReset;

struct Rendered {
    std::vector<std::string> appendWrites;  // one entry per append, empty when the writer was not called
    std::string finishWrite;
    std::size_t writerCalls = 0;

    std::string appended() const {
        std::string all;
        for (const auto& write : appendWrites) {
            all += write;
        }
        return all;
    }
};

Rendered render(const TerminalMarkdownPresentation& presentation, const std::vector<std::string>& pieces) {
    Rendered rendered;
    std::string current;
    TerminalMarkdownStream stream(presentation, [&](std::string_view text) {
        ++rendered.writerCalls;
        current += text;
    });
    for (const auto& piece : pieces) {
        stream.append(piece);
        rendered.appendWrites.push_back(std::exchange(current, {}));
    }
    stream.finish();
    rendered.finishWrite = current;
    return rendered;
}

struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string appended;
    std::string finished;
};

void expectCases(const TerminalMarkdownPresentation& presentation, const std::vector<Case>& cases) {
    for (const auto& testCase : cases) {
        const Rendered rendered = render(presentation, testCase.pieces);
        EXPECT_EQ(rendered.appended(), testCase.appended) << testCase.name;
        EXPECT_EQ(rendered.finishWrite, testCase.finished) << testCase.name;
    }
}

TEST(TerminalMarkdownStream, HeadingsAndLineMarks) {
    expectCases(kStyled,
                {
                    {"heading", {"# Title\n"}, kBoldOn + kAccent + "Title" + kReset + "\n", kFinishAfterLine},
                    {"six hashes", {"###### x\n"}, kBoldOn + kAccent + "x" + kReset + "\n", kFinishAfterLine},
                    {"seven hashes", {"####### x\n"}, "####### x" + kReset + "\n", kFinishAfterLine},
                    {"hash without space", {"#x\n"}, "#x" + kReset + "\n", kFinishAfterLine},
                    {"code span in heading",
                     {"# a `b` c\n"},
                     kBoldOn + kAccent + "a " + kCode + "b" + kDefault + " c" + kReset + "\n",
                     kFinishAfterLine},
                    {"numbered", {"1. item\n"}, accent("1. ") + "item" + kReset + "\n", kFinishAfterLine},
                    {"decimal", {"1.5 x\n"}, "1.5 x" + kReset + "\n", kFinishAfterLine},
                    {"parenthesis", {"12) x\n"}, "12) x" + kReset + "\n", kFinishAfterLine},
                    {"hyphen bullet", {"- a\n"}, kBullet + "a" + kReset + "\n", kFinishAfterLine},
                    {"plus bullet", {"+ a\n"}, kBullet + "a" + kReset + "\n", kFinishAfterLine},
                    {"asterisk bullet", {"* a\n"}, kBullet + "a" + kReset + "\n", kFinishAfterLine},
                    {"underscore is text", {"_ a\n"}, "_ a" + kReset + "\n", kFinishAfterLine},
                    {"bullet then text", {"- - -\n"}, kBullet + "- -" + kReset + "\n", kFinishAfterLine},
                    {"quote", {"> q\n"}, kQuote + "q" + kReset + "\n", kFinishAfterLine},
                    {"double quote mark", {">> q\n"}, ">> q" + kReset + "\n", kFinishAfterLine},
                    {"indented list is text", {"  - item\n"}, "  - item" + kReset + "\n", kFinishAfterLine},
                    {"hyphen rule", {"---\n"}, kRule + "\n", kFinishAfterLine},
                    {"asterisk rule", {"***\n"}, kRule + "\n", kFinishAfterLine},
                    {"underscore rule", {"_____\n"}, kRule + "\n", kFinishAfterLine},
                    {"two hyphens", {"--\n"}, "--" + kReset + "\n", kFinishAfterLine},
                    {"empty lines get no reset", {"\n\n"}, "\n\n", kFinishAfterLine},
                });
}

TEST(TerminalMarkdownStream, InlineEmphasisAndEscapes) {
    expectCases(
        kStyled,
        {
            {"bold and italic",
             {"**bold** and *it*\n"},
             kBoldOn + "bold" + kBoldOff + " and " + kItalicOn + "it" + kItalicOff + kReset + "\n",
             kFinishAfterLine},
            {"run before space", {"2 * 3\n"}, "2 * 3" + kReset + "\n", kFinishAfterLine},
            {"run after letter", {"a*b*c\n"}, "a*b*c" + kReset + "\n", kFinishAfterLine},
            {"strike", {"~~gone~~\n"}, kStrikeOn + "gone" + kStrikeOff + kReset + "\n", kFinishAfterLine},
            {"single tildes", {"~x~\n"}, "~x~" + kReset + "\n", kFinishAfterLine},
            {"three asterisks",
             {"***x***\n"},
             kBoldOn + kItalicOn + "x" + kBoldOff + kItalicOff + kReset + "\n",
             kFinishAfterLine},
            {"five asterisks",
             {"*****x*****\n"},
             kBoldOn + "**" + kItalicOn + "x" + kBoldOff + "**" + kItalicOff + kReset + "\n",
             kFinishAfterLine},
            {"unclosed bold ends at line end",
             {"**open\nnext\n"},
             kBoldOn + "open" + kReset + "\nnext" + kReset + "\n",
             kFinishAfterLine},
            {"escaped asterisks", {"\\*x\\*\n"}, "*x*" + kReset + "\n", kFinishAfterLine},
            {"backslash before letter", {"C:\\path\n"}, "C:\\path" + kReset + "\n", kFinishAfterLine},
            {"backslash at line end", {"end\\\n"}, "end\\" + kReset + "\n", kFinishAfterLine},
            {"inline code keeps emphasis",
             {"`a*b*`\n"},
             kCode + "a*b*" + kDefault + kReset + "\n",
             kFinishAfterLine},
            {"underscores never emphasise", {"__x__\n"}, "__x__" + kReset + "\n", kFinishAfterLine},
        });
}

TEST(TerminalMarkdownStream, FencedCode) {
    expectCases(kStyled, {
                             {"info text",
                              {"```py\nx = 1\n```\n"},
                              fenceTop("py") + "\n" + kBar + "x = 1\n" + kBottom + "\n",
                              kFinishAfterLine},
                             {"four-backtick fence",
                              {"````\n```\n\t````\n  ````  \nafter\n"},
                              fenceTop() + "\n" + kBar + "```\n" + kBar + "\t````\n" + kBottom + "\nafter" +
                                  kReset + "\n",
                              kFinishAfterLine},
                             {"indented code line",
                              {"```\n  x\n```\n"},
                              fenceTop() + "\n" + kBar + "  x\n" + kBottom + "\n",
                              kFinishAfterLine},
                             {"empty code line",
                              {"```\n\n```\n"},
                              fenceTop() + "\n" + kBar + "\n" + kBottom + "\n",
                              kFinishAfterLine},
                             {"no markdown in code",
                              {"```\n# **x**\n```\n"},
                              fenceTop() + "\n" + kBar + "# **x**\n" + kBottom + "\n",
                              kFinishAfterLine},
                             {"two backticks are inline code",
                              {"``x\n"},
                              kCode + kDefault + "x" + kReset + "\n",
                              kFinishAfterLine},
                             {"info text controls",
                              {"``` a\x1b"
                               "b \n```\n"},
                              fenceTop("a\u241bb") + "\n" + kBottom + "\n",
                              kFinishAfterLine},
                         });
}

TEST(TerminalMarkdownStream, FinishDecidesWhatIsHeldBack) {
    expectCases(kStyled, {
                             {"no final line feed", {"hello"}, "hello", kReset + kReset + "\n"},
                             {"held emphasis run", {"a **"}, "a ", "**" + kReset + kReset + "\n"},
                             {"held rule", {"---"}, "", kRule + kReset + kReset + "\n"},
                             {"held list mark", {"-"}, "", "-" + kReset + kReset + "\n"},
                             {"held escape", {"a\\"}, "a", "\\" + kReset + kReset + "\n"},
                             {"open code block",
                              {"```py\nx"},
                              fenceTop("py") + "\n" + kBar + "x",
                              "\n" + kBottom + "\n" + kReset},
                             {"held closing fence",
                              {"```\nx\n```"},
                              fenceTop() + "\n" + kBar + "x\n",
                              kBottom + "\n" + kReset},
                             {"held short fence in code",
                              {"```\n``"},
                              fenceTop() + "\n",
                              kBar + "``\n" + kBottom + "\n" + kReset},
                             {"fence header without line feed",
                              {"```py"},
                              "",
                              fenceTop("py") + "\n" + kBottom + "\n" + kReset},
                             {"bare fence", {"````"}, "", fenceTop() + "\n" + kBottom + "\n" + kReset},
                             {"empty answer", {}, "", kReset + kReset},
                         });
}

TEST(TerminalMarkdownStream, ControlCharactersAreMadeVisible) {
    expectCases(
        kStyled,
        {
            {"escape and tab", {"a\x1b[31mb\tc\n"}, "a\u241b[31mb\tc" + kReset + "\n", kFinishAfterLine},
            {"delete and C1",
             {"a\x7f\u0085\u009b\n"},
             "a\u2421\ufffd\ufffd" + kReset + "\n",
             kFinishAfterLine},
            {"nul and bell",
             {std::string("a\0b\a", 4) + "\n"},
             "a\u2400b\u2407" + kReset + "\n",
             kFinishAfterLine},
            {"lone carriage return", {"a\rb\n"}, "a\u240db" + kReset + "\n", kFinishAfterLine},
            {"in code",
             {"```\n\x1b[2J\n```\n"},
             fenceTop() + "\n" + kBar + "\u241b[2J\n" + kBottom + "\n",
             kFinishAfterLine},
        });
}

TEST(TerminalMarkdownStream, CarriageReturnLineFeedEndsALine) {
    expectCases(kStyled,
                {
                    {"heading and text",
                     {"# T\r\nx\r\n"},
                     kBoldOn + kAccent + "T" + kReset + "\nx" + kReset + "\n",
                     kFinishAfterLine},
                    {"rule", {"---\r\n"}, kRule + "\n", kFinishAfterLine},
                    {"fence",
                     {"```py\r\nx\r\n```\r\n"},
                     fenceTop("py") + "\n" + kBar + "x\n" + kBottom + "\n",
                     kFinishAfterLine},
                    {"split between pieces",
                     {"a\r", "\nb\r", "\n"},
                     "a" + kReset + "\nb" + kReset + "\n",
                     kFinishAfterLine},
                    {"return held at the end", {"a\r"}, "a", "\u240d" + kReset + kReset + "\n"},
                    {"return then other text", {"a\r", "b\n"}, "a\u240db" + kReset + "\n", kFinishAfterLine},
                });
}

TEST(TerminalMarkdownStream, SplittingBetweenCharactersChangesNothing) {
    const std::string text =
        "# Head *it*\n**bold** ~~s~~ `c` \\*\n1. one\n- two\n---\n````py\n```\n  x\n````\nend";
    const Rendered whole = render(kStyled, {text});
    const std::string expected = whole.appended() + whole.finishWrite;
    for (std::size_t cut = 1; cut < text.size(); ++cut) {
        for (std::size_t second = cut + 1; second <= text.size(); second += 7) {
            const Rendered split =
                render(kStyled, {text.substr(0, cut), text.substr(cut, second - cut), text.substr(second)});
            EXPECT_EQ(split.appended() + split.finishWrite, expected) << cut << " " << second;
        }
    }
}

TEST(TerminalMarkdownStream, UndecidedPiecesWriteNothingAndEachCallWritesOnce) {
    const Rendered bold = render(kStyled, {"**bo", "ld**\n"});
    EXPECT_EQ(bold.appendWrites, (std::vector<std::string>{kBoldOn + "bo", "ld" + kBoldOff + kReset + "\n"}));

    const Rendered fence = render(kStyled, {"``", "`py", "\n", "x\n"});
    EXPECT_EQ(fence.appendWrites, (std::vector<std::string>{"", "", fenceTop("py") + "\n", kBar + "x\n"}));
    EXPECT_EQ(fence.writerCalls, 3u);
}

TEST(TerminalMarkdownStream, WithoutStylesMarksAreDrawnAndNoEscapeIsWritten) {
    const Rendered rendered =
        render(kPlain, {"# Head **b** *i* ~~s~~ `c`\n- x\n> q\n1. n\n---\n```py\nz\n```\nend"});
    EXPECT_EQ(rendered.appended() + rendered.finishWrite,
              "Head b i s c\n\u2022 x\n\u2502 q\n1. n\n" + rule() +
                  "\n\u250c\u2500 py\n\u2502 z\n\u2514\u2500\nend\n");
}

TEST(TerminalMarkdownStream, NoColorKeepsAttributesButDropsColours) {
    const Rendered rendered = render(kStylesWithoutColor, {"# T\n- `x` **b**\n"});
    EXPECT_EQ(rendered.appended(),
              kBoldOn + "T" + kReset + "\n\u2022 x " + kBoldOn + "b" + kBoldOff + kReset + "\n");
    EXPECT_EQ(rendered.finishWrite, kFinishAfterLine);
}

}  // namespace
}  // namespace zandrel
