#pragma once

#include <string>
#include <vector>

#include "cli/guide/ModelGuide.hpp"

namespace zandrel {

// The model handbooks: guides chosen by a managed model id rather than by a command path.
class ModelGuideRegistry {
public:
    ModelGuideRegistry() = delete;

    // The handbooks of "model-guides.json", in file order. Read and decoding errors pass through.
    static std::vector<ModelGuide> all();

    // The first handbook covering the model (trimmed, lower-cased). Throws ValidationError when
    // none does.
    static ModelGuide guide(const std::string& model);

    // The handbook list as pretty sorted JSON, as a Markdown table, or as plain text.
    static std::string renderList(bool json, bool markdown);
};

}  // namespace zandrel
