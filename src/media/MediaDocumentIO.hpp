#pragma once

#include <cstdint>
#include <span>
#include <stop_token>

#include "media/MediaDocument.hpp"

namespace zandrel {

// Reads document attachments (plain text and PDF, through poppler) within fixed local limits,
// so that a hostile attachment cannot exhaust the machine. Nothing is written to disk. Failures
// are MediaDocumentError values.
class MediaDocumentIO {
public:
    MediaDocumentIO() = delete;

    static constexpr std::int64_t maximumBytes = 20'971'520;
    static constexpr std::int64_t maximumPages = 100;

    // One page holding the UTF-8 text unchanged. Throws oversized above maximumBytes, unreadable
    // for empty input or bytes that are not UTF-8.
    static MediaDocument text(std::span<const std::uint8_t> bytes);

    // The text of every page; with `renderPages`, also every page as a PNG whose longer side is
    // 1536 pixels (small pages enlarged at most twofold), within the pixel budget (at most 64 Mi
    // pixels) and 64 MiB of PNG data, else oversized; a page to render whose box is empty
    // (four zeros included) is unreadable. Without rendering, a document whose pages hold no
    // text is unreadable. `stopToken` is checked before
    // each page is rendered and makes the call throw CancellationError.
    static MediaDocument pdf(std::span<const std::uint8_t> bytes, bool renderPages,
                             std::int64_t maximumRenderedPixels, std::stop_token stopToken = {});
};

}  // namespace zandrel
