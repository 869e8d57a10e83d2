#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files a Z-Image Turbo model folder must hold, in either of its two weight layouts: the
// diffusers one, and the single-file 4-bit one whose component configurations built-in presets
// stand in for.
struct ZImageTurboResources {
    std::filesystem::path rootURL;

    // The absent required files in check order, empty when complete; never throws. A weights step
    // names the file it expected, not every accepted alternative; an index that is there must
    // decode and every shard it names must be there too.
    std::vector<std::filesystem::path> validate() const;

    // Whether both the transformer and the autoencoder hold single-file 4-bit weights.
    bool hasMFluxWeights() const;
};

}  // namespace zandrel
