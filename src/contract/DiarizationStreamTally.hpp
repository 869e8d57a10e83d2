#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "contract/DiarizationStreamEvent.hpp"
#include "contract/Nemotron3DiarizationStreamChunk.hpp"

namespace zandrel {

// What one live diarization stream has seen so far (audio received, speakers heard), from which its
// `activity` and `final` events take their numbers. The command line and the HTTP endpoint both
// keep one per stream, so that both report the same numbers for the same audio.
class DiarizationStreamTally {
public:
    // Counts a block of samples before it is fed to the diarizer, so that the chunks the block
    // releases already see it.
    void addSamples(std::int64_t count);

    // Counts the chunk's speakers and describes the chunk. A chunk never ends after the audio
    // received so far.
    DiarizationStreamEvent activityEvent(const Nemotron3DiarizationStreamChunk& chunk);
    // The closing line, after the last chunks have been counted. `reason` is "eof" or "stopped".
    DiarizationStreamEvent finalEvent(std::string reason) const;

    double audioSeconds() const;
    std::int64_t speakerCount() const;

private:
    std::int64_t samplesReceived_ = 0;
    std::set<std::int64_t> speakers_;
};

}  // namespace zandrel
