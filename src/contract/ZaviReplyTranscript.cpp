#include "contract/ZaviReplyTranscript.hpp"

#include <string>

namespace zandrel {

void ZaviReplyTranscript::append(std::string_view text, std::int64_t startMs, bool speaking) {
    if (!text.empty()) {
        if (startsNewSegment_) {
            segments_.push_back({.speaker = ZaviTranscriptSegment::Speaker::zavi,
                                 .startMs = startMs,
                                 .text = std::string(text)});
            startsNewSegment_ = false;
        } else {
            segments_.back().text += text;
        }
    }
    if (wasSpeaking_ && !speaking) {
        startsNewSegment_ = true;
    }
    wasSpeaking_ = speaking;
}

}  // namespace zandrel
