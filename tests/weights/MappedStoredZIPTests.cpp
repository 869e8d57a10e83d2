#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/TemporaryFolderTest.hpp"
#include "weights/CRC32.hpp"
#include "weights/MappedStoredZIP.hpp"
#include "weights/PyTorchStateDictError.hpp"
#include "weights/StoredZIPWriter.hpp"
#include "weights/WeightTestSupport.hpp"

namespace zandrel {
namespace {

using fixtures::errorOf;
using fixtures::storedZIP;
using fixtures::text;
using fixtures::ZIPLayout;
using fixtures::ZIPMember;
using Case = PyTorchStateDictError::Case;

class MappedStoredZIPTest : public TemporaryFolderTest {
protected:
    std::filesystem::path write(const std::string& bytes) {
        const auto path = folder_ / ("archive-" + std::to_string(++count_) + ".zip");
        fixtures::writeBytes(path, bytes);
        return path;
    }

    int count_ = 0;
};

std::vector<ZIPMember> oneMember(ZIPMember member) {
    return {std::move(member)};
}

TEST(CRC32, MatchesTheStandardCheckValue) {
    const std::string digits = "123456789";
    EXPECT_EQ(crc32({reinterpret_cast<const std::byte*>(digits.data()), digits.size()}), 0xCBF43926u);
    EXPECT_EQ(crc32({}), 0u);
}

TEST_F(MappedStoredZIPTest, IndexesMembersAndViewsTheirBytesInPlace) {
    const std::string weights(100, '\x7f');
    const auto path = write(storedZIP({
        {.name = "archive/data.pkl", .data = "pickle", .localExtra = std::string(40, 'Z')},
        {.name = "archive/data/0", .data = weights, .flags = 0x0808, .dataDescriptor = true},
    }));
    const MappedStoredZIP zip(path, true);
    ASSERT_EQ(zip.entries().size(), 2u);
    const StoredZIPEntry& padded = zip.entries().at("archive/data.pkl");
    EXPECT_EQ(padded.dataRange, (ByteRange{30 + 16 + 40, 30 + 16 + 40 + 6}));
    EXPECT_EQ(padded.uncompressedSize, 6);
    EXPECT_EQ(zip.utf8Entry("archive/data.pkl"), "pickle");
    const StoredZIPEntry& streamed = zip.entries().at("archive/data/0");
    EXPECT_EQ(streamed.flags, 0x0808);
    EXPECT_EQ(streamed.crc32, fixtures::crcOf(weights));
    EXPECT_EQ(text(zip.data(streamed)), weights);
    EXPECT_EQ(zip.data(streamed).data(), zip.mappedData().data() + streamed.dataRange.begin);
    EXPECT_NO_THROW(zip.verifyChecksum(streamed));
}

struct ArchiveCase {
    std::string label;
    std::string bytes;
    // Nothing when the archive must open.
    std::optional<Case> refusal;
    std::string subject;
};

std::string validArchive(const ZIPLayout& layout = {}) {
    return storedZIP(oneMember({.name = "a/b", .data = "payload"}), layout);
}

TEST_F(MappedStoredZIPTest, OpensOnlyTheNarrowShapeItAccepts) {
    const std::string valid = validArchive();
    const std::vector<ArchiveCase> cases = {
        {"21 bytes", std::string(21, '\0'), Case::malformedZIP, "archive is too small"},
        {"stray byte after the end record", valid + "x", Case::malformedZIP,
         "missing end-of-central-directory record"},
        {"cut short", valid.substr(0, valid.size() - 5), Case::malformedZIP,
         "missing end-of-central-directory record"},
        {"longest comment", validArchive({.comment = std::string(65535, 'c')}), std::nullopt, ""},
        {"longest comment and one more byte",
         validArchive({.comment = std::string(65535, 'c'), .trailing = "x"}), Case::malformedZIP,
         "missing end-of-central-directory record"},
        {"no entries", storedZIP({}), std::nullopt, ""},
        {"mirroring ZIP64 trailer", validArchive({.zip64Trailer = true}), std::nullopt, ""},
        {"ZIP64 record size 45", validArchive({.zip64Trailer = true, .zip64RecordSize = 45}),
         Case::malformedZIP, "invalid ZIP64 trailer"},
        {"ZIP64 over two disks", validArchive({.zip64Trailer = true, .zip64DiskCount = 2}),
         Case::malformedZIP, "invalid ZIP64 trailer"},
        {"bytes after the directory", validArchive({.afterDirectory = "junk"}), Case::malformedZIP,
         "invalid ZIP64 trailer"},
        {"second disk", validArchive({.diskNumber = 1}), Case::malformedZIP,
         "multi-disk archives are rejected"},
        {"directory beyond the file", validArchive({.directoryOffset = 1000}), Case::malformedZIP,
         "unsupported ZIP64 central-directory sentinel"},
        {"ZIP64 offset sentinel", validArchive({.directoryOffset = 0xFFFFFFFF}), Case::malformedZIP,
         "unsupported ZIP64 central-directory sentinel"},
        {"parent component", storedZIP(oneMember({.name = "archive/../x"})), Case::unsafeArchivePath,
         "archive/../x"},
        {"empty component", storedZIP(oneMember({.name = "archive//x"})), Case::unsafeArchivePath,
         "archive//x"},
        {"absolute", storedZIP(oneMember({.name = "/etc/x"})), Case::unsafeArchivePath, "/etc/x"},
        {"dot component", storedZIP(oneMember({.name = "./a"})), Case::unsafeArchivePath, "./a"},
        {"trailing slash", storedZIP(oneMember({.name = "a/"})), Case::unsafeArchivePath, "a/"},
        {"backslash", storedZIP(oneMember({.name = "a\\b"})), Case::unsafeArchivePath, "a\\b"},
        {"NUL", storedZIP(oneMember({.name = std::string("a\0b", 3)})), Case::unsafeArchivePath,
         std::string("a\0b", 3)},
        {"not UTF-8", storedZIP(oneMember({.name = "a\xFF\xC3/b"})), Case::unsafeArchivePath,
         "a\xEF\xBF\xBD\xEF\xBF\xBD/b"},
        {"duplicate", storedZIP({{.name = "a/x", .data = "1"}, {.name = "a/x", .data = "2"}}),
         Case::duplicateArchiveEntry, "a/x"},
        {"encrypted", storedZIP(oneMember({.name = "x", .flags = 1})), Case::malformedZIP,
         "entry 'x' uses unsupported flags"},
        {"deflated", storedZIP(oneMember({.name = "x", .method = 8})), Case::unsupportedCompression, "x"},
        {"sizes differ", storedZIP(oneMember({.name = "x", .data = "abc", .compressedSize = 2})),
         Case::unsupportedCompression, "x"},
        {"local name differs", storedZIP(oneMember({.name = "a/x", .localName = "a/y"})), Case::malformedZIP,
         "entry 'a/x' has an invalid local data range"},
        {"local flags differ", storedZIP(oneMember({.name = "x", .localFlags = 0x0800})), Case::malformedZIP,
         "entry 'x' has an inconsistent local header"},
        {"local header beyond the file", storedZIP(oneMember({.name = "x", .localHeaderOffset = 5000})),
         Case::malformedZIP, "unexpected end of archive"},
        {"size beyond the file",
         storedZIP(oneMember({.name = "x", .data = "abc", .compressedSize = 900, .uncompressedSize = 900})),
         Case::malformedZIP, "entry 'x' has an invalid local data range"},
    };
    for (const ArchiveCase& archiveCase : cases) {
        SCOPED_TRACE(archiveCase.label);
        const auto path = write(archiveCase.bytes);
        const auto error = errorOf<PyTorchStateDictError>([&] { MappedStoredZIP zip(path, true); });
        if (!archiveCase.refusal) {
            EXPECT_FALSE(error) << error->what();
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), *archiveCase.refusal) << error->what();
        EXPECT_EQ(error->subject(), archiveCase.subject);
    }
}

TEST_F(MappedStoredZIPTest, CompressionErrorsNameTheMethod) {
    const auto deflated = errorOf<PyTorchStateDictError>(
        [&] { MappedStoredZIP zip(write(storedZIP(oneMember({.name = "x", .method = 8}))), false); });
    ASSERT_TRUE(deflated);
    EXPECT_EQ(deflated->value(), 8);
    EXPECT_EQ(std::string(deflated->what()), "PyTorch ZIP entry 'x' uses unsupported compression method 8.");
    const auto resized = errorOf<PyTorchStateDictError>([&] {
        MappedStoredZIP zip(write(storedZIP(oneMember({.name = "x", .data = "ab", .compressedSize = 1}))),
                            false);
    });
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->value(), 0);
}

TEST_F(MappedStoredZIPTest, ChecksumsAreCheckedOnReadOnlyWhenAskedFor) {
    std::string bytes = storedZIP(oneMember({.name = "a/version", .data = "3\n"}));
    bytes[30 + 9] = '4';  // the member's first data byte
    const auto path = write(bytes);

    const MappedStoredZIP unchecked(path, false);
    EXPECT_EQ(unchecked.utf8Entry("a/version"), "4\n");

    const MappedStoredZIP checked(path, true);
    const auto error = errorOf<PyTorchStateDictError>([&] { checked.utf8Entry("a/version"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), Case::checksumMismatch);
    EXPECT_EQ(std::string(error->what()), "PyTorch ZIP entry 'a/version' failed its CRC-32 check.");
}

TEST_F(MappedStoredZIPTest, TextEntriesMustExistAndBeUTF8) {
    const MappedStoredZIP zip(
        write(storedZIP({{.name = "a/text", .data = " 3 \n"}, {.name = "a/bin", .data = "\xFE"}})), true);
    EXPECT_EQ(zip.utf8Entry("a/text"), " 3 \n");
    const auto missing = errorOf<PyTorchStateDictError>([&] { zip.utf8Entry("a/none"); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(std::string(missing->what()), "Malformed PyTorch ZIP archive: missing a/none");
    const auto binary = errorOf<PyTorchStateDictError>([&] { zip.utf8Entry("a/bin"); });
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->subject(), "entry 'a/bin' is not UTF-8");
}

// The zip tool is an independent writer: its stored archives (with their extra fields) must
// open, and its default deflated ones must be refused by method.
TEST_F(MappedStoredZIPTest, ReadsWhatTheZipToolStores) {
    if (!std::filesystem::exists("/usr/bin/zip")) {
        GTEST_SKIP() << "/usr/bin/zip is not installed (scripts/install-deps installs it)";
    }
    std::filesystem::create_directories(folder_ / "model" / "data");
    fixtures::writeBytes(folder_ / "model" / "version", "3\n");
    fixtures::writeBytes(folder_ / "model" / "data" / "0", std::string(4096, 'w'));
    const auto zipTool = [&](std::vector<std::string> arguments) {
        BoundedProcessRunner::RunParameters parameters;
        parameters.executable = "/usr/bin/zip";
        parameters.arguments = std::move(arguments);
        parameters.workingDirectory = folder_;
        parameters.timeoutSeconds = 30;
        return BoundedProcessRunner::run(parameters).terminationStatus;
    };
    ASSERT_EQ(zipTool({"-q", "-0", "-D", "-r", "stored.zip", "model"}), 0);
    const MappedStoredZIP stored(folder_ / "stored.zip", true);
    EXPECT_EQ(stored.utf8Entry("model/version"), "3\n");
    const StoredZIPEntry& data = stored.entries().at("model/data/0");
    EXPECT_NO_THROW(stored.verifyChecksum(data));
    EXPECT_EQ(text(stored.data(data)), std::string(4096, 'w'));

    ASSERT_EQ(zipTool({"-q", "-D", "-r", "deflated.zip", "model/data"}), 0);
    const auto error =
        errorOf<PyTorchStateDictError>([&] { MappedStoredZIP deflated(folder_ / "deflated.zip", false); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), Case::unsupportedCompression);
    EXPECT_EQ(error->value(), 8);
}

}  // namespace
}  // namespace zandrel
