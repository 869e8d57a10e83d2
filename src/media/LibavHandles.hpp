#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/OutsideFile.hpp"

// Owners for the libav objects the media module's own video and audio layers use, so that every
// way out of a decode or encode, the error paths included, frees them exactly once.
namespace zandrel::libav {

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

using OutputContext = std::unique_ptr<AVFormatContext, OutputContextDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using ScaleContext = std::unique_ptr<SwsContext, ScaleContextDeleter>;
using ResampleContext = std::unique_ptr<SwrContext, ResampleContextDeleter>;

// The demuxers media files from users and clients may use. Anything else libav would recognise
// (playlists, concatenation lists, image sequences) can name other files or devices to read, so
// it is refused whatever the file's name says.
inline constexpr const char* allowedContainerFormats =
    "mov,mp4,m4a,3gp,matroska,webm,avi,mpegts,ogg,wav,flac,mp3,aac";
// The largest media file opened; libav streams it, so this only keeps devices and the absurd out.
inline constexpr std::uint64_t largestInputBytes = std::uint64_t{1} << 40;
// Frame-threaded decoders hold a picture per thread; a fixed count keeps memory independent of
// the number of processors.
inline constexpr int largestDecoderThreadCount = 4;

// One demuxer reading one opened file. libav reads the descriptor the opener checked, through
// callbacks of ours, so that no second resolution of the path can lead elsewhere.
class InputContext {
public:
    InputContext() noexcept;
    InputContext(InputContext&&) noexcept;
    InputContext& operator=(InputContext&&) noexcept;
    ~InputContext();

    AVFormatContext* get() const noexcept { return format_; }
    AVFormatContext* operator->() const noexcept { return format_; }
    AVFormatContext& operator*() const noexcept { return *format_; }
    explicit operator bool() const noexcept { return format_ != nullptr; }

private:
    friend InputContext openInput(OpenedOutsideFile file, const std::filesystem::path& path,
                                  std::string& reason);
    struct Source;

    void reset() noexcept;

    std::unique_ptr<Source> source_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
};

// libav reports on standard error by default; the program reports through its errors instead.
// Called before the first use of libav.
void silenceLogging();

// libav's own description of an error code.
std::string errorText(int code);

// Throws std::bad_alloc when libav cannot allocate.
Frame makeFrame();
Packet makePacket();

// Opens a media file through the outside-file opener (regular files of at most
// largestInputBytes) and reads its stream information, accepting only allowedContainerFormats and
// no protocol but plain files for anything the container refers to. Nothing when the file cannot
// be opened or read as media, with the reason in `reason`.
InputContext openInput(const std::filesystem::path& path, std::string& reason);
// The same for a file the caller already opened; `path` names it in messages and to libav.
InputContext openInput(OpenedOutsideFile file, const std::filesystem::path& path, std::string& reason);

// A decoder for one stream, in parallel where the codec allows, on at most
// largestDecoderThreadCount threads. Nothing when the codec is unknown or cannot be opened, with
// the reason in `reason`.
CodecContext openDecoder(const AVStream& stream, std::string& reason);

}  // namespace zandrel::libav
