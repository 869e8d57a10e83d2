#include "media/LibavAudioFileReader.hpp"

#include <algorithm>
#include <cmath>

#include "media/MediaIOError.hpp"

namespace zandrel {

namespace {

// One decoded frame never needs more converted samples than this; a stream whose frame would
// (a rate that drops to a few hertz mid-stream, say) is refused rather than allocated for.
constexpr std::int64_t largestConvertedSamples = std::int64_t{1} << 25;

std::int64_t declaredFrames(const AVFormatContext& input, const AVStream& stream, int sampleRate) {
    double seconds = 0;
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
        seconds = static_cast<double>(stream.duration) * av_q2d(stream.time_base);
    } else if (input.duration != AV_NOPTS_VALUE && input.duration > 0) {
        seconds = static_cast<double>(input.duration) / AV_TIME_BASE;
    }
    const double frames = std::round(seconds * sampleRate);
    return frames < 9.0e18 ? static_cast<std::int64_t>(frames) : 0;
}

// Files that do not name their channels get the usual layout for their channel count.
AVChannelLayout namedLayout(const AVChannelLayout& layout) {
    AVChannelLayout named{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&named, layout.nb_channels);
    } else if (av_channel_layout_copy(&named, &layout) < 0) {
        throw std::bad_alloc();
    }
    return named;
}

}  // namespace

std::unique_ptr<LibavAudioFileReader> LibavAudioFileReader::open(OpenedOutsideFile file,
                                                                 const std::filesystem::path& path,
                                                                 std::string& reason) {
    libav::InputContext input = libav::openInput(std::move(file), path, reason);
    if (!input) {
        return nullptr;
    }
    AVStream* stream = nullptr;
    for (unsigned index = 0; index < input->nb_streams; ++index) {
        if (input->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            stream = input->streams[index];
            break;
        }
    }
    if (stream == nullptr) {
        reason = "The file holds no audio stream.";
        return nullptr;
    }
    libav::CodecContext decoder = libav::openDecoder(*stream, reason);
    if (!decoder) {
        return nullptr;
    }
    if (decoder->sample_rate < 1 || decoder->ch_layout.nb_channels < 1) {
        reason = "The audio stream declares no channels or no sample rate.";
        return nullptr;
    }
    return std::make_unique<LibavAudioFileReader>(Checked{}, path, std::move(input), stream,
                                                  std::move(decoder));
}

LibavAudioFileReader::LibavAudioFileReader(Checked, std::filesystem::path file, libav::InputContext input,
                                           AVStream* stream, libav::CodecContext decoder)
    : file_(std::move(file)),
      input_(std::move(input)),
      stream_(stream),
      decoder_(std::move(decoder)),
      sampleRate_(decoder_->sample_rate),
      outputLayout_(namedLayout(decoder_->ch_layout)),
      packet_(libav::makePacket()),
      frame_(libav::makeFrame()) {
    for (unsigned index = 0; index < input_->nb_streams; ++index) {
        if (input_->streams[index] != stream_) {
            input_->streams[index]->discard = AVDISCARD_ALL;
        }
    }
    frameCount_ = declaredFrames(*input_, *stream_, sampleRate_);
}

LibavAudioFileReader::~LibavAudioFileReader() {
    av_channel_layout_uninit(&outputLayout_);
    av_channel_layout_uninit(&converterLayout_);
}

void LibavAudioFileReader::fail(int status) const {
    throw MediaIOError::audioDecodeFailed(file_, libav::errorText(status));
}

void LibavAudioFileReader::seek(std::int64_t frame) {
    const std::int64_t timestamp = av_rescale_q(frame, AVRational{1, sampleRate_}, stream_->time_base) +
                                   (stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0);
    if (const int status = av_seek_frame(input_.get(), stream_->index, timestamp, AVSEEK_FLAG_BACKWARD);
        status < 0) {
        fail(status);
    }
    avcodec_flush_buffers(decoder_.get());
    converter_.reset();
    pending_.clear();
    pendingOffset_ = 0;
    skipFrames_ = 0;
    seekTarget_ = frame;
    inputEnded_ = false;
    decoderDrained_ = false;
}

std::int64_t LibavAudioFileReader::read(std::int64_t frames, std::vector<float>& samples) {
    const std::int64_t channels = channelCount();
    std::int64_t delivered = 0;
    while (delivered < frames) {
        const auto available = static_cast<std::int64_t>(pending_.size() - pendingOffset_) / channels;
        if (available == 0) {
            if (!decodeMore()) {
                break;
            }
            continue;
        }
        const std::int64_t taken = std::min(available, frames - delivered);
        const auto begin = pending_.begin() + static_cast<std::ptrdiff_t>(pendingOffset_);
        samples.insert(samples.end(), begin, begin + static_cast<std::ptrdiff_t>(taken * channels));
        pendingOffset_ += static_cast<std::size_t>(taken * channels);
        delivered += taken;
    }
    return delivered;
}

bool LibavAudioFileReader::decodeMore() {
    while (!decoderDrained_) {
        const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (received >= 0) {
            convert(*frame_);
            av_frame_unref(frame_.get());
            return true;
        }
        if (received == AVERROR_EOF) {
            decoderDrained_ = true;
            break;
        }
        if (received != AVERROR(EAGAIN)) {
            fail(received);
        }
        if (inputEnded_) {
            decoderDrained_ = true;
            break;
        }
        const int status = av_read_frame(input_.get(), packet_.get());
        if (status == AVERROR_EOF) {
            inputEnded_ = true;
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        if (status < 0) {
            fail(status);
        }
        if (packet_->stream_index == stream_->index) {
            const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
            // A damaged packet is skipped as players skip it.
            if (sent < 0 && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(packet_.get());
                fail(sent);
            }
        }
        av_packet_unref(packet_.get());
    }
    if (converter_) {
        const std::size_t before = pending_.size() - pendingOffset_;
        drainConverter();
        converter_.reset();
        return pending_.size() - pendingOffset_ > before;
    }
    return false;
}

void LibavAudioFileReader::prepareConverter(const AVFrame& frame) {
    if (frame.sample_rate < 1 || frame.ch_layout.nb_channels < 1) {
        fail(AVERROR_INVALIDDATA);
    }
    AVChannelLayout layout = namedLayout(frame.ch_layout);
    if (converter_ && frame.sample_rate == converterRate_ && frame.format == converterFormat_ &&
        av_channel_layout_compare(&layout, &converterLayout_) == 0) {
        av_channel_layout_uninit(&layout);
        return;
    }
    // The samples an old converter still holds belong before this frame's.
    if (converter_) {
        drainConverter();
    }
    av_channel_layout_uninit(&converterLayout_);
    converterLayout_ = layout;
    converterRate_ = frame.sample_rate;
    converterFormat_ = frame.format;
    SwrContext* raw = nullptr;
    const int status =
        swr_alloc_set_opts2(&raw, &outputLayout_, AV_SAMPLE_FMT_FLT, sampleRate_, &converterLayout_,
                            static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
    converter_.reset(raw);
    if (status < 0) {
        fail(status);
    }
    if (const int initialised = swr_init(converter_.get()); initialised < 0) {
        converter_.reset();
        fail(initialised);
    }
}

void LibavAudioFileReader::appendConverted(const std::uint8_t** input, int inputFrames, int capacity) {
    if (capacity < 0) {
        fail(capacity);
    }
    const std::int64_t channels = channelCount();
    if (static_cast<std::int64_t>(capacity) * channels > largestConvertedSamples) {
        fail(AVERROR_INVALIDDATA);
    }
    if (capacity == 0) {
        return;
    }
    if (pendingOffset_ == pending_.size()) {
        pending_.clear();
        pendingOffset_ = 0;
    }
    const std::size_t start = pending_.size();
    pending_.resize(start + static_cast<std::size_t>(capacity * channels));
    auto* output = reinterpret_cast<std::uint8_t*>(pending_.data() + start);
    const int converted = swr_convert(converter_.get(), &output, capacity, input, inputFrames);
    if (converted < 0) {
        pending_.resize(start);
        fail(converted);
    }
    pending_.resize(start + static_cast<std::size_t>(converted * channels));
}

void LibavAudioFileReader::drainConverter() {
    appendConverted(nullptr, 0, swr_get_out_samples(converter_.get(), 0));
}

void LibavAudioFileReader::convert(const AVFrame& frame) {
    prepareConverter(frame);
    appendConverted(const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples,
                    swr_get_out_samples(converter_.get(), frame.nb_samples));

    if (seekTarget_) {
        // The key position a seek lands on lies at or before the target; the frames in between go.
        std::int64_t position = *seekTarget_;
        if (frame.pts != AV_NOPTS_VALUE) {
            const std::int64_t streamStart = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
            position = av_rescale_q(frame.pts - streamStart, stream_->time_base, AVRational{1, sampleRate_});
        }
        skipFrames_ = std::max<std::int64_t>(0, *seekTarget_ - position);
        seekTarget_.reset();
    }
    if (skipFrames_ > 0) {
        const std::int64_t channels = channelCount();
        const std::int64_t available = static_cast<std::int64_t>(pending_.size() - pendingOffset_) / channels;
        const std::int64_t dropped = std::min(skipFrames_, available);
        pendingOffset_ += static_cast<std::size_t>(dropped * channels);
        skipFrames_ -= dropped;
    }
}

}  // namespace zandrel
