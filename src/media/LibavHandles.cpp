#include "media/LibavHandles.hpp"

#include <mutex>
#include <new>

namespace zandrel::libav {

void silenceLogging() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::string errorText(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof(buffer));
    return buffer;
}

Frame makeFrame() {
    Frame frame(av_frame_alloc());
    if (!frame) {
        throw std::bad_alloc();
    }
    return frame;
}

Packet makePacket() {
    Packet packet(av_packet_alloc());
    if (!packet) {
        throw std::bad_alloc();
    }
    return packet;
}

InputContext openInput(const std::string& path, std::string& reason) {
    silenceLogging();
    AVFormatContext* raw = nullptr;
    // The "file:" protocol keeps a name with a colon from being read as another protocol.
    const std::string url = "file:" + path;
    if (const int status = avformat_open_input(&raw, url.c_str(), nullptr, nullptr); status < 0) {
        reason = errorText(status);
        return nullptr;
    }
    InputContext context(raw);
    if (const int status = avformat_find_stream_info(context.get(), nullptr); status < 0) {
        reason = errorText(status);
        return nullptr;
    }
    return context;
}

CodecContext openDecoder(const AVStream& stream, std::string& reason) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (codec == nullptr) {
        reason = "no decoder for " + std::string(avcodec_get_name(stream.codecpar->codec_id));
        return nullptr;
    }
    CodecContext context(avcodec_alloc_context3(codec));
    if (!context) {
        throw std::bad_alloc();
    }
    if (const int status = avcodec_parameters_to_context(context.get(), stream.codecpar); status < 0) {
        reason = errorText(status);
        return nullptr;
    }
    context->pkt_timebase = stream.time_base;
    context->thread_count = 0;
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (const int status = avcodec_open2(context.get(), codec, nullptr); status < 0) {
        reason = errorText(status);
        return nullptr;
    }
    return context;
}

}  // namespace zandrel::libav
