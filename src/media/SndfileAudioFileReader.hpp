#pragma once

#include <sndfile.h>

#include <filesystem>
#include <memory>
#include <string>

#include "media/AudioFileReader.hpp"

namespace zandrel {

// An audio file read through libsndfile.
class SndfileAudioFileReader final : public AudioFileReader {
public:
    // Nothing when libsndfile cannot read the file, with its reason in `reason`.
    static std::unique_ptr<SndfileAudioFileReader> open(const std::filesystem::path& file,
                                                        std::string& reason);

    std::int64_t sampleRate() const override { return information_.samplerate; }
    std::int64_t channelCount() const override { return information_.channels; }
    std::int64_t frameCount() const override { return information_.frames; }
    void seek(std::int64_t frame) override;
    std::int64_t read(std::int64_t frames, std::vector<float>& samples) override;

private:
    struct FileCloser {
        void operator()(SNDFILE* file) const noexcept { sf_close(file); }
    };
    // Only open() constructs readers, once the file has been checked.
    struct Checked {};

public:
    SndfileAudioFileReader(Checked, std::filesystem::path file, SNDFILE* handle, const SF_INFO& information)
        : file_(std::move(file)), handle_(handle), information_(information) {}

private:
    std::filesystem::path file_;
    std::unique_ptr<SNDFILE, FileCloser> handle_;
    SF_INFO information_;
};

}  // namespace zandrel
