#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "ImageTestSupport.hpp"
#include "media/MediaErrorTestSupport.hpp"
#include "media/MediaIOError.hpp"
#include "media/PNGImageCodec.hpp"
#include "platform/FileDescriptor.hpp"

namespace zandrel {
namespace {

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

std::string bigEndian32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string chunk(const std::string& kind, const std::string& data) {
    return bigEndian32(static_cast<std::uint32_t>(data.size())) + kind + data +
           bigEndian32(crc32(kind + data));
}

// Lets the process map at most `extra` more bytes than it has mapped now.
void capAddressSpace(std::uint64_t extra) {
    std::uint64_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const auto limit =
        static_cast<rlim_t>(pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + extra);
    const rlimit capped{limit, limit};
    if (::setrlimit(RLIMIT_AS, &capped) != 0) {
        std::_Exit(3);
    }
}

TEST(PNGImageCodecTests, AHeaderPromisingMoreThanTheDataCouldHoldAllocatesNoPixels) {
    // 16384 x 15000 RGBA (within the pixel limit, about 983 MB decoded) over one empty zlib
    // stream: no deflate stream of these few bytes could hold those rows.
    const std::string header = bigEndian32(16384) + bigEndian32(15000) + std::string("\x08\x06\0\0\0", 5);
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
                            chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
                            chunk("IEND", "");
    ASSERT_EQ(PNGImageCodec::size(bytesOf(png)), (MediaImageSize{16384, 15000}));
    // In a child whose address space cannot take the promised pixels, so that allocating them
    // first would end it with std::bad_alloc rather than a clean refusal.
    EXPECT_EXIT(
        {
            capAddressSpace(std::uint64_t{256} << 20);
            std::exit(PNGImageCodec::decode(bytesOf(png), "promise.png") ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PNGImageCodecTests, AFullOutputEndsInTheModulesErrorCarryingTheSystemsReason) {
    // Every write to /dev/full fails with ENOSPC, as a full disk or a full pipe's failure would.
    const FileDescriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full.isOpen());
    int pieces = 0;
    const PNGImageCodec::ByteSink sink = [&](std::span<const std::uint8_t> piece) {
        ++pieces;
        if (::write(full.get(), piece.data(), piece.size()) < 0) {
            throw std::system_error(errno, std::generic_category(), "write");
        }
    };
    try {
        PNGImageCodec::encode(randomImage(64, 64, 2), sink, "out.png");
        ADD_FAILURE() << "the encoding succeeded";
    } catch (const MediaIOError& error) {
        EXPECT_EQ(error, MediaIOError::imageEncodeFailed("out.png"));
        try {
            std::rethrow_if_nested(error);
            ADD_FAILURE() << "no reason is nested";
        } catch (const std::system_error& reason) {
            EXPECT_EQ(reason.code(), std::errc::no_space_on_device);
        }
    }
    EXPECT_EQ(pieces, 1) << "the first failure ends the encoding";

    // The codec is left in order: the next encoding is whole and decodes back.
    const MediaImage image = randomImage(5, 3, 4);
    const std::string again = PNGImageCodec::encode(image, "again.png");
    EXPECT_EQ(PNGImageCodec::decode(bytesOf(again), "again.png"), image);
}

TEST(PNGImageCodecTests, TheOutputsOwnMediaErrorPassesUnchanged) {
    int pieces = 0;
    const PNGImageCodec::ByteSink sink = [&](std::span<const std::uint8_t>) {
        if (++pieces == 3) {
            throw MediaIOError::videoOperationFailed("frame writer stopped");
        }
    };
    EXPECT_EQ(mediaErrorOf([&] { PNGImageCodec::encode(randomImage(8, 8, 3), sink, "out.png"); }),
              MediaIOError::videoOperationFailed("frame writer stopped"));
    EXPECT_EQ(pieces, 3);
}

TEST(PNGImageCodecTests, StreamedPiecesMakeTheSameFileAsTheWholeEncoding) {
    const MediaImage image = randomImage(31, 17, 5);
    std::string streamed;
    PNGImageCodec::encode(
        image,
        [&](std::span<const std::uint8_t> piece) {
            streamed.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        },
        "streamed.png");
    EXPECT_TRUE(streamed == PNGImageCodec::encode(image, "whole.png"));
}

}  // namespace
}  // namespace zandrel
