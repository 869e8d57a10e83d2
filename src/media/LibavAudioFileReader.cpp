#include "media/LibavAudioFileReader.hpp"

#include <algorithm>
#include <cmath>

#include "media/MediaIOError.hpp"

namespace zandrel {

namespace {

std::int64_t declaredFrames(const AVFormatContext& input, const AVStream& stream, int sampleRate) {
    double seconds = 0;
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
        seconds = static_cast<double>(stream.duration) * av_q2d(stream.time_base);
    } else if (input.duration != AV_NOPTS_VALUE && input.duration > 0) {
        seconds = static_cast<double>(input.duration) / AV_TIME_BASE;
    }
    return static_cast<std::int64_t>(std::llround(seconds * sampleRate));
}

}  // namespace

std::unique_ptr<LibavAudioFileReader> LibavAudioFileReader::open(const std::filesystem::path& file,
                                                                 std::string& reason) {
    libav::InputContext input = libav::openInput(file.string(), reason);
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
    return std::make_unique<LibavAudioFileReader>(Checked{}, file, std::move(input), stream,
                                                  std::move(decoder));
}

LibavAudioFileReader::LibavAudioFileReader(Checked, std::filesystem::path file, libav::InputContext input,
                                           AVStream* stream, libav::CodecContext decoder)
    : file_(std::move(file)),
      input_(std::move(input)),
      stream_(stream),
      decoder_(std::move(decoder)),
      packet_(libav::makePacket()),
      frame_(libav::makeFrame()) {
    for (unsigned index = 0; index < input_->nb_streams; ++index) {
        if (input_->streams[index] != stream_) {
            input_->streams[index]->discard = AVDISCARD_ALL;
        }
    }
    frameCount_ = declaredFrames(*input_, *stream_, decoder_->sample_rate);
}

void LibavAudioFileReader::fail(int status) const {
    throw MediaIOError::audioDecodeFailed(file_, libav::errorText(status));
}

void LibavAudioFileReader::seek(std::int64_t frame) {
    const std::int64_t timestamp =
        av_rescale_q(frame, AVRational{1, decoder_->sample_rate}, stream_->time_base) +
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
            convert(frame_.get());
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
    return false;
}

void LibavAudioFileReader::convert(AVFrame* frame) {
    if (!converter_) {
        AVChannelLayout layout{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
        } else {
            av_channel_layout_copy(&layout, &frame->ch_layout);
        }
        SwrContext* raw = nullptr;
        const int status =
            swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, &layout,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        converter_.reset(raw);
        if (status < 0) {
            fail(status);
        }
        if (const int initialised = swr_init(converter_.get()); initialised < 0) {
            fail(initialised);
        }
    }
    if (pendingOffset_ == pending_.size()) {
        pending_.clear();
        pendingOffset_ = 0;
    }
    const std::int64_t channels = channelCount();
    const std::size_t start = pending_.size();
    pending_.resize(start + static_cast<std::size_t>(frame->nb_samples * channels));
    auto* output = reinterpret_cast<std::uint8_t*>(pending_.data() + start);
    const int converted =
        swr_convert(converter_.get(), &output, frame->nb_samples,
                    const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
    if (converted < 0) {
        fail(converted);
    }
    pending_.resize(start + static_cast<std::size_t>(converted * channels));

    if (seekTarget_) {
        // The key position a seek lands on lies at or before the target; the frames in between go.
        std::int64_t position = *seekTarget_;
        if (frame->pts != AV_NOPTS_VALUE) {
            const std::int64_t streamStart = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
            position = av_rescale_q(frame->pts - streamStart, stream_->time_base,
                                    AVRational{1, decoder_->sample_rate});
        }
        skipFrames_ = std::max<std::int64_t>(0, *seekTarget_ - position);
        seekTarget_.reset();
    }
    if (skipFrames_ > 0) {
        const std::int64_t available = static_cast<std::int64_t>(pending_.size() - pendingOffset_) / channels;
        const std::int64_t dropped = std::min(skipFrames_, available);
        pendingOffset_ += static_cast<std::size_t>(dropped * channels);
        skipFrames_ -= dropped;
    }
}

}  // namespace zandrel
