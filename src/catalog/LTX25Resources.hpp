#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The fixed layout of an LTX 2.5 model root. A root may hold packs derived from the upstream
// transformer and text encoder instead of those files; a pack counts only when it records the
// pinned upstream revision, and that revision is not part of this build, so here only the
// upstream files make a root usable and a root without them names the packs it would need.
struct LTX25Resources {
    using PathList = std::vector<std::filesystem::path>;

    std::filesystem::path rootURL;

    // The distilled root: the autoencoders, the spatial upsampler, the transformer (or its native
    // and connector packs) and the text encoder (or its quantized pack), in this order.
    PathList validate() const;
    // The full root: every upstream component except the transformers, then the dev and
    // distilled transformers (or their packs) and the connector pack when the distilled source
    // is absent. The text encoder has no pack alternative here.
    PathList validateFull() const;
};

}  // namespace zandrel
