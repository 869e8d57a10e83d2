#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files of the Unlimited-OCR-2 page OCR model folder.
struct UnlimitedOCRResources {
    // The absent required files in check order, then any other shard the index names; empty when
    // complete, never throws. An index that does not decode is reported itself.
    static std::vector<std::filesystem::path> missingFiles(const std::filesystem::path& root);
};

}  // namespace zandrel
