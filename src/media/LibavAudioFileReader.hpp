#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "media/AudioFileReader.hpp"
#include "media/LibavHandles.hpp"
#include "platform/OutsideFile.hpp"

namespace zandrel {

// The first audio stream of a media file read through libav, for the formats libsndfile lacks
// (AAC in M4A or MP4 above all, and the sound of video files). Frames come out at the rate and
// channel count the stream starts with, even where later frames change them (an ADTS stream may
// switch from stereo to mono): those are converted to the first ones.
class LibavAudioFileReader final : public AudioFileReader {
    struct Checked {};

public:
    // Nothing when libav cannot read the file or finds no audio stream, with the reason in
    // `reason`. `file` was opened through the outside-file opener; `path` names it.
    static std::unique_ptr<LibavAudioFileReader> open(OpenedOutsideFile file,
                                                      const std::filesystem::path& path, std::string& reason);

    LibavAudioFileReader(Checked, std::filesystem::path file, libav::InputContext input, AVStream* stream,
                         libav::CodecContext decoder);
    ~LibavAudioFileReader() override;

    std::int64_t sampleRate() const override { return sampleRate_; }
    std::int64_t channelCount() const override { return outputLayout_.nb_channels; }
    std::int64_t frameCount() const override { return frameCount_; }
    void seek(std::int64_t frame) override;
    std::int64_t read(std::int64_t frames, std::vector<float>& samples) override;

private:
    // Decodes the next frame into `pending_`; false at the end of the stream.
    bool decodeMore();
    void convert(const AVFrame& frame);
    // Builds the converter for the frame's layout, rate and sample format unless it has them.
    void prepareConverter(const AVFrame& frame);
    // Moves what a converter still holds (a resampler keeps a few frames back) into `pending_`.
    void drainConverter();
    // Appends up to `capacity` converted frames of `input` (nothing: drain) to `pending_`.
    void appendConverted(const std::uint8_t** input, int inputFrames, int capacity);
    [[noreturn]] void fail(int status) const;

    std::filesystem::path file_;
    libav::InputContext input_;
    AVStream* stream_;
    libav::CodecContext decoder_;
    int sampleRate_ = 0;
    AVChannelLayout outputLayout_{};
    libav::ResampleContext converter_;
    AVChannelLayout converterLayout_{};
    int converterRate_ = 0;
    int converterFormat_ = -1;
    libav::Packet packet_;
    libav::Frame frame_;
    std::int64_t frameCount_ = 0;
    // Converted frames not handed out yet, and how many leading frames a seek still has to drop.
    std::vector<float> pending_;
    std::size_t pendingOffset_ = 0;
    std::int64_t skipFrames_ = 0;
    // After a seek the position is only known from the first decoded frame's timestamp.
    std::optional<std::int64_t> seekTarget_;
    bool inputEnded_ = false;
    bool decoderDrained_ = false;
};

}  // namespace zandrel
