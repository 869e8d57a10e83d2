#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/Error.hpp"

namespace zandrel {

enum class ModelArtifactVerificationErrorCase { missing, sizeMismatch, checksumMismatch };

// Each case carries the file's path as the pin names it (folder plus file name, links kept).
class ModelArtifactVerificationError : public CaseError<ModelArtifactVerificationErrorCase> {
public:
    static ModelArtifactVerificationError missing(const std::string& path);
    static ModelArtifactVerificationError sizeMismatch(const std::string& path, std::int64_t expected,
                                                       std::int64_t actual);
    static ModelArtifactVerificationError checksumMismatch(const std::string& path,
                                                           const std::string& expected,
                                                           const std::string& actual);

    const std::string& path() const noexcept { return path_; }

private:
    ModelArtifactVerificationError(Case errorCase, std::string path, const std::string& message);

    std::string path_;
};

// The integrity record of one model file: its place below a folder, exact size and SHA-256.
struct ModelArtifactPin {
    // Lower-cases the digest, so pins written in code may use either case.
    ModelArtifactPin(std::string filename, std::int64_t byteCount, const std::string& sha256);

    // May hold sub-folders separated by "/".
    std::string filename;
    std::int64_t byteCount;
    // 64 lower-case hexadecimal digits.
    std::string sha256;

    bool operator==(const ModelArtifactPin&) const = default;

    nlohmann::json toJson() const;
    // All three keys required; the digest is kept exactly as stored. Raises JsonDecodingError.
    static ModelArtifactPin fromJson(const nlohmann::json& object);

    // Existence, then size, then digest; a file of the wrong size is never hashed. Returns the
    // file's path with links kept. Raises ModelArtifactVerificationError, or the error of
    // measuring or reading the file.
    std::filesystem::path verify(const std::filesystem::path& folder) const;

    // The size of the file behind every link; raises std::filesystem::filesystem_error.
    static std::int64_t fileByteCount(const std::filesystem::path& file);
    // Streams the file; raises DigestError.
    static std::string fileSHA256(const std::filesystem::path& file);
};

}  // namespace zandrel
