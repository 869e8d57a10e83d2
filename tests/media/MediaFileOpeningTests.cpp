#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "media/ImageDecodeLimit.hpp"
#include "media/MediaErrorTestSupport.hpp"
#include "media/MediaHDRImageIO.hpp"
#include "media/MediaIOError.hpp"
#include "media/MediaImageIO.hpp"
#include "media/PlatformMediaImageIO.hpp"
#include "support/FifoTestSupport.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

using MediaFileOpeningTests = TemporaryFolderTest;

struct Reader {
    const char* name;
    std::function<void(const std::filesystem::path&)> read;
    std::function<MediaIOError(const std::filesystem::path&)> expectedError;
};

const std::vector<Reader>& readers() {
    static const std::vector<Reader> all = {
        {"decode", [](const auto& path) { PlatformMediaImageIO::decode(path); },
         MediaIOError::imageDecodeFailed},
        {"size", [](const auto& path) { PlatformMediaImageIO::size(path); },
         MediaIOError::imageMetadataFailed},
        {"decodeWithPillowJPEG", [](const auto& path) { MediaImageIO::decodeWithPillowJPEG(path); },
         MediaIOError::imageDecodeFailed},
        {"decodeEXR", [](const auto& path) { MediaHDRImageIO::decodeEXR(path); },
         MediaIOError::imageMetadataFailed},
    };
    return all;
}

// A file that starts like the format and is one byte longer than its cap; sparse, so it costs no
// disk and reading it would only find zeros.
std::filesystem::path oversized(const std::filesystem::path& path, const std::string& signature,
                                std::uint64_t cap) {
    std::ofstream(path, std::ios::binary) << signature;
    std::filesystem::resize_file(path, cap + 1);
    return path;
}

TEST_F(MediaFileOpeningTests, WhatIsNotAnOrdinaryFileOrIsBeyondItsCapIsRefusedUnread) {
    const auto fifo = folder_ / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto zeroLink = folder_ / "zero.png";
    std::filesystem::create_symlink("/dev/zero", zeroLink);
    const auto folder = folder_ / "folder.png";
    std::filesystem::create_directory(folder);

    const std::vector<std::filesystem::path> paths = {
        fifo,
        "/dev/zero",
        zeroLink,
        folder,
        oversized(folder_ / "big.png", "\x89PNG\r\n\x1a\n", ImageDecodeLimit::maximumCompressedFileBytes),
        oversized(folder_ / "big.jpg", "\xFF\xD8\xFF", ImageDecodeLimit::maximumCompressedFileBytes),
        oversized(folder_ / "big.tif", std::string("II*\0", 4), ImageDecodeLimit::maximumTIFFFileBytes),
        oversized(folder_ / "big.exr", std::string("\x76\x2F\x31\x01", 4),
                  ImageDecodeLimit::maximumEXRFileBytes),
    };
    for (const Reader& reader : readers()) {
        for (const std::filesystem::path& path : paths) {
            fifotest::callWithoutWaitingOnFifo(fifo, [&] {
                EXPECT_EQ(mediaErrorOf([&] { reader.read(path); }), reader.expectedError(path))
                    << reader.name << " " << path;
            });
        }
    }
}

}  // namespace
}  // namespace zandrel
