#include "media/LibavHandles.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace zandrel::libav {

namespace {

constexpr int ioBufferBytes = 1 << 16;

}  // namespace

// The opened file and where libav's next read starts; pread keeps that position ours alone.
struct InputContext::Source {
    FileDescriptor descriptor;
    std::int64_t position = 0;

    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto* source = static_cast<Source*>(opaque);
        while (true) {
            const ssize_t count =
                ::pread(source->descriptor.get(), buffer, static_cast<std::size_t>(size), source->position);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                return AVERROR(errno);
            }
            if (count == 0) {
                return AVERROR_EOF;
            }
            source->position += count;
            return static_cast<int>(count);
        }
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* source = static_cast<Source*>(opaque);
        struct stat status {};
        const auto currentSize = [&]() -> std::int64_t {
            return ::fstat(source->descriptor.get(), &status) == 0 ? status.st_size : AVERROR(errno);
        };
        std::int64_t target = 0;
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE:
                return currentSize();
            case SEEK_SET:
                target = offset;
                break;
            case SEEK_CUR:
                if (__builtin_add_overflow(source->position, offset, &target)) {
                    return AVERROR(EINVAL);
                }
                break;
            case SEEK_END: {
                const std::int64_t size = currentSize();
                if (size < 0) {
                    return size;
                }
                if (__builtin_add_overflow(size, offset, &target)) {
                    return AVERROR(EINVAL);
                }
                break;
            }
            default:
                return AVERROR(EINVAL);
        }
        if (target < 0) {
            return AVERROR(EINVAL);
        }
        source->position = target;
        return target;
    }
};

InputContext::InputContext() noexcept = default;

InputContext::InputContext(InputContext&& other) noexcept
    : source_(std::move(other.source_)),
      io_(std::exchange(other.io_, nullptr)),
      format_(std::exchange(other.format_, nullptr)) {}

InputContext& InputContext::operator=(InputContext&& other) noexcept {
    if (this != &other) {
        reset();
        source_ = std::move(other.source_);
        io_ = std::exchange(other.io_, nullptr);
        format_ = std::exchange(other.format_, nullptr);
    }
    return *this;
}

InputContext::~InputContext() {
    reset();
}

void InputContext::reset() noexcept {
    // The demuxer first, then the I/O it reads through (libav leaves a caller's own I/O to the
    // caller), then the descriptor under it.
    if (format_ != nullptr) {
        avformat_close_input(&format_);
    }
    if (io_ != nullptr) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    source_.reset();
}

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

InputContext openInput(const std::filesystem::path& path, std::string& reason) {
    OpenedOutsideFile file;
    try {
        file = openOutsideFile(path, OutsideFileRules{.maximumBytes = largestInputBytes, .confinedTo = {}});
    } catch (const OutsideFileError& error) {
        reason = error.what();
        return {};
    }
    return openInput(std::move(file), path, reason);
}

InputContext openInput(OpenedOutsideFile file, const std::filesystem::path& path, std::string& reason) {
    silenceLogging();
    InputContext context;
    context.source_ = std::make_unique<InputContext::Source>();
    context.source_->descriptor = std::move(file.descriptor);

    auto* buffer = static_cast<std::uint8_t*>(av_malloc(ioBufferBytes));
    if (buffer == nullptr) {
        throw std::bad_alloc();
    }
    context.io_ = avio_alloc_context(buffer, ioBufferBytes, 0, context.source_.get(),
                                     InputContext::Source::read, nullptr, InputContext::Source::seek);
    if (context.io_ == nullptr) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) {
        throw std::bad_alloc();
    }
    raw->pb = context.io_;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", allowedContainerFormats, 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // The "file:" prefix keeps a name with a colon from being read as another protocol wherever
    // the container refers to files beside it.
    const std::string url = "file:" + path.string();
    // libav frees a context of ours itself when opening fails.
    const int status = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (status < 0) {
        reason = errorText(status);
        return {};
    }
    context.format_ = raw;
    if (const int found = avformat_find_stream_info(context.get(), nullptr); found < 0) {
        reason = errorText(found);
        return {};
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
    context->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u,
                                                        static_cast<unsigned>(largestDecoderThreadCount)));
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (const int status = avcodec_open2(context.get(), codec, nullptr); status < 0) {
        reason = errorText(status);
        return nullptr;
    }
    return context;
}

}  // namespace zandrel::libav
