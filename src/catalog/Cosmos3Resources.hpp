#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files of the Cosmos 3 family: the edge video model, the reasoner installed beside it, and the
// distilled Super text-to-image variant, which shares the edge layout. Each check answers the
// absent paths in check order, empty when complete, and never throws.
struct Cosmos3Resources {
    std::filesystem::path rootURL;

    // Transformer, autoencoder, scheduler and text tokenizer. Each weights set is one file or an
    // index with every shard it names.
    std::vector<std::filesystem::path> validate() const;
    std::vector<std::filesystem::path> validateReasoner() const;
    // The edge files, then the modular model index that marks the variant as distilled.
    std::vector<std::filesystem::path> validateSuperTextToImage() const;
};

}  // namespace zandrel
