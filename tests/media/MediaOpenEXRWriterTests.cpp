#include <ImfChromaticitiesAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStringAttribute.h>
#include <gtest/gtest.h>
#include <half.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "ImageTestSupport.hpp"
#include "media/MediaHDRImageIO.hpp"
#include "media/MediaOpenEXRWriter.hpp"
#include "platform/AtomicFile.hpp"
#include "support/FileInspection.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

template <typename Integer>
Integer readLittleEndian(const std::string& bytes, std::size_t offset) {
    Integer value = 0;
    for (std::size_t index = 0; index < sizeof(Integer); ++index) {
        value |= static_cast<Integer>(static_cast<Integer>(static_cast<std::uint8_t>(bytes[offset + index]))
                                      << (8 * index));
    }
    return value;
}

TEST(MediaOpenEXRWriterTests, HalfConversionRoundsToNearestEven) {
    struct Case {
        float value;
        std::uint16_t bits;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {1.0f, 0x3C00},
        {0.1f, 0x2E66},
        {-2.0f, 0xC000},
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {65504.0f, 0x7BFF},
        {65519.99f, 0x7BFF},
        {65520.0f, 0x7C00},
        {1e10f, 0x7C00},
        {-infinity, 0xFC00},
        {0x1p-14f, 0x0400},
        {0x1p-24f, 0x0001},
        {0x1p-25f, 0x0000},
        {0x3p-25f, 0x0002},
        {0x1p-30f, 0x0000},
        {1.0f + 0x1p-11f, 0x3C00},
        {1.0f + 0x3p-11f, 0x3C02},
        {0x1.ffcp-15f, 0x0400},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MediaOpenEXRWriter::halfBits(c.value), c.bits) << c.value;
    }
    const std::uint16_t nan = MediaOpenEXRWriter::halfBits(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan & 0x7C00, 0x7C00);
    EXPECT_NE(nan & 0x03FF, 0);
}

TEST(MediaOpenEXRWriterTests, HalfConversionAgreesWithImath) {
    std::mt19937 generator(5);
    for (int sample = 0; sample < 1'000'000; ++sample) {
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(generator()));
        if (std::isnan(value)) {
            continue;
        }
        ASSERT_EQ(MediaOpenEXRWriter::halfBits(value), Imath::half(value).bits()) << value;
    }
}

TEST(MediaOpenEXRWriterTests, OnePixelFileHasTheFixedLayout) {
    const MediaFloatImage image(1, 1, {1.0f, 0.1f, 70000.0f});
    const std::string bytes = MediaOpenEXRWriter::encode(image, MediaEXRColorMetadata::rec709Linear);
    ASSERT_EQ(bytes.size(), 427u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x76\x2F\x31\x01\x02\x00\x00\x00", 8));
    EXPECT_EQ(bytes.substr(8, 16), std::string("channels\0chlist\0", 16));
    EXPECT_EQ(bytes[404], '\0') << "the header ends at byte 405";
    EXPECT_EQ(bytes.substr(400, 4), "sRGB");
    EXPECT_EQ(readLittleEndian<std::uint64_t>(bytes, 405), 413u);
    EXPECT_EQ(readLittleEndian<std::int32_t>(bytes, 413), 0);
    EXPECT_EQ(readLittleEndian<std::int32_t>(bytes, 417), 6);
    EXPECT_EQ(readLittleEndian<std::uint16_t>(bytes, 421), 0x7C00) << "blue first";
    EXPECT_EQ(readLittleEndian<std::uint16_t>(bytes, 423), 0x2E66);
    EXPECT_EQ(readLittleEndian<std::uint16_t>(bytes, 425), 0x3C00);

    const std::string acescg = MediaOpenEXRWriter::encode(image, MediaEXRColorMetadata::acescgLinear);
    EXPECT_EQ(readLittleEndian<std::uint64_t>(acescg, 407), 415u) << "a 407-byte header";
    const std::size_t chromaticities = acescg.find(std::string("chromaticities\0chromaticities\0", 30)) + 34;
    EXPECT_EQ(std::bit_cast<float>(readLittleEndian<std::uint32_t>(acescg, chromaticities + 4)), 0.293f);
}

TEST(MediaOpenEXRWriterTests, AttributeValuesHaveTheirFixedSizes) {
    const std::string channels = MediaOpenEXRWriter::channelList({"B", "G", "R"});
    ASSERT_EQ(channels.size(), 55u);
    EXPECT_EQ(channels.substr(0, 18), std::string("B\0\x01\0\0\0\0\0\0\0\x01\0\0\0\x01\0\0\0", 18));
    const std::string window = MediaOpenEXRWriter::box(MediaFloatImage(3, 2, std::vector<float>(18)));
    EXPECT_EQ(window, std::string("\0\0\0\0\0\0\0\0\x02\0\0\0\x01\0\0\0", 16));
    std::string buffer = "x";
    MediaOpenEXRWriter::appendCString("ab", buffer);
    EXPECT_EQ(buffer, std::string("xab\0", 4));
}

// The independent check: the OpenEXR library and its exrheader tool read what we wrote.
TEST(MediaOpenEXRWriterTests, StandardReaderSeesTheSameValues) {
    const TemporaryFolder folder;
    const auto path = folder.path() / "deep" / "frame.exr";
    std::vector<float> rgb;
    for (int index = 0; index < 5 * 3 * 3; ++index) {
        rgb.push_back(static_cast<float>(index) * 0.37f - 4.0f);
    }
    const MediaFloatImage image(5, 3, rgb);
    MediaHDRImageIO::writeEXR(image, MediaEXRColorMetadata::acescgLinear, path);

    Imf::InputFile file(path.c_str());
    const auto* chromaticities =
        file.header().findTypedAttribute<Imf::ChromaticitiesAttribute>("chromaticities");
    ASSERT_NE(chromaticities, nullptr);
    EXPECT_EQ(chromaticities->value().red.x, 0.713f);
    EXPECT_EQ(chromaticities->value().white.y, 0.33767f);
    const auto* colorSpace = file.header().findTypedAttribute<Imf::StringAttribute>("colorSpace");
    ASSERT_NE(colorSpace, nullptr);
    EXPECT_EQ(colorSpace->value(), "ACEScg");

    std::vector<float> read(rgb.size());
    Imf::FrameBuffer frameBuffer;
    const char* names[] = {"R", "G", "B"};
    for (std::size_t channel = 0; channel < 3; ++channel) {
        frameBuffer.insert(names[channel],
                           Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(read.data() + channel),
                                      3 * sizeof(float), 15 * sizeof(float)));
    }
    file.setFrameBuffer(frameBuffer);
    file.readPixels(0, 2);
    for (std::size_t index = 0; index < rgb.size(); ++index) {
        EXPECT_NEAR(read[index], rgb[index], std::fabs(rgb[index]) / 1024 + 1e-7) << index;
    }

    const auto header = runChecker("exrheader", {path.string()});
    EXPECT_EQ(header.terminationStatus, 0) << header.standardOutput.text;
    EXPECT_NE(header.standardOutput.text.find("ACEScg"), std::string::npos) << header.standardOutput.text;
}

TEST(MediaOpenEXRWriterTests, FailedWriteLeavesNoFile) {
    const TemporaryFolder folder;
    const auto target = folder.path() / "frame.exr";
    std::filesystem::create_directory(target);
    std::ofstream(target / "content") << "keep";
    EXPECT_THROW(
        MediaOpenEXRWriter::write(MediaFloatImage(1, 1, {0, 0, 0}), MediaEXRColorMetadata::logC3, target),
        AtomicFileError);
    EXPECT_EQ(fileContents(target / "content"), "keep");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1)
        << "no temporary file left";
}

}  // namespace
}  // namespace zandrel
