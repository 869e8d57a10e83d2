#pragma once

#include <sndfile.h>

#include <filesystem>
#include <memory>
#include <string>

#include "media/AudioFileReader.hpp"
#include "platform/FileDescriptor.hpp"

namespace zandrel {

// An audio file read through libsndfile.
class SndfileAudioFileReader final : public AudioFileReader {
public:
    // Nothing when libsndfile cannot read the file, with its reason in `reason`; the descriptor
    // then stays with the caller. `descriptor` was opened through the outside-file opener and is
    // read by position only; `file` names it.
    static std::unique_ptr<SndfileAudioFileReader> open(FileDescriptor& descriptor,
                                                        const std::filesystem::path& file,
                                                        std::string& reason);

    std::int64_t sampleRate() const override { return information_.samplerate; }
    std::int64_t channelCount() const override { return information_.channels; }
    std::int64_t frameCount() const override { return information_.frames; }
    void seek(std::int64_t frame) override;
    std::int64_t read(std::int64_t frames, std::vector<float>& samples) override;

    // libsndfile reads through these callbacks rather than the descriptor itself, which it would
    // close on some of its failure paths while the caller still owns it.
    struct Source {
        int descriptor = -1;
        sf_count_t position = 0;
    };

private:
    struct FileCloser {
        void operator()(SNDFILE* file) const noexcept { sf_close(file); }
    };
    // Only open() constructs readers, once the file has been checked.
    struct Checked {};

public:
    SndfileAudioFileReader(Checked, std::filesystem::path file, FileDescriptor descriptor,
                           std::unique_ptr<Source> source, SNDFILE* handle, const SF_INFO& information)
        : file_(std::move(file)),
          descriptor_(std::move(descriptor)),
          source_(std::move(source)),
          handle_(handle),
          information_(information) {}

private:
    std::filesystem::path file_;
    // Declared before the handle, so that they outlive it.
    FileDescriptor descriptor_;
    std::unique_ptr<Source> source_;
    std::unique_ptr<SNDFILE, FileCloser> handle_;
    SF_INFO information_;
};

}  // namespace zandrel
