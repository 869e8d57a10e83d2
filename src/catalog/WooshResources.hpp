#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zandrel {

// The files of a Woosh installation: a checkpoints root with one sub-folder per component (the
// shared autoencoder, the generator of each variant, the text conditioners and CLAP), and the
// Synchformer weights, which live apart from it.
struct WooshResources {
    // The generator variants, named by their folder.
    enum class Variant { dflow, flow, vflow8s, dvflow8s };

    // The folder itself, or its "checkpoints" sub-folder when there is one.
    static std::filesystem::path normalizeRoot(const std::filesystem::path& folder);

    // The variant a managed id names; for any other id the first generator folder found in the
    // (normalised) root, distilled before plain; none when neither tells.
    static std::optional<Variant> resolveVariant(const std::string& modelID,
                                                 const std::filesystem::path& root);

    // The absent files of one variant under a normalised root, in check order; never throws. A
    // tokenizer is "tokenizer.json" or "vocab.json", in the component's "tokenizer" sub-folder
    // when it has one; "tokenizer.json" is reported.
    static std::vector<std::filesystem::path> missingModelFiles(const std::filesystem::path& checkpointsRoot,
                                                                Variant variant);
    static std::vector<std::filesystem::path> missingCLAPFiles(const std::filesystem::path& checkpointsRoot);

    // The Synchformer weights: the folder itself when it names a ".safetensors" file, else
    // "mmaudio_synchformer_fp16.safetensors" inside it.
    static std::vector<std::filesystem::path> missingSynchformerFiles(const std::filesystem::path& folder);
};

}  // namespace zandrel
