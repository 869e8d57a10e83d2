#pragma once

#include <string>
#include <vector>

#include "contract/ContractText.hpp"

namespace zandrel {

// One offline guide: the command paths it explains, the managed models it covers and the
// resource file that holds its Markdown text.
struct GuideTopic {
    std::string topic;
    std::string title;
    std::vector<std::vector<std::string>> commandPaths;
    std::vector<std::string> models;
    std::string resourceName;

    // Each command path with its words joined by single blanks.
    std::vector<std::string> commands() const {
        std::vector<std::string> joined;
        for (const auto& path : commandPaths) {
            joined.push_back(contract_text::joined(path, " "));
        }
        return joined;
    }

    bool operator==(const GuideTopic&) const = default;
};

}  // namespace zandrel
