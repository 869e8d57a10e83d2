#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Digest.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;

class DigestFileTest : public TemporaryFolderTest {
protected:
    fs::path write(const std::string& name, const std::string& bytes) const {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // The system tool is an independent producer of the expected digest.
    std::string sha256sumOf(const fs::path& path) const {
        const fs::path output = folder_ / "sha256sum.out";
        const std::string command = "sha256sum '" + path.string() + "' > '" + output.string() + "'";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        std::ifstream stream(output);
        std::string hex;
        stream >> hex;
        return hex;
    }
};

TEST(Digest, Sha256KnownVectors) {
    struct Case {
        std::string input;
        const char* expected;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.input);
        EXPECT_EQ(sha256Hex(testCase.input), testCase.expected);
        EXPECT_EQ(toHex(sha256(testCase.input)), testCase.expected);
    }
}

TEST(Digest, HmacSha256Rfc4231Vectors) {
    struct Case {
        const char* name;
        std::string key;
        std::string data;
        const char* expected;
    };
    const Case cases[] = {
        {"case 1", std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"case 2", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"case 6, key longer than a block", std::string(131, '\xaa'),
         "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(toHex(hmacSha256(testCase.key, testCase.data)), testCase.expected);
    }
}

TEST(Digest, HexIsLowercaseTwoDigitsPerByte) {
    const std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(toHex(bytes), "000fa0ff");
    EXPECT_EQ(toHex({}), "");
}

TEST_F(DigestFileTest, FileDigestMatchesSha256sumAcrossChunks) {
    std::string large(3 * 1024 * 1024 + 7, '\0');
    std::uint32_t state = 12345;
    for (char& byte : large) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"empty", ""},
                                      std::pair<std::string, std::string>{"large", large}}) {
        SCOPED_TRACE(name);
        const fs::path path = write(name, bytes);
        const std::string fromFile = toHex(sha256File(path));
        EXPECT_EQ(fromFile, sha256sumOf(path));
        EXPECT_EQ(fromFile, sha256Hex(bytes));
    }
}

TEST_F(DigestFileTest, FileErrorsNameThePath) {
    struct Case {
        const char* name;
        fs::path path;
        DigestError::Case expected;
    };
    const Case cases[] = {
        {"missing", folder_ / "missing.bin", DigestError::Case::open},
        {"folder", folder_, DigestError::Case::read},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        try {
            (void)sha256File(testCase.path);
            ADD_FAILURE() << "no error";
        } catch (const DigestError& error) {
            EXPECT_EQ(error.errorCase(), testCase.expected);
            EXPECT_EQ(error.path(), testCase.path);
            EXPECT_NE(std::string(error.what()).find(testCase.path.string()), std::string::npos)
                << error.what();
        }
    }
}

}  // namespace
}  // namespace zandrel
