#include "media/PlatformMediaVideoWriter.hpp"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "media/LibavHandles.hpp"
#include "media/MediaIOError.hpp"
#include "media/MediaTemporaryFile.hpp"
#include "media/MediaTypes.hpp"
#include "media/MediaVideoFrameRateResolver.hpp"
#include "media/PlatformMediaImageIO.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {

namespace {

enum class Container { mpeg4, quickTime };
enum class VideoCodec { h264, prores4444 };

// Draws frame `index` as BGRA into a buffer whose rows are `bytesPerRow` apart.
using FillFrame = std::function<void(std::int64_t index, std::uint8_t* base, std::int64_t bytesPerRow)>;

// Sides libav can describe; larger ones are refused like any other unusable setting.
constexpr std::int64_t largestSide = 16384;

[[noreturn]] void fail(const std::string& message) {
    throw MediaIOError::videoOperationFailed(message);
}

[[noreturn]] void failRejectedSettings() {
    fail("AVAssetWriter rejected video input settings.");
}

void createParentFolder(const std::filesystem::path& output) {
    if (const std::filesystem::path parent = output.parent_path(); !parent.empty()) {
        std::filesystem::create_directories(parent);
    }
}

const char* formatName(Container container) {
    return container == Container::quickTime ? "mov" : "mp4";
}

// One movie being encoded: the container, its single video stream and the encoder behind it.
class MovieEncoder {
public:
    MovieEncoder(std::int64_t width, std::int64_t height, const ResolvedMediaVideoFrameRate& rate,
                 const std::filesystem::path& output, const std::filesystem::path& temporary,
                 Container container, VideoCodec codec)
        : width_(static_cast<int>(width)),
          height_(static_cast<int>(height)),
          rate_(rate),
          packet_(libav::makePacket()) {
        libav::silenceLogging();
        AVFormatContext* raw = nullptr;
        const std::string url = "file:" + temporary.string();
        if (avformat_alloc_output_context2(&raw, nullptr, formatName(container), url.c_str()) < 0 ||
            raw == nullptr) {
            fail("Could not create video writer for " + output.string() + ".");
        }
        output_.reset(raw);
        if (avio_open(&output_->pb, url.c_str(), AVIO_FLAG_WRITE) < 0) {
            fail("Could not create video writer for " + output.string() + ".");
        }
        openEncoder(codec);
    }

    void start() {
        if (const int status = avformat_write_header(output_.get(), nullptr); status < 0) {
            fail(writerErrorOr(status, "writer failed"));
        }
    }

    // The BGRA buffer the next frame is drawn into.
    std::uint8_t* canvas() const noexcept { return canvas_->data[0]; }
    std::int64_t canvasBytesPerRow() const noexcept { return canvas_->linesize[0]; }

    void append(std::int64_t index) {
        if (av_frame_make_writable(picture_.get()) < 0) {
            fail("Failed to allocate pixel buffer.");
        }
        sws_scale(scaler_.get(), canvas_->data, canvas_->linesize, 0, height_, picture_->data,
                  picture_->linesize);
        picture_->pts = index * rate_.frameDurationValue;
        if (avcodec_send_frame(encoder_.get(), picture_.get()) < 0 || !drainPackets()) {
            fail("Failed to append frame " + std::to_string(index) + ".");
        }
    }

    void finish() {
        if (avcodec_send_frame(encoder_.get(), nullptr) < 0 || !drainPackets()) {
            fail("writer did not complete");
        }
        if (const int status = av_write_trailer(output_.get()); status < 0) {
            fail(writerErrorOr(status, "writer did not complete"));
        }
        if (avio_closep(&output_->pb) < 0) {
            fail("writer did not complete");
        }
    }

private:
    static std::string writerErrorOr(int status, const std::string& fallback) {
        const std::string text = libav::errorText(status);
        return text.empty() ? fallback : text;
    }

    void openEncoder(VideoCodec codec) {
        const AVCodec* encoder =
            avcodec_find_encoder_by_name(codec == VideoCodec::h264 ? "libx264" : "prores_ks");
        if (encoder == nullptr) {
            fail(codec == VideoCodec::h264 ? "This libavcodec has no H.264 encoder (libx264)."
                                           : "This libavcodec has no ProRes encoder (prores_ks).");
        }
        encoder_.reset(avcodec_alloc_context3(encoder));
        stream_ = avformat_new_stream(output_.get(), nullptr);
        if (!encoder_ || stream_ == nullptr) {
            failRejectedSettings();
        }
        const auto roundedRate = static_cast<std::int64_t>(std::round(rate_.framesPerSecond));
        encoder_->width = width_;
        encoder_->height = height_;
        encoder_->time_base = AVRational{1, rate_.timescale};
        encoder_->framerate = AVRational{static_cast<int>(std::min<std::int64_t>(roundedRate, INT32_MAX)), 1};
        if (rate_.frameDurationValue <= INT32_MAX) {
            encoder_->framerate = AVRational{rate_.timescale, static_cast<int>(rate_.frameDurationValue)};
        }
        encoder_->thread_count = 0;
        AVPixelFormat pixelFormat = AV_PIX_FMT_YUV444P10LE;
        if (codec == VideoCodec::h264) {
            // 4:2:0 needs even sides; odd ones keep full chroma rather than fail.
            const bool even = width_ % 2 == 0 && height_ % 2 == 0;
            pixelFormat = even ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV444P;
            const double bitRate =
                std::max(4.0 * width_ * height_ * static_cast<double>(roundedRate), 1'000'000.0);
            encoder_->bit_rate = static_cast<std::int64_t>(std::min(bitRate, 9.0e15));
            av_opt_set(encoder_->priv_data, "profile", even ? "high" : "high444", 0);
        } else {
            av_opt_set(encoder_->priv_data, "profile", "4444", 0);
        }
        encoder_->pix_fmt = pixelFormat;
        if ((output_->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
            encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        if (avcodec_open2(encoder_.get(), encoder, nullptr) < 0 ||
            avcodec_parameters_from_context(stream_->codecpar, encoder_.get()) < 0) {
            failRejectedSettings();
        }
        stream_->time_base = encoder_->time_base;
        stream_->avg_frame_rate = encoder_->framerate;

        canvas_ = libav::makeFrame();
        canvas_->format = AV_PIX_FMT_BGRA;
        canvas_->width = width_;
        canvas_->height = height_;
        picture_ = libav::makeFrame();
        picture_->format = pixelFormat;
        picture_->width = width_;
        picture_->height = height_;
        if (av_frame_get_buffer(canvas_.get(), 0) < 0 || av_frame_get_buffer(picture_.get(), 0) < 0) {
            fail("AVAssetWriter did not provide a pixel buffer pool.");
        }
        scaler_.reset(sws_getContext(width_, height_, AV_PIX_FMT_BGRA, width_, height_, pixelFormat,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!scaler_) {
            failRejectedSettings();
        }
    }

    bool drainPackets() {
        while (true) {
            const int status = avcodec_receive_packet(encoder_.get(), packet_.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) {
                return true;
            }
            if (status < 0) {
                return false;
            }
            if (packet_->duration == 0) {
                packet_->duration = rate_.frameDurationValue;
            }
            av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            if (av_interleaved_write_frame(output_.get(), packet_.get()) < 0) {
                return false;
            }
        }
    }

    int width_;
    int height_;
    ResolvedMediaVideoFrameRate rate_;
    libav::OutputContext output_;
    libav::CodecContext encoder_;
    AVStream* stream_ = nullptr;
    libav::Frame canvas_;
    libav::Frame picture_;
    libav::ScaleContext scaler_;
    libav::Packet packet_;
};

void writeMovie(std::int64_t width, std::int64_t height, std::int64_t frameCount, double fps,
                const std::filesystem::path& output, Container container, VideoCodec codec,
                const FillFrame& fill) {
    if (width < 1 || height < 1 || frameCount < 1) {
        fail("Invalid MP4 dimensions or frame rate.");
    }
    const ResolvedMediaVideoFrameRate rate = MediaVideoFrameRateResolver::resolve(fps);
    if (width > largestSide || height > largestSide) {
        failRejectedSettings();
    }
    createParentFolder(output);
    MediaTemporaryFile temporary = MediaTemporaryFile::beside(output);
    {
        MovieEncoder encoder(width, height, rate, output, temporary.path(), container, codec);
        encoder.start();
        for (std::int64_t index = 0; index < frameCount; ++index) {
            fill(index, encoder.canvas(), encoder.canvasBytesPerRow());
            encoder.append(index);
        }
        encoder.finish();
    }
    temporary.moveOnto(output);
}

std::int64_t checkedBytes(std::int64_t width, std::int64_t height, std::int64_t perPixel,
                          std::int64_t frames) {
    std::int64_t result = 0;
    if (__builtin_mul_overflow(width, height, &result) || __builtin_mul_overflow(result, perPixel, &result) ||
        __builtin_mul_overflow(result, frames, &result)) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return result;
}

struct SourceStream {
    libav::InputContext input;
    AVStream* stream = nullptr;
};

SourceStream openFirstStream(const std::filesystem::path& file, AVMediaType type,
                             const std::string& missingMessage) {
    std::string reason;
    SourceStream source;
    source.input = libav::openInput(file, reason);
    if (source.input) {
        for (unsigned index = 0; index < source.input->nb_streams; ++index) {
            AVStream* candidate = source.input->streams[index];
            if (candidate->codecpar->codec_type == type &&
                (candidate->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
                source.stream = candidate;
                break;
            }
        }
    }
    if (source.stream == nullptr) {
        fail(missingMessage);
    }
    for (unsigned index = 0; index < source.input->nb_streams; ++index) {
        if (source.input->streams[index] != source.stream) {
            source.input->streams[index]->discard = AVDISCARD_ALL;
        }
    }
    return source;
}

double streamDurationSeconds(const SourceStream& source) {
    if (source.stream->duration != AV_NOPTS_VALUE && source.stream->duration > 0) {
        return static_cast<double>(source.stream->duration) * av_q2d(source.stream->time_base);
    }
    if (source.input->duration != AV_NOPTS_VALUE && source.input->duration > 0) {
        return static_cast<double>(source.input->duration) / AV_TIME_BASE;
    }
    return 0;
}

// Decodes the audio stream, cuts it at `maximumSeconds`, and encodes it as AAC; the packets are
// kept (compressed audio is small) so that they can be interleaved with the copied video.
class AACTrack {
public:
    AACTrack(SourceStream& source, AVFormatContext& output, double maximumSeconds) : source_(source) {
        std::string reason;
        decoder_ = libav::openDecoder(*source.stream, reason);
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        stream_ = avformat_new_stream(&output, nullptr);
        if (!decoder_ || codec == nullptr || stream_ == nullptr) {
            fail("Could not create composition tracks.");
        }
        encoder_.reset(avcodec_alloc_context3(codec));
        if (!encoder_) {
            fail("Could not create composition tracks.");
        }
        encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        encoder_->sample_rate = supportedRate(*codec, decoder_->sample_rate);
        if (decoder_->ch_layout.nb_channels == 1) {
            encoder_->ch_layout = AV_CHANNEL_LAYOUT_MONO;
        } else {
            encoder_->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        }
        encoder_->time_base = AVRational{1, encoder_->sample_rate};
        if ((output.oformat->flags & AVFMT_GLOBALHEADER) != 0) {
            encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        if (avcodec_open2(encoder_.get(), codec, nullptr) < 0 ||
            avcodec_parameters_from_context(stream_->codecpar, encoder_.get()) < 0) {
            fail("Could not create composition tracks.");
        }
        stream_->time_base = encoder_->time_base;
        const double maximumSamples = maximumSeconds * encoder_->sample_rate;
        remainingSamples_ = std::isfinite(maximumSamples) && maximumSamples < 9.0e18
                                ? static_cast<std::int64_t>(std::llround(maximumSamples))
                                : std::numeric_limits<std::int64_t>::max();
        frameSize_ = encoder_->frame_size > 0 ? encoder_->frame_size : 1024;
        fifo_.reset(av_audio_fifo_alloc(encoder_->sample_fmt, encoder_->ch_layout.nb_channels, frameSize_));
        if (!fifo_) {
            throw std::bad_alloc();
        }
    }

    AVStream& stream() const noexcept { return *stream_; }
    AVRational timeBase() const noexcept { return encoder_->time_base; }

    std::deque<libav::Packet> encodeAll() {
        libav::Packet packet = libav::makePacket();
        libav::Frame decoded = libav::makeFrame();
        bool inputEnded = false;
        while (remainingSamples_ > 0 && !inputEnded) {
            const int status = av_read_frame(source_.input.get(), packet.get());
            if (status < 0) {
                inputEnded = true;
                avcodec_send_packet(decoder_.get(), nullptr);
            } else {
                if (packet->stream_index == source_.stream->index) {
                    avcodec_send_packet(decoder_.get(), packet.get());
                }
                av_packet_unref(packet.get());
            }
            while (remainingSamples_ > 0 && avcodec_receive_frame(decoder_.get(), decoded.get()) >= 0) {
                convert(decoded.get());
                av_frame_unref(decoded.get());
            }
        }
        convert(nullptr);
        sendFrames(true);
        avcodec_send_frame(encoder_.get(), nullptr);
        receivePackets();
        return std::move(packets_);
    }

private:
    struct FifoDeleter {
        void operator()(AVAudioFifo* fifo) const noexcept { av_audio_fifo_free(fifo); }
    };

    static int supportedRate(const AVCodec& codec, int wanted) {
        if (codec.supported_samplerates == nullptr) {
            return wanted;
        }
        for (const int* rate = codec.supported_samplerates; *rate != 0; ++rate) {
            if (*rate == wanted) {
                return wanted;
            }
        }
        return 48000;
    }

    // Resamples into the encoder's layout and queues at most the samples still wanted.
    void convert(AVFrame* decoded) {
        if (!resampler_) {
            if (decoded == nullptr) {
                return;
            }
            // Files that do not name their channels get the usual layout for their channel count.
            AVChannelLayout inputLayout{};
            if (decoded->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
                av_channel_layout_default(&inputLayout, decoded->ch_layout.nb_channels);
            } else {
                av_channel_layout_copy(&inputLayout, &decoded->ch_layout);
            }
            SwrContext* raw = nullptr;
            const int status = swr_alloc_set_opts2(
                &raw, &encoder_->ch_layout, encoder_->sample_fmt, encoder_->sample_rate, &inputLayout,
                static_cast<AVSampleFormat>(decoded->format), decoded->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&inputLayout);
            if (status < 0) {
                fail("Could not create composition tracks.");
            }
            resampler_.reset(raw);
            if (swr_init(resampler_.get()) < 0) {
                fail("Could not create composition tracks.");
            }
        }
        const int inputSamples = decoded != nullptr ? decoded->nb_samples : 0;
        const int capacity = swr_get_out_samples(resampler_.get(), inputSamples);
        if (capacity <= 0) {
            return;
        }
        libav::Frame converted = libav::makeFrame();
        converted->format = encoder_->sample_fmt;
        converted->sample_rate = encoder_->sample_rate;
        av_channel_layout_copy(&converted->ch_layout, &encoder_->ch_layout);
        converted->nb_samples = capacity;
        if (av_frame_get_buffer(converted.get(), 0) < 0) {
            throw std::bad_alloc();
        }
        const int produced = swr_convert(
            resampler_.get(), converted->data, capacity,
            decoded != nullptr ? const_cast<const std::uint8_t**>(decoded->extended_data) : nullptr,
            inputSamples);
        if (produced < 0) {
            fail("Could not convert the audio track.");
        }
        const int kept = static_cast<int>(std::min<std::int64_t>(produced, remainingSamples_));
        remainingSamples_ -= kept;
        av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(converted->data), kept);
        sendFrames(false);
    }

    void sendFrames(bool flushPartial) {
        while (av_audio_fifo_size(fifo_.get()) >= frameSize_ ||
               (flushPartial && av_audio_fifo_size(fifo_.get()) > 0)) {
            const int count = std::min(frameSize_, av_audio_fifo_size(fifo_.get()));
            libav::Frame frame = libav::makeFrame();
            frame->format = encoder_->sample_fmt;
            frame->sample_rate = encoder_->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &encoder_->ch_layout);
            frame->nb_samples = count;
            if (av_frame_get_buffer(frame.get(), 0) < 0) {
                throw std::bad_alloc();
            }
            av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data), count);
            frame->pts = nextPts_;
            nextPts_ += count;
            if (avcodec_send_frame(encoder_.get(), frame.get()) < 0) {
                fail("Could not encode the audio track.");
            }
            receivePackets();
        }
    }

    void receivePackets() {
        while (true) {
            libav::Packet packet = libav::makePacket();
            if (avcodec_receive_packet(encoder_.get(), packet.get()) < 0) {
                return;
            }
            packets_.push_back(std::move(packet));
        }
    }

    SourceStream& source_;
    libav::CodecContext decoder_;
    libav::CodecContext encoder_;
    libav::ResampleContext resampler_;
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo_;
    AVStream* stream_ = nullptr;
    std::int64_t remainingSamples_ = 0;
    std::int64_t nextPts_ = 0;
    int frameSize_ = 1024;
    std::deque<libav::Packet> packets_;
};

}  // namespace

void PlatformMediaVideoWriter::writeMP4(std::span<const std::uint8_t> rgb24, std::int64_t width,
                                        std::int64_t height, std::int64_t frameCount, double fps,
                                        const std::filesystem::path& output) {
    const std::int64_t expected = checkedBytes(width, height, 3, frameCount);
    if (width >= 1 && height >= 1 && frameCount >= 1 && static_cast<std::int64_t>(rgb24.size()) != expected) {
        throw MediaIOError::invalidBufferSize(expected, static_cast<std::int64_t>(rgb24.size()));
    }
    writeMovie(width, height, frameCount, fps, output, Container::mpeg4, VideoCodec::h264,
               [&](std::int64_t index, std::uint8_t* base, std::int64_t bytesPerRow) {
                   const std::uint8_t* frame = rgb24.data() + index * width * height * 3;
                   for (std::int64_t y = 0; y < height; ++y) {
                       const std::uint8_t* source = frame + y * width * 3;
                       std::uint8_t* target = base + y * bytesPerRow;
                       for (std::int64_t x = 0; x < width; ++x) {
                           target[x * 4] = source[x * 3 + 2];
                           target[x * 4 + 1] = source[x * 3 + 1];
                           target[x * 4 + 2] = source[x * 3];
                           target[x * 4 + 3] = 255;
                       }
                   }
               });
}

void PlatformMediaVideoWriter::writeMP4(const MediaBGRAFrameProducer& bgra32FrameAt, std::int64_t width,
                                        std::int64_t height, std::int64_t frameCount, double fps,
                                        const std::filesystem::path& output) {
    writeMovie(width, height, frameCount, fps, output, Container::mpeg4, VideoCodec::h264,
               [&](std::int64_t index, std::uint8_t* base, std::int64_t bytesPerRow) {
                   const std::vector<std::uint8_t> frame = bgra32FrameAt(index);
                   const std::int64_t expected = width * height * 4;
                   if (static_cast<std::int64_t>(frame.size()) != expected) {
                       throw MediaIOError::invalidBufferSize(expected,
                                                             static_cast<std::int64_t>(frame.size()));
                   }
                   for (std::int64_t y = 0; y < height; ++y) {
                       std::copy_n(frame.data() + y * width * 4, width * 4, base + y * bytesPerRow);
                   }
               });
}

void PlatformMediaVideoWriter::writeVideo(const std::vector<std::filesystem::path>& frameURLs, double fps,
                                          const std::filesystem::path& output) {
    const ResolvedMediaVideoFrameRate rate = MediaVideoFrameRateResolver::resolve(fps, 1.0);
    if (frameURLs.empty()) {
        fail("No frames supplied for video writing.");
    }
    const MediaImage first = PlatformMediaImageIO::decode(frameURLs.front());
    const std::int64_t width = first.width();
    const std::int64_t height = first.height();
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(
        checkedBytes(width, height, 3, static_cast<std::int64_t>(frameURLs.size()))));
    for (const std::filesystem::path& file : frameURLs) {
        const MediaImage image = PlatformMediaImageIO::decode(file);
        if (image.width() != width || image.height() != height) {
            fail("Frame dimensions do not match.");
        }
        const std::span<const std::uint8_t> pixels = image.rgba8();
        for (std::size_t offset = 0; offset < pixels.size(); offset += 4) {
            rgb.insert(rgb.end(), pixels.begin() + static_cast<std::ptrdiff_t>(offset),
                       pixels.begin() + static_cast<std::ptrdiff_t>(offset) + 3);
        }
    }
    writeMP4(rgb, width, height, static_cast<std::int64_t>(frameURLs.size()),
             std::round(rate.framesPerSecond), output);
}

void PlatformMediaVideoWriter::writePaletteVideo(const std::vector<std::filesystem::path>& frameURLs,
                                                 double fps, const std::filesystem::path& output) {
    const ResolvedMediaVideoFrameRate rate = MediaVideoFrameRateResolver::resolve(fps, 1.0);
    if (frameURLs.empty()) {
        fail("No frames supplied for palette video writing.");
    }
    const MediaImage first = PlatformMediaImageIO::decode(frameURLs.front());
    const std::int64_t width = first.width();
    const std::int64_t height = first.height();
    writeMovie(width, height, static_cast<std::int64_t>(frameURLs.size()), rate.framesPerSecond, output,
               Container::quickTime, VideoCodec::prores4444,
               [&](std::int64_t index, std::uint8_t* base, std::int64_t bytesPerRow) {
                   const MediaImage image =
                       PlatformMediaImageIO::decode(frameURLs[static_cast<std::size_t>(index)]);
                   if (image.width() != width || image.height() != height) {
                       fail("Palette frame dimensions do not match.");
                   }
                   const std::uint8_t* pixels = image.rgba8().data();
                   for (std::int64_t y = 0; y < height; ++y) {
                       std::uint8_t* target = base + y * bytesPerRow;
                       const std::uint8_t* source = pixels + y * width * 4;
                       for (std::int64_t x = 0; x < width; ++x) {
                           target[x * 4] = source[x * 4 + 2];
                           target[x * 4 + 1] = source[x * 4 + 1];
                           target[x * 4 + 2] = source[x * 4];
                           target[x * 4 + 3] = 255;
                       }
                   }
               });
}

void PlatformMediaVideoWriter::mux(const std::filesystem::path& video, const std::filesystem::path& audio,
                                   const std::filesystem::path& output) {
    SourceStream videoSource =
        openFirstStream(video, AVMEDIA_TYPE_VIDEO, "Video track is missing from source asset.");
    SourceStream audioSource =
        openFirstStream(audio, AVMEDIA_TYPE_AUDIO, "Audio track is missing from source asset.");
    const double videoSeconds = streamDurationSeconds(videoSource);

    createParentFolder(output);
    MediaTemporaryFile temporary = MediaTemporaryFile::beside(output);
    const Container container =
        lowercased(output.extension().string()) == ".mov" ? Container::quickTime : Container::mpeg4;
    {
        AVFormatContext* raw = nullptr;
        const std::string url = "file:" + temporary.path().string();
        if (avformat_alloc_output_context2(&raw, nullptr, formatName(container), url.c_str()) < 0 ||
            raw == nullptr) {
            fail("Could not create AVAssetExportSession.");
        }
        libav::OutputContext muxer(raw);

        AVStream* videoStream = avformat_new_stream(muxer.get(), nullptr);
        if (videoStream == nullptr ||
            avcodec_parameters_copy(videoStream->codecpar, videoSource.stream->codecpar) < 0) {
            fail("Could not create composition tracks.");
        }
        videoStream->codecpar->codec_tag = 0;
        videoStream->time_base = videoSource.stream->time_base;
        // The display matrix (rotation) and the other stream properties travel with the copy.
        for (int index = 0; index < videoSource.stream->nb_side_data; ++index) {
            const AVPacketSideData& side = videoSource.stream->side_data[index];
            std::uint8_t* copy = av_stream_new_side_data(videoStream, side.type, side.size);
            if (copy != nullptr) {
                std::copy_n(side.data, side.size, copy);
            }
        }
        // The audio ends with the video; a video of unknown length keeps all of it.
        AACTrack audioTrack(audioSource, *muxer,
                            videoSeconds > 0 ? videoSeconds : std::numeric_limits<double>::infinity());

        if (avio_open(&muxer->pb, url.c_str(), AVIO_FLAG_WRITE) < 0) {
            fail("Could not create AVAssetExportSession.");
        }
        std::deque<libav::Packet> audioPackets = audioTrack.encodeAll();
        if (const int status = avformat_write_header(muxer.get(), nullptr); status < 0) {
            fail(libav::errorText(status));
        }

        const std::int64_t videoStart =
            videoSource.stream->start_time != AV_NOPTS_VALUE ? videoSource.stream->start_time : 0;
        libav::Packet packet = libav::makePacket();
        const auto writeAudioUpTo = [&](std::optional<std::pair<std::int64_t, AVRational>> limit) {
            while (!audioPackets.empty()) {
                AVPacket* next = audioPackets.front().get();
                if (limit &&
                    av_compare_ts(next->dts, audioTrack.timeBase(), limit->first, limit->second) > 0) {
                    return;
                }
                av_packet_rescale_ts(next, audioTrack.timeBase(), audioTrack.stream().time_base);
                next->stream_index = audioTrack.stream().index;
                if (const int status = av_interleaved_write_frame(muxer.get(), next); status < 0) {
                    fail(libav::errorText(status));
                }
                audioPackets.pop_front();
            }
        };
        while (av_read_frame(videoSource.input.get(), packet.get()) >= 0) {
            if (packet->stream_index != videoSource.stream->index) {
                av_packet_unref(packet.get());
                continue;
            }
            if (packet->pts != AV_NOPTS_VALUE) {
                packet->pts -= videoStart;
            }
            if (packet->dts != AV_NOPTS_VALUE) {
                packet->dts -= videoStart;
                writeAudioUpTo(std::pair{packet->dts, videoSource.stream->time_base});
            }
            av_packet_rescale_ts(packet.get(), videoSource.stream->time_base, videoStream->time_base);
            packet->stream_index = videoStream->index;
            packet->pos = -1;
            if (const int status = av_interleaved_write_frame(muxer.get(), packet.get()); status < 0) {
                fail(libav::errorText(status));
            }
        }
        writeAudioUpTo(std::nullopt);
        if (const int status = av_write_trailer(muxer.get()); status < 0) {
            fail(libav::errorText(status));
        }
        if (avio_closep(&muxer->pb) < 0) {
            fail("export failed");
        }
    }
    temporary.moveOnto(output);
}

}  // namespace zandrel
