#include "media/SndfileAudioFileReader.hpp"

#include <algorithm>

#include "media/MediaIOError.hpp"

namespace zandrel {

std::unique_ptr<SndfileAudioFileReader> SndfileAudioFileReader::open(const std::filesystem::path& file,
                                                                     std::string& reason) {
    SF_INFO information{};
    SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &information);
    if (handle == nullptr) {
        reason = sf_strerror(nullptr);
        return nullptr;
    }
    if (information.channels < 1 || information.samplerate < 1) {
        sf_close(handle);
        reason = "The file declares no channels or no sample rate.";
        return nullptr;
    }
    return std::make_unique<SndfileAudioFileReader>(Checked{}, file, handle, information);
}

void SndfileAudioFileReader::seek(std::int64_t frame) {
    if (sf_seek(handle_.get(), frame, SEEK_SET) < 0) {
        throw MediaIOError::audioDecodeFailed(file_, sf_strerror(handle_.get()));
    }
}

std::int64_t SndfileAudioFileReader::read(std::int64_t frames, std::vector<float>& samples) {
    const std::size_t start = samples.size();
    samples.resize(start + static_cast<std::size_t>(frames * information_.channels));
    const sf_count_t arrived = sf_readf_float(handle_.get(), samples.data() + start, frames);
    if (arrived < 0 || (arrived == 0 && sf_error(handle_.get()) != SF_ERR_NO_ERROR)) {
        samples.resize(start);
        throw MediaIOError::audioDecodeFailed(file_, sf_strerror(handle_.get()));
    }
    samples.resize(start + static_cast<std::size_t>(arrived * information_.channels));
    return arrived;
}

}  // namespace zandrel
