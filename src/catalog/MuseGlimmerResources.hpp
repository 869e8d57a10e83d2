#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files a Vozo Dovarud folder and its assistant (draft) folder must hold before they load.
// Both answer the absent paths in check order, empty when complete, and never throw; missing
// weights are reported as the index, and every shard an index names is required.
struct MuseGlimmerResources {
    std::filesystem::path rootURL;

    // The vision chat model: configuration, vision processor, tokenizer, chat template and weights.
    std::vector<std::filesystem::path> validate() const;

    static std::vector<std::filesystem::path> validateAssistant(const std::filesystem::path& rootURL);
};

}  // namespace zandrel
