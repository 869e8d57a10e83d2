#include "contract/DiarizationStreamTally.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace zandrel {

namespace {

// The diarizer reports times in single precision; the product is taken there too, so that the
// seconds written match the diarizer's own arithmetic (frame 123 is 1.2300000190734863).
double frameSeconds(std::int64_t frame) {
    return static_cast<double>(static_cast<float>(frame) * 0.01f);
}

}  // namespace

void DiarizationStreamTally::addSamples(std::int64_t count) {
    samplesReceived_ += count;
}

DiarizationStreamEvent DiarizationStreamTally::activityEvent(const Nemotron3DiarizationStreamChunk& chunk) {
    std::vector<DiarizationStreamEvent::Segment> segments;
    segments.reserve(chunk.segments.size());
    for (const DiarizationSegment& segment : chunk.segments) {
        speakers_.insert(segment.speaker);
        segments.emplace_back(segment.speaker, static_cast<double>(segment.start),
                              static_cast<double>(segment.end));
    }
    const double received = audioSeconds();
    return DiarizationStreamEvent{
        .type = DiarizationStreamEvent::Kind::activity,
        .startSeconds = frameSeconds(chunk.startFrame),
        .endSeconds = std::min(received, frameSeconds(chunk.endFrame)),
        .audioSeconds = received,
        .speakerCount = speakerCount(),
        .segments = std::move(segments),
    };
}

DiarizationStreamEvent DiarizationStreamTally::finalEvent(std::string reason) const {
    return DiarizationStreamEvent{
        .type = DiarizationStreamEvent::Kind::final,
        .audioSeconds = audioSeconds(),
        .speakerCount = speakerCount(),
        .reason = std::move(reason),
    };
}

double DiarizationStreamTally::audioSeconds() const {
    return static_cast<double>(samplesReceived_) /
           static_cast<double>(DiarizationStreamEvent::streamSampleRate);
}

std::int64_t DiarizationStreamTally::speakerCount() const {
    return static_cast<std::int64_t>(speakers_.size());
}

}  // namespace zandrel
