#include "platform/Digest.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/FileDescriptor.hpp"
#include "platform/SystemError.hpp"

namespace zandrel {

namespace {

constexpr std::size_t fileChunkSize = std::size_t{1} << 20;

[[noreturn]] void failComputation(const char* step) {
    throw DigestError(DigestError::Case::computation, std::string("digest computation failed in ") + step);
}

// OpenSSL rejects a null pointer even when the length is zero, which an empty view may hold.
const unsigned char* bytesOf(std::string_view text) {
    static constexpr unsigned char empty = 0;
    return text.empty() ? &empty : reinterpret_cast<const unsigned char*>(text.data());
}

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

class Sha256Stream {
public:
    Sha256Stream() : context_(EVP_MD_CTX_new()) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
            failComputation("EVP_DigestInit_ex");
        }
    }

    void update(const void* bytes, std::size_t count) {
        if (EVP_DigestUpdate(context_.get(), bytes, count) != 1) {
            failComputation("EVP_DigestUpdate");
        }
    }

    Sha256Digest finish() {
        Sha256Digest digest{};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size()) {
            failComputation("EVP_DigestFinal_ex");
        }
        return digest;
    }

private:
    DigestContext context_;
};

[[noreturn]] void failFile(DigestError::Case errorCase, const std::filesystem::path& path) {
    const std::error_code error = lastSystemError();
    const char* step = errorCase == DigestError::Case::open ? "cannot open " : "cannot read ";
    throw DigestError(errorCase, step + path.string() + " for hashing: " + error.message(), path, error);
}

}  // namespace

DigestError::DigestError(Case errorCase, const std::string& message, const std::filesystem::path& path,
                         std::error_code error)
    : PathError(errorCase, message, path, error) {}

Sha256Digest sha256(std::string_view bytes) {
    Sha256Stream stream;
    stream.update(bytesOf(bytes), bytes.size());
    return stream.finish();
}

Sha256Digest sha256File(const std::filesystem::path& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!file.isOpen()) {
        failFile(DigestError::Case::open, path);
    }
    Sha256Stream stream;
    std::vector<unsigned char> buffer(fileChunkSize);
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            failFile(DigestError::Case::read, path);
        }
        if (count == 0) {
            break;
        }
        stream.update(buffer.data(), static_cast<std::size_t>(count));
    }
    return stream.finish();
}

Sha256Digest hmacSha256(std::string_view key, std::string_view data) {
    // HMAC replaces a key longer than the hash block by its digest anyway; doing it here keeps
    // any key length within the int that OpenSSL takes.
    constexpr std::size_t blockSize = 64;
    Sha256Digest hashedKey{};
    if (key.size() > blockSize) {
        hashedKey = sha256(key);
        key = std::string_view(reinterpret_cast<const char*>(hashedKey.data()), hashedKey.size());
    }
    Sha256Digest digest{};
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), bytesOf(key), static_cast<int>(key.size()), bytesOf(data), data.size(),
             digest.data(), &length) == nullptr ||
        length != digest.size()) {
        failComputation("HMAC");
    }
    return digest;
}

std::string toHex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

std::string sha256Hex(std::string_view bytes) {
    return toHex(sha256(bytes));
}

}  // namespace zandrel
