#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "store/ZandrelModelManifest.hpp"

namespace zandrel {

// Writes the manifest of a quantized model folder, derived from the manifest of the folder it was
// quantized from.
class QuantizedModelManifestWriter {
public:
    QuantizedModelManifestWriter() = delete;

    // The output folder's manifest: what the input manifest says, completed from the output folder's
    // name and the engine's defaults, with the quantization record and precision of this export,
    // schema version 3 and no sources or usage terms. Written into outputModelRoot and returned.
    // Raises ManifestError (missing) when the input folder has no manifest, the manifest reader's
    // errors when it cannot be read, and the writer's errors when the output cannot be written.
    static ZandrelModelManifest writeQuantizedModelManifest(
        ZandrelModelManifest::Engine engine, const std::filesystem::path& inputModelRoot,
        const std::filesystem::path& outputModelRoot, std::int64_t bits, std::int64_t groupSize,
        const std::string& scheme, std::optional<std::int64_t> svdResidualRank,
        const std::optional<std::vector<std::string>>& svdTargets, std::optional<std::int64_t> svdMaxLayers,
        std::chrono::system_clock::time_point createdAt);

    // The family a model id names by its prefix, if any.
    static std::optional<ZandrelModelManifest::Family> familyForID(const std::string& id);
    // The tier a model id names by its suffix, if any.
    static std::optional<ZandrelModelManifest::Tier> tierForID(const std::string& id);
    // The precision of `bits`-bit codes (unknown for widths without a name of their own).
    static ZandrelModelManifest::Precision precisionForBits(std::int64_t bits);
};

}  // namespace zandrel
