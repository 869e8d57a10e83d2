#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "media/MediaErrorTestSupport.hpp"
#include "media/MediaIOError.hpp"
#include "media/MediaOpenEXRWriter.hpp"
#include "media/OpenEXRImageDecoder.hpp"
#include "support/FileInspection.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// `file` with the 32-bit little-endian value that follows `marker` replaced.
std::string patched(std::string file, const std::string& marker, std::int32_t value) {
    const std::size_t found = file.find(marker);
    EXPECT_NE(found, std::string::npos) << marker;
    for (std::size_t index = 0; index < 4; ++index) {
        file[found + marker.size() + index] =
            static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * index)) & 0xFF);
    }
    return file;
}

// A two-part file as the library writes it; each part's header carries its chunk count.
std::string twoPartFile() {
    const TemporaryFolder folder;
    const auto path = folder.path() / "parts.exr";
    std::vector<Imf::Header> headers(2, Imf::Header(2, 2));
    for (std::size_t part = 0; part < headers.size(); ++part) {
        headers[part].setName("part" + std::to_string(part));
        headers[part].setType(Imf::SCANLINEIMAGE);
        headers[part].channels().insert("R", Imf::Channel(Imf::HALF));
    }
    { Imf::MultiPartOutputFile file(path.c_str(), headers.data(), static_cast<int>(headers.size())); }
    return fileContents(path);
}

TEST(OpenEXRImageDecoderTests, HeadersDeclaringMoreThanTheFileHoldsAreRefusedBeforeTheLibraryReadsThem) {
    const std::string file = MediaOpenEXRWriter::encode(MediaFloatImage(2, 1, {1, 2, 3, 4, 5, 6}),
                                                        MediaEXRColorMetadata::rec709Linear);
    ASSERT_TRUE(OpenEXRImageDecoder::headersFit(bytesOf(file)));
    EXPECT_EQ(OpenEXRImageDecoder::decode(bytesOf(file), "frame.exr").width(), 2);

    // A string attribute the library would allocate and fill at the stated size before reading.
    const std::string attribute = std::string("colorSpace") + '\0' + "string" + '\0';
    const std::string parts = twoPartFile();
    ASSERT_TRUE(OpenEXRImageDecoder::headersFit(bytesOf(parts)));
    const std::string chunkCount =
        std::string("chunkCount") + '\0' + "int" + '\0' + std::string("\x04\0\0\0", 4);
    const std::vector<std::string> refused = {
        patched(file, attribute, 0x7FFFFFFF),
        patched(file, attribute, static_cast<std::int32_t>(file.size())),
        patched(file, attribute, -1),
        file.substr(0, file.find(attribute) + attribute.size() + 2),
        patched(parts, chunkCount, 0x7FFFFFFF),
        patched(parts, chunkCount, -1),
        // A multi-part file whose only header ends with the file.
        std::string("\x76\x2F\x31\x01\x02\x10\x00\x00\x00", 9),
    };
    for (const std::string& hostile : refused) {
        EXPECT_FALSE(OpenEXRImageDecoder::headersFit(bytesOf(hostile)));
        EXPECT_EQ(mediaErrorOf([&] { OpenEXRImageDecoder::decode(bytesOf(hostile), "hostile.exr"); }),
                  MediaIOError::imageMetadataFailed("hostile.exr"));
    }
}

}  // namespace
}  // namespace zandrel
