#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files of the RUD-Uzozizarir-1 speech recognizer and of its DFlash draft model.
struct ZEZTranscribeResources {
    // The absent required files in check order, then the absent weights; empty when complete,
    // never throws. A full-model folder with a portable bundle is judged by the bundle's manifest,
    // which is reported itself when it cannot be read or is not an acceptable manifest; otherwise
    // the weights are "model.safetensors" or an index with every shard it names.
    static std::vector<std::filesystem::path> missingFiles(const std::filesystem::path& root, bool draft);
};

}  // namespace zandrel
