#include "media/LibavVideoDecoder.hpp"

extern "C" {
#include <libavutil/display.h>
}

#include <cmath>
#include <limits>
#include <string>

#include "media/MediaIOError.hpp"

namespace zandrel {

namespace {

double rateOf(AVRational rational) {
    return rational.num > 0 && rational.den > 0 ? av_q2d(rational) : 0;
}

// Stored frames turned clockwise by this many degrees appear as the file asks them to be shown.
int displayRotation(const AVStream& stream) {
    std::size_t size = 0;
    const auto* matrix = reinterpret_cast<const std::int32_t*>(
        av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (matrix == nullptr || size < 9 * sizeof(std::int32_t)) {
        return 0;
    }
    const double counterClockwise = av_display_rotation_get(matrix);
    if (std::isnan(counterClockwise)) {
        return 0;
    }
    const long quarterTurns = std::lround(-counterClockwise / 90.0);
    return static_cast<int>(((quarterTurns % 4) + 4) % 4) * 90;
}

[[noreturn]] void failDecoding(const std::string& reason) {
    throw MediaIOError::videoOperationFailed("Could not decode video: " + reason);
}

}  // namespace

LibavVideoDecoder::LibavVideoDecoder(const std::filesystem::path& file)
    : file_(file), packet_(libav::makePacket()) {
    const auto missingTrack = [&] {
        return MediaIOError::videoOperationFailed("Video track missing in asset: " + file.string());
    };
    std::string reason;
    input_ = libav::openInput(file, reason);
    if (!input_) {
        throw missingTrack();
    }
    for (unsigned index = 0; index < input_->nb_streams; ++index) {
        AVStream* candidate = input_->streams[index];
        if (candidate->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            (candidate->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
            stream_ = candidate;
            break;
        }
    }
    if (stream_ == nullptr) {
        throw missingTrack();
    }
    for (unsigned index = 0; index < input_->nb_streams; ++index) {
        if (input_->streams[index] != stream_) {
            input_->streams[index]->discard = AVDISCARD_ALL;
        }
    }
    decoder_ = libav::openDecoder(*stream_, reason);
    if (!decoder_) {
        failDecoding(reason);
    }
    startTimestamp_ = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
    nominalFrameRate_ = rateOf(stream_->avg_frame_rate);
    if (nominalFrameRate_ == 0) {
        nominalFrameRate_ = rateOf(stream_->r_frame_rate);
    }
    if (stream_->duration != AV_NOPTS_VALUE && stream_->duration > 0) {
        durationSeconds_ = static_cast<double>(stream_->duration) * av_q2d(stream_->time_base);
    } else if (input_->duration != AV_NOPTS_VALUE && input_->duration > 0) {
        durationSeconds_ = static_cast<double>(input_->duration) / AV_TIME_BASE;
    } else {
        durationSeconds_ = std::numeric_limits<double>::quiet_NaN();
    }
    rotationDegrees_ = displayRotation(*stream_);
}

MediaImageSize LibavVideoDecoder::displaySize() const noexcept {
    const std::int64_t width = stream_->codecpar->width;
    const std::int64_t height = stream_->codecpar->height;
    return rotationDegrees_ % 180 == 0 ? MediaImageSize{width, height} : MediaImageSize{height, width};
}

void LibavVideoDecoder::sendNextPacket() {
    while (true) {
        const int status = av_read_frame(input_.get(), packet_.get());
        if (status == AVERROR_EOF) {
            inputEnded_ = true;
            avcodec_send_packet(decoder_.get(), nullptr);
            return;
        }
        if (status < 0) {
            failDecoding(libav::errorText(status));
        }
        const bool ours = packet_->stream_index == stream_->index;
        int sent = 0;
        if (ours) {
            sent = avcodec_send_packet(decoder_.get(), packet_.get());
        }
        av_packet_unref(packet_.get());
        // A damaged packet is skipped as players skip it; the decoder resynchronises at the next one.
        if (ours && (sent >= 0 || sent == AVERROR_INVALIDDATA)) {
            return;
        }
        if (ours && sent < 0) {
            failDecoding(libav::errorText(sent));
        }
    }
}

bool LibavVideoDecoder::decodeNext(AVFrame& frame) {
    while (true) {
        const int status = avcodec_receive_frame(decoder_.get(), &frame);
        if (status >= 0) {
            return true;
        }
        if (status == AVERROR_EOF) {
            return false;
        }
        if (status != AVERROR(EAGAIN)) {
            failDecoding(libav::errorText(status));
        }
        if (inputEnded_) {
            return false;
        }
        sendNextPacket();
    }
}

std::optional<double> LibavVideoDecoder::timeOf(const AVFrame& frame) const {
    const std::int64_t timestamp =
        frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
    if (timestamp == AV_NOPTS_VALUE) {
        return std::nullopt;
    }
    return static_cast<double>(timestamp - startTimestamp_) * av_q2d(stream_->time_base);
}

bool LibavVideoDecoder::skipAhead(double seconds, double afterSeconds) {
    const auto streamTimestamp = [&](double time) {
        return startTimestamp_ + static_cast<std::int64_t>(std::floor(time / av_q2d(stream_->time_base)));
    };
    const AVIndexEntry* keyFrame =
        avformat_index_get_entry_from_timestamp(stream_, streamTimestamp(seconds), AVSEEK_FLAG_BACKWARD);
    if (keyFrame == nullptr || keyFrame->timestamp <= streamTimestamp(afterSeconds)) {
        return false;
    }
    if (av_seek_frame(input_.get(), stream_->index, keyFrame->timestamp, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    avcodec_flush_buffers(decoder_.get());
    inputEnded_ = false;
    return true;
}

}  // namespace zandrel
