#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zandrel {

// A document handed in as bytes, turned into page texts and, when asked, page images.
struct MediaDocument {
    // The text of each page in order, untrimmed; a text document has one page.
    std::vector<std::string> pages;
    // One PNG file's bytes per page, in order; present only when pages were rendered.
    std::optional<std::vector<std::string>> pageImages;
    // Pixels of all rendered pages together; 0 when nothing was rendered.
    std::int64_t renderedPixels = 0;

    bool operator==(const MediaDocument&) const = default;
};

}  // namespace zandrel
