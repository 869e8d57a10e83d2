#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/guide/GuideTopic.hpp"

namespace zandrel {

// The offline guide topics and the reading of their texts from the resource bundle.
class GuideRegistry {
public:
    GuideRegistry() = delete;

    // Every topic in listing order, built once per process.
    static const std::vector<GuideTopic>& all();

    // Words trimmed and lower-cased; words left empty are dropped.
    static std::vector<std::string> normalizedCommandPath(const std::vector<std::string>& words);

    // The first topic with a command path equal to the normalised words; no prefix matching.
    static std::optional<GuideTopic> topic(const std::vector<std::string>& words);

    // A blank or absent model passes; otherwise the model must be one the topic covers.
    // Throws ValidationError.
    static void validate(const std::optional<std::string>& model, const GuideTopic& topic);

    // The topic's text, or the model-specific text of the topic when one exists.
    static std::string content(const GuideTopic& topic, const std::optional<std::string>& model);

    // A bundle file by name, looked up under "Guides" first. Throws ValidationError when the
    // bundle has no such file; read failures pass through.
    static std::string resourceContent(const std::string& name);

    // The first line of text of the guide's purpose section; empty when there is none or the
    // guide cannot be read, so that listings never fail on one bad file.
    static std::string purposeSummary(const GuideTopic& topic);
    // The same over a guide's text.
    static std::string purposeLine(const std::string& text);
};

}  // namespace zandrel
