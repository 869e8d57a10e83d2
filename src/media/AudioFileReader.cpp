#include "media/AudioFileReader.hpp"

#include <string>

#include "media/LibavAudioFileReader.hpp"
#include "media/LibavHandles.hpp"
#include "media/MediaIOError.hpp"
#include "media/SndfileAudioFileReader.hpp"
#include "platform/OutsideFile.hpp"

namespace zandrel {

std::unique_ptr<AudioFileReader> AudioFileReader::open(const std::filesystem::path& file) {
    OpenedOutsideFile opened;
    try {
        opened = openOutsideFile(
            file, OutsideFileRules{.maximumBytes = libav::largestInputBytes, .confinedTo = {}});
    } catch (const OutsideFileError& error) {
        throw MediaIOError::audioDecodeFailed(file, error.what());
    }
    std::string sndfileReason;
    if (auto reader = SndfileAudioFileReader::open(opened.descriptor, file, sndfileReason)) {
        return reader;
    }
    std::string libavReason;
    if (auto reader = LibavAudioFileReader::open(std::move(opened), file, libavReason)) {
        return reader;
    }
    // A format libsndfile does not know is best explained by libav.
    throw MediaIOError::audioDecodeFailed(file, libavReason.empty() ? sndfileReason : libavReason);
}

}  // namespace zandrel
