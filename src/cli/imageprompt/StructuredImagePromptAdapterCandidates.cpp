// Turning one model answer into caption JSON: cleaning, prefix repair, strict and lenient reading.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/imageprompt/FlexibleStructuredImageCaption.hpp"
#include "cli/imageprompt/StructuredImagePromptAdapter.hpp"
#include "platform/JsonEncoder.hpp"
#include "platform/JsonRead.hpp"
#include "platform/Regex.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {
namespace {

constexpr std::size_t kMaximumTextRenderEntries = 5;
constexpr std::size_t kPreviewCharacters = 700;
constexpr std::size_t kTailCharacters = 200;
constexpr std::size_t kTailThreshold = 900;

std::string removingMatches(std::string text, std::initializer_list<const char*> patterns) {
    for (const char* pattern : patterns) {
        text = Regex(pattern).replaceAll(text, "");
    }
    return text;
}

void appendStringCharacter(std::string& output, unsigned char character) {
    switch (character) {
        case 0x08:
            output += "\\b";
            return;
        case 0x09:
            output += "\\t";
            return;
        case 0x0A:
            output += "\\n";
            return;
        case 0x0C:
            output += "\\f";
            return;
        case 0x0D:
            output += "\\r";
            return;
        default:
            break;
    }
    if (character < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", character);
        output += escaped;
    } else {
        output += static_cast<char>(character);
    }
}

std::string joinedClusters(const std::vector<std::string>& clusters, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t index = from; index < to; ++index) {
        text += clusters[index];
    }
    return text;
}

}  // namespace

std::string StructuredImagePromptAdapter::cleanedJSONCandidate(const std::string& answer) {
    std::string text = removingMatches(answer, {
                                                   R"((?is)<\|channel>final\s*)",
                                                   R"((?is)<\|channel>thought\b.*?<channel\|>\s*)",
                                                   R"((?is)<\|channel>thought\b.*\z)",
                                                   R"((?is)<\|channel>[a-z_]+\s*|<channel\|>)",
                                                   R"((?is)<think>.*?</think>)",
                                                   R"((?is)<think>.*\z)",
                                                   R"((?i)</think>)",
                                               });
    text = trimmed(text);
    if (text.starts_with("```")) {
        text = trimmed(Regex(R"((?is)^```(?:json)?\s*|\s*```$)").replaceAll(text, ""));
    }
    const auto first = text.find('{');
    if (first == std::string::npos) {
        return text;
    }
    const auto last = text.rfind('}');
    if (last != std::string::npos && last > first) {
        std::string span = text.substr(first, last - first + 1);
        if (isParseableJSON(span)) {
            return span;
        }
    }
    return text.substr(first);
}

bool StructuredImagePromptAdapter::isParseableJSON(const std::string& text) {
    return !text.empty() && nlohmann::json::accept(text);
}

std::optional<std::string> StructuredImagePromptAdapter::repairedJSONPrefixCandidate(
    const std::string& candidate) {
    const std::string text = trimmed(candidate);
    if (text.empty() || (text.front() != '{' && text.front() != '[') || isParseableJSON(text)) {
        return std::nullopt;
    }
    std::string output;
    std::vector<char> closers;
    bool inString = false;
    bool pendingEscape = false;
    // Every character the walk treats specially is ASCII, so the bytes of other scalars pass through whole.
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (inString && pendingEscape) {
            output +=
                std::string_view("\"\\/bfnrtu").find(character) != std::string_view::npos ? "\\" : "\\\\";
            appendStringCharacter(output, static_cast<unsigned char>(character));
            pendingEscape = false;
        } else if (inString) {
            if (character == '"') {
                output += character;
                inString = false;
            } else if (character == '\\') {
                pendingEscape = true;
            } else {
                appendStringCharacter(output, static_cast<unsigned char>(character));
            }
        } else if (character == '"') {
            output += character;
            inString = true;
        } else if (character == '{' || character == '[') {
            closers.push_back(character == '{' ? '}' : ']');
            output += character;
        } else if (character == '}' || character == ']') {
            if (closers.empty() || closers.back() != character) {
                break;
            }
            output = removingTrailingCommaAndWhitespace(output);
            closers.pop_back();
            output += character;
            if (closers.empty()) {
                // Past the root value only white space is kept.
                static const Regex leadingWhiteSpace(R"(\A\s+)");
                if (const auto space =
                        leadingWhiteSpace.firstMatch(std::string_view(text).substr(index + 1))) {
                    output += space->whole().text;
                }
                break;
            }
        } else {
            output += character;
        }
    }
    if (pendingEscape) {
        output += "\\\\";
    }
    if (inString) {
        output += '"';
    }
    while (!closers.empty()) {
        output = removingTrailingCommaAndWhitespace(output);
        output += closers.back();
        closers.pop_back();
    }
    std::string result = removingDanglingJSONCommas(output);
    if (result == text || !isParseableJSON(result)) {
        return std::nullopt;
    }
    return result;
}

std::string StructuredImagePromptAdapter::removingTrailingCommaAndWhitespace(const std::string& text) {
    static const Regex trailingWhiteSpace(R"(\s+\z)");
    std::string result = trailingWhiteSpace.replaceAll(text, "");
    if (!result.empty() && result.back() == ',') {
        result.pop_back();
    }
    return result;
}

std::string StructuredImagePromptAdapter::removingDanglingJSONCommas(const std::string& text) {
    static const Regex danglingComma(R"(,(\s*[}\]]))");
    std::string current = text;
    for (;;) {
        std::string next = danglingComma.replaceAll(current, "$1");
        if (next == current) {
            return current;
        }
        current = std::move(next);
    }
}

StructuredImageCaption StructuredImagePromptAdapter::validateCaptionJSON(const std::string& text) {
    if (text.empty()) {
        throw StructuredImagePromptAdapterError::invalidCaptionJSON("Output was empty.");
    }
    try {
        return StructuredImageCaption::decode(text);
    } catch (const JsonDecodingError& error) {
        throw StructuredImagePromptAdapterError::invalidCaptionJSON(error.what());
    }
}

std::string StructuredImagePromptAdapter::encodeCaptionJSON(const StructuredImageCaption& caption) {
    return JsonEncoder::encode(caption.toJson(),
                               JsonEncoder::Options{.prettyPrinted = true, .escapeSlashes = false});
}

std::string StructuredImagePromptAdapter::normalizedCaptionJSONCandidate(const std::string& candidate,
                                                                         const std::string& fallbackPrompt) {
    try {
        return encodeCaptionJSON(ensuringTextRender(validateCaptionJSON(candidate), fallbackPrompt));
    } catch (const std::exception&) {
        // The strict route's failure says less than the lenient route's, so it is dropped.
    }
    if (candidate.empty()) {
        throw StructuredImagePromptAdapterError::invalidCaptionJSON("Output was empty.");
    }
    const auto lenient = FlexibleStructuredImageCaption::decode(candidate);
    std::string text =
        encodeCaptionJSON(ensuringTextRender(lenient.normalized(fallbackPrompt), fallbackPrompt));
    validateCaptionJSON(text);
    return text;
}

StructuredImageCaption StructuredImagePromptAdapter::ensuringTextRender(StructuredImageCaption caption,
                                                                        const std::string& prompt) {
    if (!caption.textRender.empty()) {
        return caption;
    }
    const auto phrases = quotedStrings(prompt);
    for (std::size_t index = 0; index < phrases.size() && index < kMaximumTextRenderEntries; ++index) {
        caption.textRender.push_back(StructuredImageTextRender::quotedInPrompt(phrases[index]));
    }
    return caption;
}

std::vector<std::string> StructuredImagePromptAdapter::quotedStrings(const std::string& text) {
    static const char* const patterns[] = {
        R"re("([^"\n]{1,120})")re",
        "\u201c([^\u201d\\n]{1,120})\u201d",
        R"((?<=^|[\s(])'([^'\n]{1,120})'(?=$|[\s,.!?;:)]))",
    };
    std::vector<std::string> phrases;
    std::set<std::string> seen;
    for (const char* pattern : patterns) {
        for (const auto& capture : firstCaptureGroups(text, pattern)) {
            const auto phrase = nonEmpty(capture);
            if (phrase && seen.insert(lowercased(*phrase)).second) {
                phrases.push_back(*phrase);
            }
        }
    }
    return phrases;
}

std::vector<std::string> StructuredImagePromptAdapter::firstCaptureGroups(const std::string& text,
                                                                          const std::string& pattern) {
    std::vector<RegexMatch> matches;
    try {
        matches = Regex(pattern).allMatches(text);
    } catch (const RegexError&) {
        return {};
    }
    std::vector<std::string> captures;
    for (const auto& match : matches) {
        if (match.groups.size() > 1 && match.groups[1]) {
            captures.push_back(match.groups[1]->text);
        }
    }
    return captures;
}

std::string StructuredImagePromptAdapter::validationFailureDetail(const std::exception& error,
                                                                  const std::string& candidate) {
    const auto* adapterError = dynamic_cast<const StructuredImagePromptAdapterError*>(&error);
    const std::string base =
        adapterError != nullptr &&
                adapterError->errorCase() == StructuredImagePromptAdapterErrorCase::invalidCaptionJSON
            ? adapterError->detail()
            : std::string(error.what());
    static const Regex whiteSpaceRun(R"(\s+)");
    const std::string normalized = trimmed(whiteSpaceRun.replaceAll(candidate, " "));
    if (normalized.empty()) {
        return base;
    }
    const auto clusters = graphemeClusters(normalized);
    std::string detail = base + " Candidate length: " + std::to_string(clusters.size()) +
                         " characters. Candidate preview: " +
                         joinedClusters(clusters, 0, std::min(kPreviewCharacters, clusters.size()));
    if (clusters.size() > kTailThreshold) {
        detail += " [\u2026] Candidate tail: " +
                  joinedClusters(clusters, clusters.size() - kTailCharacters, clusters.size());
    }
    return detail;
}

}  // namespace zandrel
