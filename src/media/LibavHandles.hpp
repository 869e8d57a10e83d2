#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

// Owners for the libav objects the media module's own video and audio layers use, so that every
// way out of a decode or encode, the error paths included, frees them exactly once.
namespace zandrel::libav {

struct InputContextDeleter {
    void operator()(AVFormatContext* context) const noexcept { avformat_close_input(&context); }
};
struct OutputContextDeleter {
    void operator()(AVFormatContext* context) const noexcept {
        if (context->pb != nullptr && (context->oformat->flags & AVFMT_NOFILE) == 0) {
            avio_closep(&context->pb);
        }
        avformat_free_context(context);
    }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const noexcept { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
};
struct ScaleContextDeleter {
    void operator()(SwsContext* context) const noexcept { sws_freeContext(context); }
};
struct ResampleContextDeleter {
    void operator()(SwrContext* context) const noexcept { swr_free(&context); }
};

using InputContext = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using OutputContext = std::unique_ptr<AVFormatContext, OutputContextDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using ScaleContext = std::unique_ptr<SwsContext, ScaleContextDeleter>;
using ResampleContext = std::unique_ptr<SwrContext, ResampleContextDeleter>;

// libav reports on standard error by default; the program reports through its errors instead.
// Called before the first use of libav.
void silenceLogging();

// libav's own description of an error code.
std::string errorText(int code);

// Throws std::bad_alloc when libav cannot allocate.
Frame makeFrame();
Packet makePacket();

// Opens a media file and reads its stream information; nothing when libav cannot read it, with
// the reason in `reason`.
InputContext openInput(const std::string& path, std::string& reason);

// A decoder for one stream, using every processor for codecs that can decode in parallel.
// Nothing when the codec is unknown or cannot be opened, with the reason in `reason`.
CodecContext openDecoder(const AVStream& stream, std::string& reason);

}  // namespace zandrel::libav
