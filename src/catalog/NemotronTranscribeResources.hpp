#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zandrel {

// The files of the two Nemotron 3.5 Transcribe installs: the 4-bit conversion and the BF16 release.
struct NemotronTranscribeResources {
    // The problem files of the folder for the catalog id, empty when complete; never throws. Every
    // id but the BF16 one is judged as the 4-bit install, whose index must decode and whose shards
    // must all be there; a BF16 folder that carries the 4-bit marker reports the marker.
    static std::vector<std::filesystem::path> missingFiles(const std::string& modelID,
                                                           const std::filesystem::path& root);
};

}  // namespace zandrel
