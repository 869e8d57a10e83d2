#include "store/ModelArtifactPin.hpp"

#include <sys/stat.h>

#include <utility>

#include "platform/Digest.hpp"
#include "platform/JsonRead.hpp"
#include "platform/SystemError.hpp"
#include "platform/Unicode.hpp"
#include "store/StorePath.hpp"

namespace zandrel {

ModelArtifactVerificationError::ModelArtifactVerificationError(Case errorCase, std::string path,
                                                               const std::string& message)
    : CaseError(errorCase, message), path_(std::move(path)) {}

ModelArtifactVerificationError ModelArtifactVerificationError::missing(const std::string& path) {
    return {Case::missing, path, "Pinned model artifact is missing: " + path};
}

ModelArtifactVerificationError ModelArtifactVerificationError::sizeMismatch(const std::string& path,
                                                                            std::int64_t expected,
                                                                            std::int64_t actual) {
    return {Case::sizeMismatch, path,
            "Pinned model artifact has the wrong size at " + path + ": expected " + std::to_string(expected) +
                " bytes, found " + std::to_string(actual) + "."};
}

ModelArtifactVerificationError ModelArtifactVerificationError::checksumMismatch(const std::string& path,
                                                                                const std::string& expected,
                                                                                const std::string& actual) {
    return {Case::checksumMismatch, path,
            "Pinned model artifact checksum mismatch at " + path + ": expected " + expected + ", found " +
                actual + "."};
}

ModelArtifactPin::ModelArtifactPin(std::string filename, std::int64_t byteCount, const std::string& sha256)
    : filename(std::move(filename)), byteCount(byteCount), sha256(lowercased(sha256)) {}

nlohmann::json ModelArtifactPin::toJson() const {
    return {{"filename", filename}, {"byteCount", byteCount}, {"sha256", sha256}};
}

ModelArtifactPin ModelArtifactPin::fromJson(const nlohmann::json& object) {
    json::asObject(object);
    ModelArtifactPin pin(json::requireString(object, "filename"), json::requireInt64(object, "byteCount"),
                         {});
    pin.sha256 = json::requireString(object, "sha256");
    return pin;
}

std::filesystem::path ModelArtifactPin::verify(const std::filesystem::path& folder) const {
    const auto file = folder / filename;
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        throw ModelArtifactVerificationError::missing(file.string());
    }
    const auto actualSize = fileByteCount(file);
    if (actualSize != byteCount) {
        throw ModelArtifactVerificationError::sizeMismatch(file.string(), byteCount, actualSize);
    }
    const auto actualDigest = fileSHA256(std::filesystem::canonical(file));
    if (actualDigest != sha256) {
        throw ModelArtifactVerificationError::checksumMismatch(file.string(), sha256, actualDigest);
    }
    return file;
}

std::int64_t ModelArtifactPin::fileByteCount(const std::filesystem::path& file) {
    const auto resolved = std::filesystem::canonical(storepath::standardized(file));
    struct stat status {};
    if (::stat(resolved.c_str(), &status) != 0) {
        throw std::filesystem::filesystem_error("cannot measure", resolved, lastSystemError());
    }
    return static_cast<std::int64_t>(status.st_size);
}

std::string ModelArtifactPin::fileSHA256(const std::filesystem::path& file) {
    return toHex(sha256File(file));
}

}  // namespace zandrel
