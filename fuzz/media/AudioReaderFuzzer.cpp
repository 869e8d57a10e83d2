#include <cmath>
#include <cstddef>
#include <cstdint>

#include "../MemoryFile.hpp"
#include "media/MediaAudioIO.hpp"
#include "media/MediaIOError.hpp"

// libsndfile's Ogg Vorbis reader leaves the codec setup of a stream whose headers it refuses
// unfreed; nothing of ours is in that allocation.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:vorbis_info_init\n";
}

// The audio readers (libsndfile first, then libav) on arbitrary bytes: a file's header, its whole
// audio converted as a model would ask for it, and a segment of it; each answers with audio of the
// shape asked for or the module's own error.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zandrel;
    using fuzzing::require;
    const fuzzing::MemoryFile file(data, size);
    MediaAudioMetadata metadata;
    try {
        metadata = MediaAudioIO::probe(file.path());
        require(metadata.sampleRate >= 1 && metadata.channelCount >= 1);
    } catch (const MediaIOError&) {
        return 0;
    }
    try {
        const MediaAudioBuffer whole = MediaAudioIO::decode(file.path(), 16000, 1);
        require(whole.sampleRate == 16000 && whole.channelCount == 1 && !whole.samples.empty());
    } catch (const MediaIOError&) {
    }
    try {
        const MediaAudioBuffer segment = MediaAudioIO::decodeSegment(file.path(), 0.01, 0.05, 8000, 2);
        // The segment covers whole frames of the file's own rate, converted to 8000 Hz.
        const double rate = static_cast<double>(metadata.sampleRate);
        const double largestFrames = std::ceil(0.05 * rate) * 8000 / rate + 2;
        require(segment.channelCount == 2 && segment.samples.size() % 2 == 0 &&
                static_cast<double>(segment.samples.size()) <= 2 * largestFrames);
    } catch (const MediaIOError&) {
    }
    return 0;
}
