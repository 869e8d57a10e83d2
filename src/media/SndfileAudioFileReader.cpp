#include "media/SndfileAudioFileReader.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "media/MediaIOError.hpp"

namespace zandrel {

namespace {

using Source = SndfileAudioFileReader::Source;

sf_count_t fileLength(void* opaque) {
    struct stat status {};
    return ::fstat(static_cast<Source*>(opaque)->descriptor, &status) == 0 ? status.st_size : -1;
}

sf_count_t seekTo(sf_count_t offset, int whence, void* opaque) {
    auto* source = static_cast<Source*>(opaque);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) {
        base = source->position;
    } else if (whence == SEEK_END) {
        base = fileLength(opaque);
    } else if (whence != SEEK_SET) {
        return -1;
    }
    sf_count_t target = 0;
    if (base < 0 || __builtin_add_overflow(base, offset, &target) || target < 0) {
        return -1;
    }
    source->position = target;
    return target;
}

sf_count_t readAt(void* buffer, sf_count_t count, void* opaque) {
    auto* source = static_cast<Source*>(opaque);
    auto* bytes = static_cast<char*>(buffer);
    sf_count_t total = 0;
    while (total < count) {
        const ssize_t arrived = ::pread(source->descriptor, bytes + total,
                                        static_cast<std::size_t>(count - total), source->position);
        if (arrived < 0 && errno == EINTR) {
            continue;
        }
        if (arrived <= 0) {
            break;
        }
        total += arrived;
        source->position += arrived;
    }
    return total;
}

sf_count_t writeNothing(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t tell(void* opaque) {
    return static_cast<Source*>(opaque)->position;
}

SF_VIRTUAL_IO virtualIO{fileLength, seekTo, readAt, writeNothing, tell};

}  // namespace

std::unique_ptr<SndfileAudioFileReader> SndfileAudioFileReader::open(FileDescriptor& descriptor,
                                                                     const std::filesystem::path& file,
                                                                     std::string& reason) {
    auto source = std::make_unique<Source>();
    source->descriptor = descriptor.get();
    SF_INFO information{};
    SNDFILE* handle = sf_open_virtual(&virtualIO, SFM_READ, &information, source.get());
    if (handle == nullptr) {
        reason = sf_strerror(nullptr);
        return nullptr;
    }
    if (information.channels < 1 || information.samplerate < 1) {
        sf_close(handle);
        reason = "The file declares no channels or no sample rate.";
        return nullptr;
    }
    return std::make_unique<SndfileAudioFileReader>(Checked{}, file, std::move(descriptor), std::move(source),
                                                    handle, information);
}

void SndfileAudioFileReader::seek(std::int64_t frame) {
    if (sf_seek(handle_.get(), frame, SEEK_SET) < 0) {
        throw MediaIOError::audioDecodeFailed(file_, sf_strerror(handle_.get()));
    }
}

std::int64_t SndfileAudioFileReader::read(std::int64_t frames, std::vector<float>& samples) {
    const std::size_t start = samples.size();
    samples.resize(start + static_cast<std::size_t>(frames * information_.channels));
    const sf_count_t arrived = sf_readf_float(handle_.get(), samples.data() + start, frames);
    if (arrived < 0 || (arrived == 0 && sf_error(handle_.get()) != SF_ERR_NO_ERROR)) {
        samples.resize(start);
        throw MediaIOError::audioDecodeFailed(file_, sf_strerror(handle_.get()));
    }
    samples.resize(start + static_cast<std::size_t>(arrived * information_.channels));
    return arrived;
}

}  // namespace zandrel
