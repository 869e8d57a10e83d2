#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "media/LibavHandles.hpp"
#include "media/PlatformMediaImageIO.hpp"
#include "media/VideoFramePNGWriter.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

class VideoFramePNGWriterTest : public TemporaryFolderTest {
protected:
    // A gray picture of one level, large enough that encoding it takes longer than queueing it.
    static libav::Frame grayFrame(int level) {
        libav::Frame frame = libav::makeFrame();
        frame->format = AV_PIX_FMT_GRAY8;
        frame->width = 256;
        frame->height = 256;
        if (av_frame_get_buffer(frame.get(), 0) < 0) {
            throw std::bad_alloc();
        }
        for (int y = 0; y < frame->height; ++y) {
            std::fill_n(frame->data[0] + y * frame->linesize[0], frame->width,
                        static_cast<std::uint8_t>(level));
        }
        return frame;
    }
};

TEST_F(VideoFramePNGWriterTest, FramesInFlightStayBoundedWhateverTheProcessorCount) {
    std::vector<libav::Frame> frames;
    for (int index = 0; index < 48; ++index) {
        frames.push_back(grayFrame(index * 5));
    }
    for (const std::size_t processors : {std::size_t{1}, std::size_t{16}, std::size_t{256}}) {
        const auto folder = folder_ / std::to_string(processors);
        std::filesystem::create_directories(folder);
        VideoFramePNGWriter writer(processors);
        for (std::size_t index = 0; index < frames.size(); ++index) {
            writer.write(*frames[index], 0, folder / (std::to_string(index) + ".png"));
        }
        writer.finish();

        EXPECT_LE(writer.peakFramesInFlight(), VideoFramePNGWriter::maximumFramesInFlight) << processors;
        for (const std::size_t index : {std::size_t{0}, frames.size() - 1}) {
            const MediaImage image = PlatformMediaImageIO::decode(folder / (std::to_string(index) + ".png"));
            EXPECT_EQ(image.width(), 256);
            EXPECT_NEAR(image.rgba8()[0], static_cast<int>(index) * 5, 1) << processors << " " << index;
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}),
                  static_cast<std::ptrdiff_t>(frames.size()));
    }
}

}  // namespace
}  // namespace zandrel
