#include "media/AudioFileReader.hpp"

#include <string>

#include "media/LibavAudioFileReader.hpp"
#include "media/MediaIOError.hpp"
#include "media/SndfileAudioFileReader.hpp"

namespace zandrel {

std::unique_ptr<AudioFileReader> AudioFileReader::open(const std::filesystem::path& file) {
    std::string sndfileReason;
    if (auto reader = SndfileAudioFileReader::open(file, sndfileReason)) {
        return reader;
    }
    std::string libavReason;
    if (auto reader = LibavAudioFileReader::open(file, libavReason)) {
        return reader;
    }
    // libsndfile explains a missing or unreadable file best; a file it does not know, libav.
    std::error_code error;
    const bool readable = std::filesystem::is_regular_file(file, error);
    throw MediaIOError::audioDecodeFailed(file, readable ? libavReason : sndfileReason);
}

}  // namespace zandrel
