#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "contract/ZaviTranscriptSegment.hpp"

namespace zandrel {

// Gathers the model's streamed reply text into turns: a turn opens with the first text after a pause
// and closes when the model stops speaking, so each turn can be placed in time beside the user's.
class ZaviReplyTranscript {
public:
    // Takes the text of one output frame, the frame's start and whether the model speaks in it. Text
    // of the frame in which speaking stops still joins the current turn; empty text never opens one.
    void append(std::string_view text, std::int64_t startMs, bool speaking);

    const std::vector<ZaviTranscriptSegment>& segments() const { return segments_; }

    bool operator==(const ZaviReplyTranscript&) const = default;

private:
    std::vector<ZaviTranscriptSegment> segments_;
    bool startsNewSegment_ = true;
    bool wasSpeaking_ = false;
};

}  // namespace zandrel
